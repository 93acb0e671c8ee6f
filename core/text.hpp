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
// Invalid UTF-16 on Windows comes out with U+FFFD in its place.
std::string path_to_utf8(const std::filesystem::path& path);

// Maps only the bytes A-Z to a-z; every other byte is kept.
std::string ascii_lower(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// Upper-case hexadecimal with a fixed number of digits, as system status codes are shown.
std::string hex_upper(std::uint64_t value, int digits);
// Lower-case hexadecimal of a byte string.
std::string hex_lower(std::string_view bytes);

bool is_valid_utf8(std::string_view text);

struct Utf8Char {
  char32_t code_point;
  std::size_t length;
};
// The character that starts at byte `at`; none where no valid UTF-8 character starts there
// (overlong forms and surrogates included).
std::optional<Utf8Char> decode_utf8_at(std::string_view text, std::size_t at);

}  // namespace kovra
