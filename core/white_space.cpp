#include "core/white_space.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kovra {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// The character that starts at `at`; none for a byte that does not start valid UTF-8.
std::optional<Decoded> decode_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3Fu);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF) return std::nullopt;
  return Decoded{code, length};
}

// Length of the white-space character that ends at `end`, or 0.
std::size_t white_space_ending_at(std::string_view text, std::size_t end) {
  // A UTF-8 character is at most four bytes long; try each start that could end exactly here.
  for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
    const auto decoded = decode_at(text, end - length);
    if (decoded && decoded->length == length) {
      return is_white_space(decoded->code_point) ? length : 0;
    }
  }
  return 0;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto decoded = decode_at(text, begin);
    if (!decoded || !is_white_space(decoded->code_point)) break;
    begin += decoded->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t length = white_space_ending_at(text, end);
    if (length == 0) break;
    end -= length;
  }
  return text.substr(begin, end - begin);
}

}  // namespace kovra
