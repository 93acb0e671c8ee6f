/*
 * Walks folders with an explicit stack instead of recursion, so depth is bounded by memory and not
 * by the call stack. The expansion pops a path, drops links, replaces a folder by its sorted items
 * and keeps whatever remains; the size total runs on that same list.
 */
#include "core/services/file_list.hpp"

#include <algorithm>

#include "core/base/bytes.hpp"
#include "core/disk/selection.hpp"
#include "core/system/file.hpp"

namespace kovra {

namespace {

// A folder's items in path order, ready to be pushed so that the first is taken next.
std::vector<std::filesystem::path> children_in_order(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> children;
  auto listed = list_folder(folder);
  if (!listed) return children;
  children.reserve(listed->size());
  for (const ListedItem& item : *listed) children.push_back(folder / item.name);
  std::stable_sort(children.begin(), children.end(),
                   [](const std::filesystem::path& a, const std::filesystem::path& b) { return a.compare(b) < 0; });
  return children;
}

}  // namespace

std::vector<std::filesystem::path> expand_to_file_list(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::filesystem::path> files;
  std::vector<std::filesystem::path> stack(paths.rbegin(), paths.rend());
  while (!stack.empty()) {
    std::filesystem::path path = std::move(stack.back());
    stack.pop_back();
    const auto metadata = read_item_metadata(path, LinkMode::no_follow);
    // Tested before the folder case, since a link to a folder could otherwise be entered and lead
    // the walk round in a circle.
    if (metadata && metadata->is_name_surrogate()) continue;
    if (metadata && metadata->is_folder()) {
      const auto children = children_in_order(path);
      // Pushed in reverse: for items a and b the stack ends in b, a, so a and everything below it
      // comes out before b.
      stack.insert(stack.end(), children.rbegin(), children.rend());
      continue;
    }
    files.push_back(std::move(path));
  }
  return files;
}

std::uint64_t total_size_of_paths(const std::vector<std::filesystem::path>& paths) {
  std::uint64_t total = 0;
  for (const auto& file : expand_to_file_list(paths)) {
    if (const auto info = file_info(file)) total = saturating_add(total, info->size);
  }
  return total;
}

}  // namespace kovra
