/*
 * Does NFKC normalization and the test for defined characters with the Windows NLS functions,
 * after converting the UTF-32 input to UTF-16.
 */
#include <windows.h>

#include "core/base/utf16.hpp"
#include "core/system/unicode.hpp"

namespace kovra {

namespace {

// Windows' wide characters are UTF-16 code units.
const wchar_t* wide(const std::u16string& units) { return reinterpret_cast<const wchar_t*>(units.data()); }

}  // namespace

std::optional<std::u32string> nfkc_normalize(std::u32string_view text) {
  const auto units = utf32_to_utf16(text);
  if (!units) return std::nullopt;
  // A size of 0 counts as failure further down, so empty text has to be answered before the first
  // call.
  if (units->empty()) return std::u32string{};
  const int length = static_cast<int>(units->size());
  const int estimate = NormalizeString(NormalizationKC, wide(*units), length, nullptr, 0);
  if (estimate <= 0) return std::nullopt;
  std::u16string out(static_cast<std::size_t>(estimate), u'\0');
  const int size =
      NormalizeString(NormalizationKC, wide(*units), length, reinterpret_cast<wchar_t*>(out.data()), estimate);
  if (size <= 0) return std::nullopt;
  // The first call gives only an estimate, so the unused tail is cut off once the real size is
  // known.
  out.resize(static_cast<std::size_t>(size));
  return utf16_to_utf32(out);
}

bool unicode_assigned(char32_t code_point) {
  const auto units = utf32_to_utf16(std::u32string_view(&code_point, 1));
  if (!units) return false;
  return IsNLSDefinedString(COMPARE_STRING, 0, nullptr, wide(*units), static_cast<INT>(units->size())) != FALSE;
}

}  // namespace kovra
