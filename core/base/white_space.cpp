/*
 * Trims white space from the ends of UTF-8 text and splits text into its non-blank lines, copying
 * no characters. Trimming walks forward by decoding characters from the start, then backward by
 * probing for a character that stops exactly at the current end. The results are views into the
 * caller's text, which must outlive them.
 */
#include "core/base/white_space.hpp"

#include <cstddef>

#include "core/base/text.hpp"

namespace kovra {
namespace {

// Length of the white-space character that ends at `end`, or 0.
std::size_t white_space_ending_at(std::string_view text, std::size_t end) {
  // A UTF-8 character is at most four bytes long; try each start that could end exactly here.
  for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
    const auto decoded = decode_utf8_at(text, end - length);
    // The lengths must match: for "a" followed by two stray continuation bytes, length 3 decodes
    // "a" with length 1, which does not end here.
    if (decoded && decoded->length == length) {
      return is_white_space(decoded->code_point) ? length : 0;
    }
  }
  return 0;
}

}  // namespace

bool is_white_space(char32_t c) {
  // U+200B, the zero-width space, lies just outside the range and is kept.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_trailing_white_space(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t length = white_space_ending_at(text, end);
    if (length == 0) break;
    end -= length;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto decoded = decode_utf8_at(text, begin);
    if (!decoded || !is_white_space(decoded->code_point)) break;
    begin += decoded->length;
  }
  return trim_trailing_white_space(text.substr(begin));
}

std::vector<NumberedLine> numbered_trimmed_lines(std::string_view text) {
  std::vector<NumberedLine> lines;
  for (std::uint64_t number = 1; !text.empty(); ++number) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_white_space(line);
    if (!line.empty()) lines.push_back({number, line});
  }
  return lines;
}

std::vector<std::string_view> trimmed_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (const NumberedLine& line : numbered_trimmed_lines(text)) lines.push_back(line.text);
  return lines;
}

}  // namespace kovra
