#include "core/formats/tar_header.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/tar_builder.hpp"

namespace kovra {
namespace {

std::vector<std::byte> field_of(std::initializer_list<unsigned> bytes) {
  std::vector<std::byte> field;
  for (const unsigned b : bytes) field.push_back(static_cast<std::byte>(b));
  return field;
}

std::vector<std::byte> text_field(std::string_view text) {
  return {reinterpret_cast<const std::byte*>(text.data()), reinterpret_cast<const std::byte*>(text.data()) + text.size()};
}

TEST(TarHeaderTest, NumbersParseInEveryWritersForm) {
  struct Case {
    std::vector<std::byte> field;
    std::optional<std::uint64_t> unsigned_value;
    std::optional<std::int64_t> signed_value;
  };
  const std::vector<Case> cases = {
      {text_field(std::string("00000000017\0", 12)), 15, 15},
      {text_field("  17 \0\0"), 15, 15},                        // blanks before, blank and NULs after
      {text_field("000000000017"), 15, 15},                     // twelve digits, no terminator
      {text_field(std::string(12, '\0')), 0, 0},                // an empty field is 0
      {text_field("0000008\0"), std::nullopt, std::nullopt},    // not an octal digit
      {text_field("12 3\0"), std::nullopt, std::nullopt},       // a digit after the terminator
      {field_of({0x80, 0, 0, 0, 0, 0, 0, 2, 0xCB, 0x41, 0x78, 0x00}), 12'000'000'000ull, 12'000'000'000ll},
      {field_of({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}), std::nullopt, -2},
      // 2^64 does not fit; 2^64 - 1 fits unsigned but not signed.
      {field_of({0x80, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}), std::nullopt, std::nullopt},
      {field_of({0x80, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), UINT64_MAX, std::nullopt},
      {text_field("7777777777777777777777\0"), std::nullopt, std::nullopt},  // 66 bits of octal
      // The smallest 64-bit number still fits; one below it does not.
      {field_of({0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}), std::nullopt, INT64_MIN},
      {field_of({0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), std::nullopt, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(parse_tar_unsigned(cases[i].field), cases[i].unsigned_value);
    EXPECT_EQ(parse_tar_signed(cases[i].field), cases[i].signed_value);
  }
}

// A time field is read like a signed number, except that a NUL first means no time (AIX tar)
// and base-256 beyond 64 bits holds at the range's end; other bad bytes stay an error.
TEST(TarHeaderTest, TimesLedByNulAreZero) {
  struct Case {
    std::vector<std::byte> field;
    std::optional<std::int64_t> time;
  };
  const std::vector<Case> cases = {
      {text_field(std::string("\0" "1234567012\0", 12)), 0},
      {text_field(std::string("\0" "zzzzzzzzzz\0", 12)), 0},
      {text_field(std::string("12345670123\0", 12)), 012345670123},
      {text_field(std::string(" \0" "123", 5)), std::nullopt},  // a blank, then the NUL: not this case
      {text_field("9x"), std::nullopt},
      {field_of({0x80, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), INT64_MAX},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(parse_tar_time(cases[i].field), cases[i].time);
  }
}

TEST(TarHeaderTest, NumbersAreWrittenOctalWhileTheyFitThenBase256) {
  struct Case {
    std::size_t width;
    std::int64_t value;
    bool base256;
  };
  const std::vector<Case> cases = {
      {12, 0, false},
      {12, 8'589'934'591, false},  // 8 GiB - 1: the largest eleven octal digits
      {12, 8'589'934'592, true},
      {12, INT64_MAX, true},
      {12, -1, true},
      {12, INT64_MIN, true},
      {8, 2'097'151, false},
      {8, 2'097'152, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<std::byte> field(c.width, std::byte{0x55});
    ASSERT_TRUE(format_tar_signed(field, c.value));
    EXPECT_EQ((field[0] & std::byte{0x80}) != std::byte{0}, c.base256);
    EXPECT_EQ(parse_tar_signed(field), c.value);
  }
  std::vector<std::byte> tiny(2);
  EXPECT_FALSE(format_tar_number(tiny, 256));  // one byte after the marker holds at most 255
  EXPECT_TRUE(format_tar_number(tiny, 255));
  EXPECT_FALSE(format_tar_signed(tiny, -257));
}

TEST(TarHeaderTest, ChecksumAcceptsUnsignedAndSignedSums) {
  auto block = testing::tar_header("naïve.txt", kTarTypeFile, 3);
  EXPECT_TRUE(tar_checksum_matches(block));
  block[0] = static_cast<std::byte>('m');
  EXPECT_FALSE(tar_checksum_matches(block));

  // Old writers summed the bytes as signed chars: with bytes above 0x7F the sums differ.
  auto old_writer = testing::tar_header("\xC3\xA9", kTarTypeFile, 0);
  std::int64_t signed_sum = 0;
  for (std::size_t i = 0; i < old_writer.size(); ++i) {
    const bool in_field = i >= kTarChecksum.offset && i < kTarChecksum.offset + kTarChecksum.length;
    signed_sum += in_field ? ' ' : static_cast<signed char>(std::to_integer<unsigned char>(old_writer[i]));
  }
  format_tar_number(writable_tar_field(old_writer, kTarChecksum).first(7), static_cast<std::uint64_t>(signed_sum));
  EXPECT_NE(static_cast<std::uint64_t>(signed_sum), tar_checksum_of(old_writer));
  EXPECT_TRUE(tar_checksum_matches(old_writer));
}

TEST(TarHeaderTest, LayoutsAndNames) {
  auto block = testing::tar_header("a", kTarTypeFile, 0);
  EXPECT_EQ(tar_layout(block), TarLayout::ustar);
  testing::put_text(block, kTarMagic, std::string_view(kGnuMagic).substr(0, 6));
  testing::put_text(block, kTarVersion, std::string_view(kGnuMagic).substr(6));
  EXPECT_EQ(tar_layout(block), TarLayout::gnu);
  block[kTarMagic.offset] = std::byte{0};
  EXPECT_EQ(tar_layout(block), TarLayout::v7);
  EXPECT_EQ(tar_text(tar_field(block, kTarName)), "a");
  EXPECT_TRUE(is_zero_block(TarBlock(testing::TarHeaderBlock{})));
}

TEST(TarHeaderTest, PaxRecordsCountTheirOwnLength) {
  // The length's own digits can push it to one more digit: 9 + 1 = 10 characters.
  for (const std::size_t value_size : {0u, 3u, 4u, 5u, 88u, 89u, 90u, 1000u}) {
    const std::string value(value_size, 'v');
    const std::string record = format_pax_record("k", value);
    EXPECT_EQ(std::to_string(record.size()) + " k=" + value + "\n", record);
    const auto parsed = parse_pax_records(record + format_pax_record("path", "a=b"));
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ((*parsed)[0].value, value);
    EXPECT_EQ((*parsed)[1].key, "path");
    EXPECT_EQ((*parsed)[1].value, "a=b");
  }
  for (const std::string_view bad : {"5 a=b\n", "7 a=b\n", "6 a=bc", "x a=b\n", "6 =bc\n", "6 abc\n", " 6 a=b\n"}) {
    EXPECT_FALSE(parse_pax_records(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace kovra
