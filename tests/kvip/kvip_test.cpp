/*
 * Pins the magic values and the 32-byte footer to fixed bytes, so that a change of the stored
 * layout fails here. Footers are built, compared with hand-written hex, damaged and parsed again.
 */
#include "core/kvip/kvip.hpp"

#include <gtest/gtest.h>

namespace kovra {
namespace {

// The parameter type takes exactly 64 hex digits and the terminator, so a literal of another
// length does not compile.
std::array<std::byte, kFooterSize> bytes_of(const char (&hex)[kFooterSize * 2 + 1]) {
  std::array<std::byte, kFooterSize> out{};
  for (std::size_t i = 0; i < kFooterSize; ++i) {
    out[i] = static_cast<std::byte>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
  }
  return out;
}

TEST(KvipConstantsTest, Pinned) {
  EXPECT_EQ(kKvipMagic, std::string_view("KOVRA\x1a\x0d\x0a", 8));
  EXPECT_EQ(kFooterMagic, "KOVRAEND");
  EXPECT_EQ(kFooterSize, 32u);
}

TEST(KvipFooterTest, LayoutIsLittleEndianWithCrcOfTheFirst24Bytes) {
  // All sixteen bytes differ, so a swapped byte or field shows.
  const auto footer = kvip_build_footer(0x0102030405060708, 0x1112131415161718);
  // CRC-32C of the first 24 bytes computed independently.
  EXPECT_EQ(footer, bytes_of("4b4f565241454e44"    // KOVRAEND
                             "0807060504030201"    // manifest_offset
                             "1817161514131211"    // total_len
                             "dbf14e56"            // crc32c
                             "00000000"));
  EXPECT_EQ(kvip_parse_footer(footer).value(), (Footer{0x0102030405060708, 0x1112131415161718}));
}

TEST(KvipFooterTest, ReservedBytesAreIgnoredEverythingElseIsChecked) {
  const auto footer = kvip_build_footer(148, 100'000);
  auto reserved = footer;
  reserved[31] = std::byte{0xFF};
  EXPECT_EQ(kvip_parse_footer(reserved).value(), (Footer{148, 100'000}));

  const CoreError damaged = CoreError::corrupted("brak lub uszkodzona stopka (plik uciety?)");
  // Magic, offset, length and CRC fill 8 + 8 + 8 + 4 = 28 bytes; the last four are reserved.
  for (std::size_t i = 0; i < 28; ++i) {
    auto changed = footer;
    changed[i] ^= std::byte{0x01};
    EXPECT_EQ(kvip_parse_footer(changed).error(), damaged) << i;
  }
  EXPECT_EQ(kvip_parse_footer(std::span(footer).first(31)).error(), damaged);
  EXPECT_EQ(kvip_parse_footer({}).error(), damaged);
}

}  // namespace
}  // namespace kovra
