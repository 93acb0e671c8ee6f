// The name rules of the file dialogs (dialogs_windows.cpp): the file type a save dialog offers
// for a suggested name, the archive filter, and which picked items are shortcuts to resolve.
//
//   if (auto extension = save_extension(L"akta.kvip")) ...offer "Pliki .kvip" with "*.kvip"...
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kovra::gui {

// The text after the last dot of a file name; nothing for a name without a dot, a name whose
// only dot is its first character, "..", or an empty extension.
std::optional<std::wstring> save_extension(std::wstring_view file_name);
// A picked item named "*.lnk" (any letter case), not ".lnk" alone.
bool is_shortcut_name(std::wstring_view file_name);
// "*.kvip;*.zip;...;*.exe": the pattern of the "Archiwa" filter entry.
std::wstring archive_filter_pattern();

}  // namespace kovra::gui
