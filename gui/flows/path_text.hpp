// Paths as UTF-8 text under Windows rules, whatever the build: "\" and "/" both separate, a root
// is a drive ("C:", "C:\"), a UNC share ("\\server\share\") or a leading separator. The names the
// window proposes and the paths other instances hand over are judged here, so the native tests
// see the same rules as kovra.exe.
//
//   final_component("C:\\Sprawy\\raport.pdf")  -> "raport.pdf"
//   parent_of("C:\\Sprawy\\raport.pdf")        -> "C:\\Sprawy"
//   join_path("C:\\Sprawy", "raport.pdf")     -> "C:\\Sprawy\\raport.pdf"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::gui {

constexpr bool is_path_separator(char c) { return c == '\\' || c == '/'; }

// The length of the root: drive, UNC share or leading separator, with its trailing separator.
std::size_t path_root_length(std::string_view path);
// A drive with its separator ("C:\x") or a UNC share; "C:x", "\x" and "x" are relative.
bool is_absolute_path(std::string_view path);
// The last component; empty when there is none (only a root, or a path ending in "..").
std::string_view final_component(std::string_view path);
// The path without its last component and the separators before it; none when only a root or
// nothing is left.
std::optional<std::string_view> parent_of(std::string_view path);
// The folder and the name with one separator between them unless the folder already ends in one
// (or is empty or a bare drive): "/" when the folder is written with "/" only, else "\".
std::string join_path(std::string_view folder, std::string_view name);
// The root (separators written as "\") and then every non-empty component other than ".".
std::vector<std::string> path_components(std::string_view path);

}  // namespace kovra::gui
