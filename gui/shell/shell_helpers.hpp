// Hand-offs to the shell: show a path in Explorer, open a file with its program, open a web
// address. What is started is decided here; the start itself goes through a ShellLauncher, the
// seam that the window passes the system's launcher (ShellExecute "open", shown normally) and
// the tests a recorder.
//
//   ShellLauncher& shell = system_shell_launcher();
//   open_https_url(shell, "https://example.org/");
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kovra::gui {

// One ShellExecute "open" call; paths and parameters are UTF-8.
struct ShellLaunch {
  std::string file;
  std::string parameters;
  friend bool operator==(const ShellLaunch&, const ShellLaunch&) = default;
};

class ShellLauncher {
 public:
  virtual ~ShellLauncher() = default;
  // Failures are not reported: a hand-off that does not happen shows nothing.
  virtual void launch(const ShellLaunch& launch) = 0;
};

// The launcher of the real shell (Windows only; the native build's opens nothing).
ShellLauncher& system_shell_launcher();

// Explorer from the Windows folder (the parent of the system folder): a folder is opened itself,
// anything else is shown selected in its folder. None when the Windows folder is unknown.
std::optional<ShellLaunch> explorer_launch(const std::filesystem::path& path, bool is_folder,
                                           const std::optional<std::filesystem::path>& system_folder);

void show_in_explorer(ShellLauncher& shell, const std::filesystem::path& path);
void shell_open_path(ShellLauncher& shell, const std::filesystem::path& path);
// Only secure web addresses are opened; anything else is ignored without a message.
bool open_https_url(ShellLauncher& shell, std::string_view address);

}  // namespace kovra::gui
