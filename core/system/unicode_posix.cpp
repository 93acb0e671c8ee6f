#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <vector>

#include "core/system/unicode.hpp"

namespace kovra {

namespace {

std::optional<std::u16string> to_utf16(std::u32string_view text) {
  std::u16string out;
  for (const char32_t c : text) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::u32string to_utf32(const std::vector<UChar>& units, std::size_t size) {
  std::u32string out;
  for (std::size_t i = 0; i < size; ++i) {
    const char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < size) {
      out += 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(units[++i]) - 0xDC00);
    } else {
      out += unit;
    }
  }
  return out;
}

}  // namespace

std::optional<std::u32string> nfkc_normalize(std::u32string_view text) {
  const auto units = to_utf16(text);
  if (!units) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* normalizer = unorm2_getNFKCInstance(&status);
  if (U_FAILURE(status)) return std::nullopt;
  // NFKC grows a text at most eighteen-fold.
  std::vector<UChar> out(units->size() * 18 + 1);
  const int32_t size = unorm2_normalize(normalizer, reinterpret_cast<const UChar*>(units->data()),
                                        static_cast<int32_t>(units->size()), out.data(), static_cast<int32_t>(out.size()), &status);
  if (U_FAILURE(status) || size < 0) return std::nullopt;
  return to_utf32(out, static_cast<std::size_t>(size));
}

bool unicode_assigned(char32_t code_point) { return u_isdefined(static_cast<UChar32>(code_point)) != 0; }

}  // namespace kovra
