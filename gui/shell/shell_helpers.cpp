/*
 * Builds launch requests from paths and addresses and passes them to the ShellLauncher it is
 * given. For Explorer the program path is derived from the system folder, and without that folder
 * nothing is launched.
 */
#include "gui/shell/shell_helpers.hpp"

#include <system_error>

#include "core/base/text.hpp"
#include "core/system/win.hpp"

namespace kovra::gui {

namespace {

// Appended piece by piece: g++ 12 at -O3 warns falsely about overlap for "\"" + text + "\"".
std::string quoted(std::string_view prefix, const std::filesystem::path& path) {
  // The prefix stays outside the quotes, as in /select,"C:\a b\c.txt", so spaces in the path do
  // not split it.
  std::string text(prefix);
  text.push_back('"');
  text.append(path_to_utf8(path));
  text.push_back('"');
  return text;
}

std::optional<std::filesystem::path> known_system_folder() {
  auto folder = system_directory();
  if (!folder) return std::nullopt;
  return *folder;
}

}  // namespace

std::optional<ShellLaunch> explorer_launch(const std::filesystem::path& path, bool is_folder,
                                           const std::optional<std::filesystem::path>& system_folder) {
  if (!system_folder || !system_folder->has_parent_path()) return std::nullopt;
  const std::filesystem::path windows = system_folder->parent_path();
  // A root is its own parent, so this turns away a system folder that has no real folder above it;
  // C:\Windows\System32 passes and gives C:\Windows\explorer.exe.
  if (windows.empty() || windows == *system_folder) return std::nullopt;
  const std::string parameters = quoted(is_folder ? "" : "/select,", path);
  return ShellLaunch{path_to_utf8(windows / "explorer.exe"), parameters};
}

void show_in_explorer(ShellLauncher& shell, const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overload does not throw; a path that cannot be examined counts as no folder and
  // is shown selected.
  const bool folder = std::filesystem::is_directory(path, error);
  if (auto launch = explorer_launch(path, folder && !error, known_system_folder())) {
    shell.launch(*launch);
  }
}

void shell_open_path(ShellLauncher& shell, const std::filesystem::path& path) {
  shell.launch({path_to_utf8(path), {}});
}

bool open_https_url(ShellLauncher& shell, std::string_view address) {
  // The match is case-sensitive, and true means handed over, not that a browser opened.
  if (!address.starts_with("https://")) return false;
  shell.launch({std::string(address), {}});
  return true;
}

}  // namespace kovra::gui
