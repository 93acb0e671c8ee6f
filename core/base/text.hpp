// Text helpers shared by every module: paths travel through the core as std::filesystem::path
// and cross into names, messages and archives as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kovra {

std::filesystem::path path_from_utf8(std::string_view utf8);
// Natively the path's bytes as they are, valid UTF-8 or not (so distinct names stay distinct);
// on Windows invalid UTF-16 comes out with U+FFFD in its place.
std::string path_to_utf8(const std::filesystem::path& path);
// A file or path name as text to show and compare: valid UTF-8, with U+FFFD for each code unit
// (UTF-16) or byte (natively) that starts no valid character.
std::string name_text(const std::filesystem::path& name);

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii(std::string_view text);
// Maps only the bytes A-Z to a-z; every other byte is kept.
std::string ascii_lower(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// before + the decimal index + after, as messages name a frame or an entry: "ramka 7 ...".
std::string indexed(std::string_view before, std::uint64_t index, std::string_view after);

// Upper-case hexadecimal with a fixed number of digits, as system status codes are shown.
std::string hex_upper(std::uint64_t value, int digits);
// A code point in upper-case hexadecimal with as many digits as it needs, at least `min_digits`:
// (0x9, 4) gives "0009", (0x1F600, 1) gives "1F600".
std::string code_point_hex(char32_t code_point, int min_digits);
// Lower-case hexadecimal of a byte string.
std::string hex_lower(std::string_view bytes);

bool is_valid_utf8(std::string_view text);

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct Utf8Char {
  char32_t code_point;
  std::size_t length;
};
// The character that starts at byte `at`; none where no valid UTF-8 character starts there
// (overlong forms and surrogates included).
std::optional<Utf8Char> decode_utf8_at(std::string_view text, std::size_t at);
// Appends a Unicode scalar value (at most U+10FFFF, no surrogate) as UTF-8.
void append_utf8(std::string& out, char32_t code_point);
// The text with U+FFFD in place of each byte that starts no valid UTF-8 character.
std::string replace_invalid_utf8(std::string_view text);

// The characters of UTF-8 text, U+FFFD for each byte that starts no valid character; and back.
std::u32string utf8_to_utf32_lossy(std::string_view text);
std::string utf32_to_utf8(std::u32string_view characters);

constexpr bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
// The code point a high and a low surrogate stand for together.
constexpr char32_t join_surrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}
// UTF-16 as UTF-8; each unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view units);
// UTF-16 bytes of either order as UTF-8, rounded down to an even count, unpaired surrogates as
// U+FFFD.
std::string decode_utf16_lossy(std::string_view bytes, bool big_endian);

// Inserts " (n)" before the extension of a file name, or appends it when there is none:
// "raport.pdf", 2 -> "raport (2).pdf"; "dane.tar.gz" -> "dane.tar (2).gz". A name whose only dot
// leads it (".profile") and ".." have no extension.
std::string numbered_name(std::string_view name, std::uint32_t n);

}  // namespace kovra
