/*
 * Copies the system's environment block entry by entry, leaving out the removed names after
 * widening them to UTF-16, and frees the block at the end.
 */
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string_view>

#include "core/base/text.hpp"
#include "core/system/environment.hpp"

namespace kovra {

namespace {

std::wstring wide_name(std::string_view name) { return path_from_utf8(name).wstring(); }

// The name of an entry ends at the first "=" after its first character: the system keeps
// per-drive folders in entries such as "=C:=C:\work".
std::wstring_view entry_name(std::wstring_view entry) {
  // In "=C:=C:\work" the search from index 1 finds the "=" at 3 and gives the name "=C:"; from 0
  // the name would be empty.
  const std::size_t equals = entry.find(L'=', 1);
  return entry.substr(0, equals);
}

bool same_name(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

}  // namespace

std::vector<OsString> child_environment(std::span<const std::string> removed_names) {
  std::vector<std::wstring> removed;
  for (const std::string& name : removed_names) removed.push_back(wide_name(name));
  std::vector<OsString> entries;
  wchar_t* block = GetEnvironmentStringsW();
  // A failed call gives the caller an empty list, not an error.
  if (block == nullptr) return entries;
  // Each step skips the entry and its NUL; an empty entry marks the end of the block.
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::wstring_view text(entry);
    const std::wstring_view name = entry_name(text);
    const bool drop = std::ranges::any_of(removed, [&](const std::wstring& r) { return same_name(r, name); });
    if (!drop) entries.emplace_back(text);
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

}  // namespace kovra
