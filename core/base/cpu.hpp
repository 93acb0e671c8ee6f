// The processor this process runs on: its vendor, its brand text and the instruction-set
// features the core can use. Read once with CPUID and kept for the rest of the process.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kovra {

struct CpuInfo {
  std::string vendor;  // "GenuineIntel", "AuthenticAMD", ...
  std::string brand;   // empty when the processor gives none
  bool sse42 = false;
  bool aesni = false;
  bool pclmulqdq = false;
  bool avx2 = false;
  bool avx512f = false;
  bool vaes = false;
  bool sha_ni = false;
  bool rdrand = false;
  bool rdseed = false;
  bool sse41 = false;

  bool operator==(const CpuInfo&) const = default;
};

// The registers of one CPUID leaf.
struct CpuidRegisters {
  std::uint32_t eax = 0;
  std::uint32_t ebx = 0;
  std::uint32_t ecx = 0;
  std::uint32_t edx = 0;
};

// The raw readings cpu_info is made of; leaves the processor does not have stay zero.
struct CpuidReadings {
  CpuidRegisters leaf0;  // eax: the highest basic leaf; the vendor in ebx, edx, ecx
  CpuidRegisters leaf1;
  CpuidRegisters leaf7;  // sub-leaf 0
  std::uint32_t highest_extended_leaf = 0;
  std::array<CpuidRegisters, 3> brand_leaves{};  // 0x80000002 to 0x80000004
  std::uint64_t xcr0 = 0;  // the register states the system saves; read only when it offers XGETBV
};

// Reads the processor; all zero on a processor without CPUID.
CpuidReadings read_cpuid();
// The rules that turn readings into features: the AVX-family features count only when the system
// saves the AVX (and for AVX-512 the AVX-512) register state, so code that relies on them never
// meets a fault.
CpuInfo cpu_info_from(const CpuidReadings& readings);
// The process-wide record, built on first use.
const CpuInfo& cpu_info();

}  // namespace kovra
