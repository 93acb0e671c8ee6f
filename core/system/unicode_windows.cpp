#include <windows.h>

#include <vector>

#include "core/system/unicode.hpp"

namespace kovra {

namespace {

std::optional<std::wstring> to_utf16(std::u32string_view text) {
  std::wstring out;
  for (const char32_t c : text) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    if (c < 0x10000) {
      out += static_cast<wchar_t>(c);
    } else {
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::u32string to_utf32(const std::wstring& units) {
  std::u32string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = static_cast<char16_t>(units[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size()) {
      out += 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(static_cast<char16_t>(units[++i])) - 0xDC00);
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
  if (units->empty()) return std::u32string{};
  const int length = static_cast<int>(units->size());
  const int estimate = NormalizeString(NormalizationKC, units->data(), length, nullptr, 0);
  if (estimate <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(estimate), L'\0');
  const int size = NormalizeString(NormalizationKC, units->data(), length, out.data(), estimate);
  if (size <= 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(size));
  return to_utf32(out);
}

bool unicode_assigned(char32_t code_point) {
  const auto units = to_utf16(std::u32string_view(&code_point, 1));
  if (!units) return false;
  return IsNLSDefinedString(COMPARE_STRING, 0, nullptr, units->data(), static_cast<INT>(units->size())) != FALSE;
}

}  // namespace kovra
