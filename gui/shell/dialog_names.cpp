/*
 * Works on names alone and never looks at the disk. save_extension does the splitting and
 * is_shortcut_name builds on its answer, so both agree on what an extension is.
 */
#include "gui/shell/dialog_names.hpp"

#include <algorithm>

namespace kovra::gui {

namespace {

constexpr std::wstring_view kArchiveExtensions[] = {L"kvip", L"zip", L"7z",   L"rar", L"tar", L"gz",  L"tgz",
                                                    L"bz2",  L"tbz2", L"xz",  L"txz", L"zst", L"tzst", L"iso",
                                                    L"cab",  L"lzh", L"arj", L"cpio", L"001", L"exe"};

}  // namespace

std::optional<std::wstring> save_extension(std::wstring_view file_name) {
  const std::size_t dot = file_name.rfind(L'.');
  // "akta.tar.kvip" gives "kvip", while ".profile" has its dot at 0 and gives nothing.
  if (dot == std::wstring_view::npos || dot == 0 || file_name == L"..") return std::nullopt;
  const std::wstring_view extension = file_name.substr(dot + 1);
  if (extension.empty()) return std::nullopt;
  return std::wstring(extension);
}

bool is_shortcut_name(std::wstring_view file_name) {
  const auto extension = save_extension(file_name);
  if (!extension || extension->size() != 3) return false;
  // Folds ASCII letters only, so the result does not depend on the locale: 'L' is 76, plus 32 is
  // 108, 'l'.
  const auto ascii_lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; };
  return std::equal(extension->begin(), extension->end(), L"lnk",
                    [&](wchar_t a, wchar_t b) { return ascii_lower(a) == b; });
}

std::wstring archive_filter_pattern() {
  std::wstring pattern;
  for (std::wstring_view extension : kArchiveExtensions) {
    if (!pattern.empty()) pattern += L';';
    pattern.append(L"*.").append(extension);
  }
  return pattern;
}

}  // namespace kovra::gui
