/*
 * Feeds hand-built CPUID readings to cpu_info_from and compares the records it returns, so the
 * decoding is tested the same way on any processor. intel_like gives readings with every tested
 * feature present, and the cases each spoil one of them. Only the last test reads the real
 * processor.
 */
#include "core/base/cpu.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

namespace kovra {
namespace {

// Four bytes of text as the register that holds them.
std::uint32_t reg(std::string_view four) {
  // Starts at zero so that text shorter than four bytes leaves the rest of the register empty. The
  // copy keeps memory order: on a little-endian machine "Genu" becomes 0x756E6547.
  std::uint32_t value = 0;
  std::memcpy(&value, four.data(), std::min<std::size_t>(four.size(), sizeof value));
  return value;
}

constexpr std::uint32_t bit(int n) { return 1U << n; }

// Leaf 1 ECX with every feature of that leaf, and the system saving the AVX state.
constexpr std::uint32_t kLeaf1All = bit(1) | bit(19) | bit(20) | bit(25) | bit(27) | bit(28) | bit(30);
constexpr std::uint32_t kLeaf7EbxAll = bit(5) | bit(16) | bit(18) | bit(29);

CpuidReadings intel_like() {
  CpuidReadings r;
  // The vendor text is spread over EBX, EDX, ECX in that order, which is why "ineI" is in EDX and
  // "ntel" in ECX.
  r.leaf0 = {.eax = 0x16, .ebx = reg("Genu"), .ecx = reg("ntel"), .edx = reg("ineI")};
  r.leaf1.ecx = kLeaf1All;
  r.leaf7 = {.eax = 0, .ebx = kLeaf7EbxAll, .ecx = bit(9), .edx = 0};
  r.highest_extended_leaf = 0x80000008;
  // "  Intel(R) Xeon(R) CPU @ 2.10GHz" padded with blanks in front and NULs behind, as some
  // processors do.
  const std::string_view brand = "  Intel(R) Xeon(R) CPU @ 2.10GHz";
  char bytes[48] = {};
  std::memcpy(bytes, brand.data(), brand.size());
  for (std::size_t leaf = 0; leaf < 3; ++leaf) {
    // Each leaf carries 16 bytes in four registers, so ECX of the second leaf starts at byte 16 +
    // 2 * 4 = 24.
    auto at = [&](std::size_t i) { return reg(std::string_view(bytes + leaf * 16 + i * 4, 4)); };
    r.brand_leaves[leaf] = {.eax = at(0), .ebx = at(1), .ecx = at(2), .edx = at(3)};
  }
  // Bits 0 to 2 and 5 to 7: the system saves both the AVX and the AVX-512 registers. The cases
  // below use 0x7 to drop only the AVX-512 part and 0x3 to drop AVX as well.
  r.xcr0 = 0xE7;
  return r;
}

TEST(CpuInfoTest, VendorBrandAndEveryFeature) {
  const CpuInfo info = cpu_info_from(intel_like());
  EXPECT_EQ(info.vendor, "GenuineIntel");
  EXPECT_EQ(info.brand, "Intel(R) Xeon(R) CPU @ 2.10GHz");
  const CpuInfo all{"GenuineIntel", "Intel(R) Xeon(R) CPU @ 2.10GHz", true, true, true, true, true, true, true, true,
                    true, true};
  EXPECT_EQ(info, all);
}

TEST(CpuInfoTest, FeaturesFollowTheLeavesAndTheSavedRegisterState) {
  struct Case {
    const char* name;
    void (*change)(CpuidReadings&);
    CpuInfo expected;  // vendor and brand are not compared
  };
  // The flags are given by position, so a new field in CpuInfo shifts them unless it goes last.
  // The last case lists one flag fewer, and the omitted one takes its default.
  const Case cases[] = {
      {"no leaf 7", [](CpuidReadings& r) { r.leaf0.eax = 6; }, {"", "", true, true, true, false, false, false, false,
                                                                 true, false, true}},
      {"system saves no AVX state", [](CpuidReadings& r) { r.xcr0 = 0x3; },
       {"", "", true, true, true, false, false, false, true, true, true, true}},
      {"XSAVE switched off", [](CpuidReadings& r) { r.leaf1.ecx &= ~bit(27); },
       {"", "", true, true, true, false, false, false, true, true, true, true}},
      {"no AVX-512 state", [](CpuidReadings& r) { r.xcr0 = 0x7; },
       {"", "", true, true, true, true, false, true, true, true, true, true}},
      {"leaf 1 empty", [](CpuidReadings& r) { r.leaf1.ecx = 0; },
       {"", "", false, false, false, false, false, false, true, false, true}},
  };
  for (const Case& c : cases) {
    CpuidReadings readings = intel_like();
    c.change(readings);
    CpuInfo info = cpu_info_from(readings);
    info.vendor.clear();
    info.brand.clear();
    EXPECT_EQ(info, c.expected) << c.name;
  }
}

TEST(CpuInfoTest, BrandNeedsTheExtendedLeaves) {
  CpuidReadings readings = intel_like();
  // The brand text fills leaves 0x80000002 to 0x80000004. With the last one missing the brand is
  // left empty, not cut short.
  readings.highest_extended_leaf = 0x80000003;
  EXPECT_EQ(cpu_info_from(readings).brand, "");
  EXPECT_EQ(cpu_info_from(CpuidReadings{}), CpuInfo{});
}

TEST(CpuInfoTest, ProcessRecordIsReadOnce) {
  const CpuInfo& info = cpu_info();
  // The same address twice shows that one shared record is handed out.
  EXPECT_EQ(&cpu_info(), &info);
  EXPECT_EQ(info, cpu_info_from(read_cpuid()));
  EXPECT_EQ(info.vendor.size(), 12u) << info.vendor;
}

}  // namespace
}  // namespace kovra
