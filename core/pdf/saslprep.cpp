/*
 * Turns a UTF-8 text into its prepared form or refuses it. The text is widened to code points,
 * mapped and normalized, and only then checked for prohibited characters and direction, because
 * normalization can yield characters the input did not hold. Fixed tables of code-point ranges
 * drive the mapping and most of the checks, and nothing is kept between calls.
 */
#include "core/pdf/saslprep.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "core/base/text.hpp"
#include "core/system/unicode.hpp"

namespace kovra {

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Both ends of a range count, so a single code point is written with first equal to last. The scan
// is linear and needs no sorted table.
bool in_ranges(std::span<const Range> ranges, char32_t c) {
  return std::any_of(ranges.begin(), ranges.end(), [c](const Range& r) { return c >= r.first && c <= r.last; });
}

constexpr std::array kNonAsciiSpaces = {Range{0x00A0, 0x00A0}, Range{0x1680, 0x1680}, Range{0x2000, 0x200B},
                                        Range{0x202F, 0x202F}, Range{0x205F, 0x205F}, Range{0x3000, 0x3000}};

constexpr std::array kMappedToNothing = {Range{0x00AD, 0x00AD}, Range{0x034F, 0x034F}, Range{0x1806, 0x1806},
                                         Range{0x180B, 0x180D}, Range{0x200B, 0x200D}, Range{0x2060, 0x2060},
                                         Range{0xFE00, 0xFE0F}, Range{0xFEFF, 0xFEFF}};

constexpr std::array kProhibited = {
    Range{0x0000, 0x001F}, Range{0x007F, 0x009F}, Range{0x0340, 0x0341}, Range{0x06DD, 0x06DD}, Range{0x070F, 0x070F},
    Range{0x1680, 0x1680}, Range{0x180E, 0x180E}, Range{0x2000, 0x200F}, Range{0x2028, 0x202F}, Range{0x205F, 0x2063},
    Range{0x206A, 0x206F}, Range{0x2FF0, 0x2FFB}, Range{0x3000, 0x3000}, Range{0xD800, 0xF8FF}, Range{0xFDD0, 0xFDEF},
    Range{0xFEFF, 0xFEFF}, Range{0xFFF9, 0xFFFD}, Range{0x1D173, 0x1D17A}, Range{0xE0001, 0xE0001},
    Range{0xE0020, 0xE007F}, Range{0xF0000, 0x10FFFF}};

constexpr std::array kRightToLeft = {
    Range{0x05BE, 0x05BE}, Range{0x05C0, 0x05C0}, Range{0x05C3, 0x05C3}, Range{0x05D0, 0x05F4}, Range{0x061B, 0x061B},
    Range{0x061F, 0x064A}, Range{0x066D, 0x066F}, Range{0x0671, 0x06D5}, Range{0x06DD, 0x06DD}, Range{0x06E5, 0x06E6},
    Range{0x06FA, 0x070D}, Range{0x0710, 0x0710}, Range{0x0712, 0x072C}, Range{0x0780, 0x07A5}, Range{0x07B1, 0x07B1},
    Range{0x200F, 0x200F}, Range{0xFB1D, 0xFB1D}, Range{0xFB1F, 0xFB28}, Range{0xFB2A, 0xFDFC}, Range{0xFE70, 0xFEFC}};

// Marks and digits that carry no direction of their own beside right-to-left letters.
constexpr std::array kDirectionNeutral = {Range{0x0300, 0x036F}, Range{0x0591, 0x05C7}, Range{0x0610, 0x061A},
                                          Range{0x064B, 0x0670}, Range{0x06D6, 0x06ED}, Range{0x06F0, 0x06F9},
                                          Range{0x0711, 0x0711}, Range{0x0730, 0x074A}, Range{0x07A6, 0x07B0}};

// True for the last two code points of each plane: 0x1FFFE and 0x1FFFF both give 0xFFFE under the
// mask. The block 0xFDD0 to 0xFDEF is caught by kProhibited instead.
bool is_noncharacter(char32_t c) { return (c & 0xFFFE) == 0xFFFE; }

// In ASCII only letters count, so digits and punctuation may stand between right-to-left letters.
// From 0xC0 up, whatever neither table lists counts as left-to-right.
bool left_to_right(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return c >= 0x00C0 && !in_ranges(kRightToLeft, c) && !in_ranges(kDirectionNeutral, c);
}

bool directions_allowed(const std::u32string& text) {
  const bool any_right = std::any_of(text.begin(), text.end(), [](char32_t c) { return in_ranges(kRightToLeft, c); });
  if (!any_right) return true;
  if (std::any_of(text.begin(), text.end(), left_to_right)) return false;
  // At least one right-to-left character was found, so the text is not empty and front() and
  // back() exist. 0x05D0 '1' 0x05D1 passes; 0x05D0 '1' is refused because it ends in a digit.
  return in_ranges(kRightToLeft, text.front()) && in_ranges(kRightToLeft, text.back());
}

std::u32string mapped(std::u32string_view text) {
  std::u32string out;
  for (const char32_t c : text) {
    // Removal is tested before the space mapping because 0x200B is in both tables; the other order
    // would turn it into a space.
    if (in_ranges(kMappedToNothing, c)) continue;
    out += in_ranges(kNonAsciiSpaces, c) ? U' ' : c;
  }
  return out;
}

}  // namespace

std::optional<std::string> saslprep(std::string_view utf8) {
  if (!is_valid_utf8(utf8)) return std::nullopt;
  const auto normalized = nfkc_normalize(mapped(utf8_to_utf32_lossy(utf8)));
  if (!normalized) return std::nullopt;
  for (const char32_t c : *normalized) {
    if (in_ranges(kProhibited, c) || is_noncharacter(c) || !unicode_assigned(c)) return std::nullopt;
  }
  if (!directions_allowed(*normalized)) return std::nullopt;
  return utf32_to_utf8(*normalized);
}

}  // namespace kovra
