/*
 * Normalizes text to NFKC and looks up code points with ICU, which works on UTF-16, so
 * nfkc_normalize converts from UTF-32 and back and gives nullopt when a step fails.
 */
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <vector>

#include "core/base/utf16.hpp"
#include "core/system/unicode.hpp"

namespace kovra {


std::optional<std::u32string> nfkc_normalize(std::u32string_view text) {
  const auto units = utf32_to_utf16(text);
  if (!units) return std::nullopt;
  // ICU functions do nothing when status already holds a failure, so it has to start as
  // U_ZERO_ERROR.
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* normalizer = unorm2_getNFKCInstance(&status);
  if (U_FAILURE(status)) return std::nullopt;
  // NFKC grows a text at most eighteen-fold.
  std::vector<UChar> out(units->size() * 18 + 1);
  const int32_t size = unorm2_normalize(normalizer, reinterpret_cast<const UChar*>(units->data()),
                                        static_cast<int32_t>(units->size()), out.data(), static_cast<int32_t>(out.size()), &status);
  if (U_FAILURE(status) || size < 0) return std::nullopt;
  return utf16_to_utf32(std::u16string_view(out.data(), static_cast<std::size_t>(size)));
}

bool unicode_assigned(char32_t code_point) { return u_isdefined(static_cast<UChar32>(code_point)) != 0; }

}  // namespace kovra
