/*
 * Takes Windows paths apart and joins them purely as text, without asking the file system.
 * path_root_length is the base of the rest: trimming and the scans for the last component and the
 * parent stop at the root, so a root is never cut into. Results of type string_view point into the
 * caller's text and live only as long as it does.
 */
#include "gui/flows/path_text.hpp"

namespace kovra::gui {
namespace {

bool is_drive(std::string_view path) {
  // A path too short to hold a drive leaves the letter at '\0', which fails the range test before
  // path[1] is read.
  const char letter = path.size() >= 2 ? path[0] : '\0';
  return ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) && path[1] == ':';
}

// The third character must not be a separator, so three leading separators count as a plain
// leading separator with a root of 1.
bool is_unc(std::string_view path) {
  return path.size() > 2 && is_path_separator(path[0]) && is_path_separator(path[1]) &&
         !is_path_separator(path[2]);
}

// "\\server\share\": the two names and the separators after each.
std::size_t unc_root_length(std::string_view path) {
  // For "\\srv\share\x" the scan starts at 2, passes "srv\" to 6 and "share\" to 12. A text that
  // ends earlier is root as a whole.
  std::size_t at = 2;
  for (int names = 0; names < 2 && at < path.size(); ++names) {
    while (at < path.size() && !is_path_separator(path[at])) ++at;
    if (at < path.size()) ++at;
  }
  return at;
}

std::string_view trim_trailing_separators(std::string_view path) {
  // The root is measured before trimming, so "C:\" keeps its separator while "C:\a\\" becomes
  // "C:\a".
  const std::size_t root = path_root_length(path);
  while (path.size() > root && is_path_separator(path.back())) path.remove_suffix(1);
  return path;
}

// Expects trailing separators to be gone already; with one left it would return the full length
// and the name would come out empty.
std::size_t last_component_start(std::string_view trimmed) {
  const std::size_t root = path_root_length(trimmed);
  std::size_t at = trimmed.size();
  while (at > root && !is_path_separator(trimmed[at - 1])) --at;
  return at;
}

std::string written_with_backslashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = is_path_separator(c) ? '\\' : c;
  return out;
}

}  // namespace

std::size_t path_root_length(std::string_view path) {
  if (is_unc(path)) return unc_root_length(path);
  if (is_drive(path)) return path.size() > 2 && is_path_separator(path[2]) ? 3 : 2;
  return !path.empty() && is_path_separator(path[0]) ? 1 : 0;
}

bool is_absolute_path(std::string_view path) {
  if (is_unc(path)) return true;
  return is_drive(path) && path.size() > 2 && is_path_separator(path[2]);
}

std::string_view final_component(std::string_view path) {
  const std::string_view trimmed = trim_trailing_separators(path);
  if (trimmed.size() == path_root_length(trimmed)) return {};
  const std::string_view name = trimmed.substr(last_component_start(trimmed));
  return name == ".." ? std::string_view() : name;
}

std::optional<std::string_view> parent_of(std::string_view path) {
  const std::string_view trimmed = trim_trailing_separators(path);
  const std::size_t root = path_root_length(trimmed);
  if (trimmed.size() == root) return std::nullopt;
  // A lone relative name such as "a" has an empty parent, which differs from the nullopt given for
  // a bare root.
  std::string_view parent = trimmed.substr(0, last_component_start(trimmed));
  while (parent.size() > root && is_path_separator(parent.back())) parent.remove_suffix(1);
  return parent;
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  // A separator after a bare drive would turn "C:x", which is relative to the current folder of
  // that drive, into the absolute "C:\x".
  const bool bare_drive = folder.size() == 2 && is_drive(folder);
  const bool forward = folder.find('/') != std::string_view::npos && folder.find('\\') == std::string_view::npos;
  if (!folder.empty() && !is_path_separator(folder.back()) && !bare_drive) joined += forward ? '/' : '\\';
  return joined += name;
}

std::vector<std::string> path_components(std::string_view path) {
  const std::size_t root = path_root_length(path);
  std::vector<std::string> parts;
  if (root > 0) parts.push_back(written_with_backslashes(path.substr(0, root)));
  std::size_t at = root;
  while (at < path.size()) {
    std::size_t end = at;
    while (end < path.size() && !is_path_separator(path[end])) ++end;
    const std::string_view part = path.substr(at, end - at);
    // "C:/a/./b//c" gives "C:\", "a", "b" and "c"; ".." is kept as a component and not resolved.
    if (!part.empty() && part != ".") parts.emplace_back(part);
    at = end + 1;
  }
  return parts;
}

}  // namespace kovra::gui
