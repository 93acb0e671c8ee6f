/*
 * Reads the raw CPUID registers once and derives the processor's names and usable features from
 * them. Reading and interpreting are separate steps: read_cpuid touches the hardware, while
 * cpu_info_from works on the readings alone and gives the same answer for the same input. cpu_info
 * joins the two and keeps the result.
 */
#include "core/base/cpu.hpp"

#include <cstring>
#include <string_view>

#include "core/base/text.hpp"
#include "core/base/white_space.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
// Where this stays undefined, read_cpuid returns all zeros, and cpu_info_from then yields empty
// names and no features.
#define KOVRA_HAS_CPUID 1
#endif

namespace kovra {

namespace {

// This leaf reports in eax the highest extended leaf, which must be known before the brand leaves
// are read.
constexpr std::uint32_t kExtendedLeafBase = 0x80000000;
constexpr std::uint32_t kFirstBrandLeaf = 0x80000002;
constexpr std::uint32_t kLastBrandLeaf = 0x80000004;
constexpr std::uint32_t kFeatureLeaf = 7;

// Leaf 1 ECX.
constexpr std::uint32_t kPclmulqdqBit = 1U << 1;
constexpr std::uint32_t kSse41Bit = 1U << 19;
constexpr std::uint32_t kSse42Bit = 1U << 20;
constexpr std::uint32_t kAesniBit = 1U << 25;
constexpr std::uint32_t kOsxsaveBit = 1U << 27;
constexpr std::uint32_t kAvxBit = 1U << 28;
constexpr std::uint32_t kRdrandBit = 1U << 30;
// Leaf 7 EBX and ECX.
constexpr std::uint32_t kAvx2Bit = 1U << 5;
constexpr std::uint32_t kAvx512fBit = 1U << 16;
constexpr std::uint32_t kRdseedBit = 1U << 18;
constexpr std::uint32_t kShaBit = 1U << 29;
constexpr std::uint32_t kVaesBit = 1U << 9;
// XCR0: SSE and AVX registers; opmask, upper ZMM and high ZMM registers besides.
constexpr std::uint64_t kAvxState = 0x6;
// Contains the two bits of kAvxState plus bits 5 to 7, so a system that passes this test also
// passes the AVX one.
constexpr std::uint64_t kAvx512State = 0xE6;

bool has(std::uint32_t reg, std::uint32_t bit) { return (reg & bit) != 0; }

// Copies the register in memory order, lowest byte first on x86: 0x756E6547 appends "Genu".
void append_register(std::string& text, std::uint32_t reg) {
  char bytes[4];
  std::memcpy(bytes, &reg, sizeof bytes);
  text.append(bytes, sizeof bytes);
}

std::string trimmed_text(std::string raw) {
  std::string_view text = raw;
  while (!text.empty() && text.front() == '\0') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  // The copy into a std::string is made while the temporary from replace_invalid_utf8 is still
  // alive; returning a view of it would dangle.
  return std::string(trim_white_space(replace_invalid_utf8(text)));
}

#ifdef KOVRA_HAS_CPUID
CpuidRegisters cpuid(std::uint32_t leaf, std::uint32_t subleaf = 0) {
  CpuidRegisters r;
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
  return r;
}

// XGETBV faults unless the system has switched it on (OSXSAVE), which the caller checks.
std::uint64_t read_xcr0() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0U));
  return (std::uint64_t{high} << 32) | low;
}
#endif

}  // namespace

CpuidReadings read_cpuid() {
  CpuidReadings readings;
#ifdef KOVRA_HAS_CPUID
  if (__get_cpuid_max(0, nullptr) == 0) return readings;
  readings.leaf0 = cpuid(0);
  readings.leaf1 = cpuid(1);
  // Asking for a leaf above the highest basic one can return another leaf's data, so leaf 7 stays
  // zero instead.
  if (readings.leaf0.eax >= kFeatureLeaf) readings.leaf7 = cpuid(kFeatureLeaf, 0);
  readings.highest_extended_leaf = cpuid(kExtendedLeafBase).eax;
  if (readings.highest_extended_leaf >= kLastBrandLeaf) {
    for (std::uint32_t i = 0; i < readings.brand_leaves.size(); ++i) readings.brand_leaves[i] = cpuid(kFirstBrandLeaf + i);
  }
  if (has(readings.leaf1.ecx, kOsxsaveBit)) readings.xcr0 = read_xcr0();
#endif
  return readings;
}

CpuInfo cpu_info_from(const CpuidReadings& readings) {
  CpuInfo info;
  std::string vendor;
  for (const std::uint32_t reg : {readings.leaf0.ebx, readings.leaf0.edx, readings.leaf0.ecx}) append_register(vendor, reg);
  info.vendor = trimmed_text(std::move(vendor));
  if (readings.highest_extended_leaf >= kLastBrandLeaf) {
    std::string brand;
    for (const CpuidRegisters& leaf : readings.brand_leaves) {
      for (const std::uint32_t reg : {leaf.eax, leaf.ebx, leaf.ecx, leaf.edx}) append_register(brand, reg);
    }
    info.brand = trimmed_text(std::move(brand));
  }

  const std::uint32_t ecx1 = readings.leaf1.ecx;
  info.sse41 = has(ecx1, kSse41Bit);
  info.sse42 = has(ecx1, kSse42Bit);
  info.aesni = has(ecx1, kAesniBit);
  info.pclmulqdq = has(ecx1, kPclmulqdqBit);
  info.rdrand = has(ecx1, kRdrandBit);
  // The features below are read from leaf 7, so without it they keep their default of false.
  if (readings.leaf0.eax < kFeatureLeaf) return info;

  const std::uint32_t ebx7 = readings.leaf7.ebx;
  info.sha_ni = has(ebx7, kShaBit);
  info.rdseed = has(ebx7, kRdseedBit);
  // All of the mask's bits must be set, hence the comparison with the mask rather than with zero.
  // An xcr0 of 0x7 allows AVX2 but not AVX-512; 0xE7 allows both.
  const bool avx_saved =
      has(ecx1, kOsxsaveBit) && has(ecx1, kAvxBit) && (readings.xcr0 & kAvxState) == kAvxState;
  if (avx_saved) {
    info.avx2 = has(ebx7, kAvx2Bit);
    info.avx512f = has(ebx7, kAvx512fBit) && (readings.xcr0 & kAvx512State) == kAvx512State;
    info.vaes = has(readings.leaf7.ecx, kVaesBit);
  }
  return info;
}

const CpuInfo& cpu_info() {
  // Initialisation of a local static runs once even when several threads arrive together; the
  // others wait for it.
  static const CpuInfo info = cpu_info_from(read_cpuid());
  return info;
}

}  // namespace kovra
