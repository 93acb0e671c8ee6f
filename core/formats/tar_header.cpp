/*
 * Reads and writes the numbers, texts, checksums and pax records of TAR headers. A number is
 * either octal digits or base-256 binary marked in its first byte; reading goes by that mark,
 * while writing prefers octal and turns to binary only when the value does not fit. What cannot be
 * represented is refused instead of being cut, except binary times, which are clamped. A header is
 * sealed last, after all its other fields are filled, because the checksum covers the whole block.
 */
#include "core/formats/tar_header.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace kovra {
namespace {

constexpr std::byte kBase256Positive{0x80};
constexpr std::byte kBase256Negative{0xFF};
constexpr std::byte kBase256Mark{0x80};
constexpr std::byte kBase256Sign{0x40};
constexpr unsigned char kBlank = ' ';

bool is_filler(std::byte b) { return b == std::byte{0} || b == std::byte{kBlank}; }
bool is_octal_digit(std::byte b) { return b >= std::byte{'0'} && b <= std::byte{'7'}; }
// GNU's binary numbers: the first byte's top bit marks them and its next bit is the sign. Writers
// lead with 0x80 or 0xFF; a number too large for that leaves other first bytes.
bool is_base256(std::span<const std::byte> field) { return !field.empty() && (field[0] & kBase256Mark) != std::byte{0}; }
// Reads the first byte unchecked, so callers test is_base256 first, which is false for an empty
// field.
bool is_negative_base256(std::span<const std::byte> field) { return (field[0] & kBase256Sign) != std::byte{0}; }

// Accepts leading blanks, octal digits, then only NULs and blanks. "0000644" with a NUL gives 420,
// a field of blanks gives 0, and "12 3" is refused for the digit after the gap.
std::optional<std::uint64_t> parse_octal(std::span<const std::byte> field) {
  std::size_t at = 0;
  while (at < field.size() && field[at] == std::byte{kBlank}) ++at;
  std::uint64_t value = 0;
  for (; at < field.size() && is_octal_digit(field[at]); ++at) {
    // The shift by three needs the top three bits free; otherwise they would be lost without
    // notice.
    if (value > (std::numeric_limits<std::uint64_t>::max() >> 3)) return std::nullopt;
    value = (value << 3) | (std::to_integer<std::uint64_t>(field[at]) - '0');
  }
  if (!std::all_of(field.begin() + static_cast<std::ptrdiff_t>(at), field.end(), is_filler)) return std::nullopt;
  return value;
}

// A base-256 field as 64 bits: two's complement over its 7 + 8(n-1) bits, sign-extended. None
// when a shift would push significant bits out of the top.
std::optional<std::uint64_t> base256_bits(std::span<const std::byte> field, bool negative) {
  const std::uint64_t fill = negative ? 0xFF : 0x00;
  // The first byte gives its low seven bits, and for a negative number all bits above them start
  // as ones. 0xFF therefore starts at -1 and 0x80 at 0.
  std::uint64_t value = (negative ? ~std::uint64_t{0x7F} : 0) | std::to_integer<std::uint64_t>(field[0] & std::byte{0x7F});
  for (std::size_t at = 1; at < field.size(); ++at) {
    // The byte about to be shifted out must be pure sign. In a 12-byte field the first four bytes
    // can thus hold nothing but the mark and the sign.
    if (value >> 56 != fill) return std::nullopt;
    value = (value << 8) | std::to_integer<std::uint64_t>(field[at]);
  }
  return value;
}

// Writes from the right, with leading zeros and a closing NUL: 420 in 8 bytes becomes "0000644"
// and a NUL. Higher digits that find no room are dropped, so the value must be known to fit.
void write_octal(std::span<std::byte> field, std::uint64_t value) {
  const std::size_t digits = field.size() - 1;
  for (std::size_t i = digits; i-- > 0;) {
    field[i] = static_cast<std::byte>('0' + (value & 7));
    value >>= 3;
  }
  field[digits] = std::byte{0};
}

bool fits_octal(std::size_t field_bytes, std::uint64_t value) {
  const std::size_t bits = 3 * (field_bytes - 1);
  // A shift by 64 or more is undefined, hence the first test. A 12-byte field has 33 bits, enough
  // for values below 8 GiB.
  return bits >= 64 || value < (std::uint64_t{1} << bits);
}

void write_base256(std::span<std::byte> field, std::uint64_t bits, bool negative) {
  for (std::size_t i = field.size(); i-- > 1;) {
    field[i] = static_cast<std::byte>(bits & 0xFF);
    // The ones shifted in at the top keep a negative number's sign going: bytes beyond the eighth
    // come out as 0xFF, those of a positive number as 0.
    bits = negative ? (bits >> 8) | 0xFF00'0000'0000'0000u : bits >> 8;
  }
  field[0] = negative ? kBase256Negative : kBase256Positive;
}

bool fits_base256(std::size_t field_bytes, std::uint64_t magnitude_bits) {
  const std::size_t bits = 8 * (field_bytes - 1);
  return bits >= 64 || magnitude_bits < (std::uint64_t{1} << bits);
}

}  // namespace

std::span<const std::byte> tar_field(TarBlock block, TarField field) { return block.subspan(field.offset, field.length); }
std::span<std::byte> writable_tar_field(TarBlockOut block, TarField field) { return block.subspan(field.offset, field.length); }

TarLayout tar_layout(TarBlock block) {
  const auto magic = reinterpret_cast<const char*>(block.data() + kTarMagic.offset);
  if (std::string_view(magic, kGnuMagic.size()) == kGnuMagic) return TarLayout::gnu;
  if (std::string_view(magic, kUstarMagic.size()) == kUstarMagic) return TarLayout::ustar;
  return TarLayout::v7;
}

std::string tar_text(std::span<const std::byte> field) {
  // A text that fills its field has no NUL, and then the whole field is taken.
  const auto end = std::find(field.begin(), field.end(), std::byte{0});
  return std::string(reinterpret_cast<const char*>(field.data()), static_cast<std::size_t>(end - field.begin()));
}

bool is_zero_block(TarBlock block) {
  return std::all_of(block.begin(), block.end(), [](std::byte b) { return b == std::byte{0}; });
}

// Binary fields may use all 64 bits; a negative one is refused.
std::optional<std::uint64_t> parse_tar_unsigned(std::span<const std::byte> field) {
  if (field.empty()) return std::nullopt;
  if (!is_base256(field)) return parse_octal(field);
  if (is_negative_base256(field)) return std::nullopt;
  return base256_bits(field, false);
}

std::optional<std::int64_t> parse_tar_signed(std::span<const std::byte> field) {
  if (!is_base256(field)) {
    const auto value = parse_octal(field);
    if (!value || *value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(*value);
  }
  const bool negative = is_negative_base256(field);
  const auto bits = base256_bits(field, negative);
  if (!bits) return std::nullopt;
  // A positive field holding 2^63 would turn into the lowest negative number here, which the
  // comparison below catches.
  const auto value = static_cast<std::int64_t>(*bits);
  // The sign must survive the trip into 64 bits.
  if ((value < 0) != negative) return std::nullopt;
  return value;
}

// A leading NUL means time 0, whatever follows it. Binary times outside 64 bits become the nearest
// limit, while unreadable text gives no value.
std::optional<std::int64_t> parse_tar_time(std::span<const std::byte> field) {
  if (!field.empty() && field[0] == std::byte{0}) return 0;
  if (const auto value = parse_tar_signed(field)) return value;
  if (!is_base256(field)) return std::nullopt;
  return is_negative_base256(field) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

// One byte is needed for the NUL or the mark, so the field must have at least two. A size of
// exactly 8 GiB needs 34 bits and is the first to go binary in a 12-byte field. On false the field
// is left untouched.
bool format_tar_number(std::span<std::byte> field, std::uint64_t value) {
  if (field.size() < 2) return false;
  if (fits_octal(field.size(), value)) {
    write_octal(field, value);
    return true;
  }
  if (!fits_base256(field.size(), value)) return false;
  write_base256(field, value, false);
  return true;
}

bool format_tar_signed(std::span<std::byte> field, std::int64_t value) {
  if (value >= 0) return format_tar_number(field, static_cast<std::uint64_t>(value));
  // After the 0xFF lead byte, n-1 bytes hold down to -2^(8(n-1)).
  if (field.size() < 2 || !fits_base256(field.size(), ~static_cast<std::uint64_t>(value))) return false;
  // The two's complement bits are written as they are: -256 in a two-byte field becomes 0xFF 0x00,
  // while -257 has been refused above.
  write_base256(field, static_cast<std::uint64_t>(value), true);
  return true;
}

std::uint64_t tar_checksum_of(TarBlock block) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const bool in_field = i >= kTarChecksum.offset && i < kTarChecksum.offset + kTarChecksum.length;
    // The checksum field counts as blanks, so the sum is the same before and after it is filled
    // in.
    sum += in_field ? kBlank : std::to_integer<unsigned>(block[i]);
  }
  return sum;
}

bool tar_checksum_matches(TarBlock block) {
  const auto stored = parse_tar_unsigned(tar_field(block, kTarChecksum));
  if (!stored) return false;
  if (*stored == tar_checksum_of(block)) return true;
  // Some old writers summed the bytes as signed, so that sum is accepted too. A byte 0xE9 then
  // counts as -23 instead of 233.
  std::int64_t signed_sum = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const bool in_field = i >= kTarChecksum.offset && i < kTarChecksum.offset + kTarChecksum.length;
    signed_sum += in_field ? kBlank : static_cast<signed char>(std::to_integer<unsigned char>(block[i]));
  }
  // A negative sum is ruled out first, since the cast would turn it into a huge number.
  return signed_sum >= 0 && *stored == static_cast<std::uint64_t>(signed_sum);
}

void seal_tar_header(TarBlockOut block) {
  auto field = writable_tar_field(block, kTarChecksum);
  std::fill(field.begin(), field.end(), std::byte{kBlank});
  // At most 512 times 255, or 130560, which fits in six octal digits.
  const std::uint64_t sum = tar_checksum_of(block);
  write_octal(field.first(7), sum);  // six digits and a NUL; the blank stays
}

// Each record is "length key=value" and a newline, where the length counts the whole record with
// its own digits. One malformed record refuses all the data; empty data gives an empty list. Order
// and repeated keys are kept.
std::optional<std::vector<PaxRecord>> parse_pax_records(std::string_view data) {
  std::vector<PaxRecord> records;
  while (!data.empty()) {
    const std::size_t space = data.find(' ');
    if (space == std::string_view::npos || space == 0) return std::nullopt;
    std::size_t length = 0;
    const auto parsed = std::from_chars(data.data(), data.data() + space, length);
    // The number must reach right up to the blank, so "12x " is refused, as is a length too large
    // for the type.
    if (parsed.ec != std::errc{} || parsed.ptr != data.data() + space) return std::nullopt;
    // The first test also keeps the subtraction below from wrapping. For "9 path=a" and its
    // newline, the blank is at 1 and the body is the 6 characters from 2.
    if (length <= space + 1 || length > data.size() || data[length - 1] != '\n') return std::nullopt;
    const std::string_view body = data.substr(space + 1, length - space - 2);
    // Only the first equals sign separates, so a value may contain more of them, or be empty; a
    // key may not be empty.
    const std::size_t equals = body.find('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    records.push_back({std::string(body.substr(0, equals)), std::string(body.substr(equals + 1))});
    data.remove_prefix(length);
  }
  return records;
}

std::string format_pax_record(std::string_view key, std::string_view value) {
  // " " + key + "=" + value + "\n", plus the length's own digits, which can add a digit.
  const std::size_t body = key.size() + value.size() + 3;
  std::size_t length = body + std::to_string(body).size();
  // For path=ab the body is 9, and one digit makes 10, which itself has two digits; counting again
  // gives 11, the true length of "11 path=ab" with its newline.
  if (std::to_string(length).size() != std::to_string(body).size()) length = body + std::to_string(length).size();
  return std::to_string(length) + " " + std::string(key) + "=" + std::string(value) + "\n";
}

}  // namespace kovra
