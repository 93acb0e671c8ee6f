/*
 * Copies environ entry by entry, leaving out those whose name exactly equals a removed one.
 */
#include <algorithm>
#include <string_view>

#include "core/system/environment.hpp"

extern char** environ;

namespace kovra {

std::vector<OsString> child_environment(std::span<const std::string> removed_names) {
  std::vector<OsString> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Without a "=" find gives npos, so the whole entry counts as its name.
    const std::string_view name = text.substr(0, text.find('='));
    const bool removed = std::ranges::any_of(removed_names, [&](const std::string& r) { return r == name; });
    if (!removed) entries.emplace_back(text);
  }
  return entries;
}

}  // namespace kovra
