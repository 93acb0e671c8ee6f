// What the home list and the pack screen show of the gathered paths: one row of three cells
// per path (name, folder, size or kind), the pack screen's title with its Polish count word,
// and the read-only list of the paths to pack. Paths are UTF-8 text; what is known about each
// path comes from the caller's file-system look-up.
//
//   for (const SelectionRow& row : selection_rows(paths, facts)) add_row(list, row);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kovra::gui {

struct ItemFacts {
  std::optional<std::uint64_t> size;  // a readable file
  bool folder = false;
  bool unavailable = false;  // its metadata could not be read
};

struct SelectionRow {
  std::string name;    // a folder's name ends with "\"
  std::string folder;  // the parent folder, empty without one
  std::string detail;  // "niedostępny", "folder", the size, or empty
  bool operator==(const SelectionRow&) const = default;
};

// One row per path, in order; facts[i] describes paths[i].
std::vector<SelectionRow> selection_rows(std::span<const std::string> paths, std::span<const ItemFacts> facts);

// "Pakowanie: 3 elementy".
std::string pack_sources_title(std::size_t count);
// The paths one a line (CR LF between them), made safe to display.
std::string pack_sources_text(std::span<const std::string> paths);

}  // namespace kovra::gui
