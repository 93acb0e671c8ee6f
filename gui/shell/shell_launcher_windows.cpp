// windows.h first: the system headers below depend on it.
#include "gui/shell/app_windows.hpp"
#include <shellapi.h>

#include "gui/shell/shell_helpers.hpp"

namespace kovra::gui {

namespace {

class SystemShell final : public ShellLauncher {
 public:
  void launch(const ShellLaunch& launch) override {
    const std::wstring parameters = wide(launch.parameters);
    ShellExecuteW(nullptr, L"open", wide(launch.file).c_str(),
                  parameters.empty() ? nullptr : parameters.c_str(), nullptr, SW_SHOWNORMAL);
  }
};

}  // namespace

ShellLauncher& system_shell_launcher() {
  static SystemShell shell;
  return shell;
}

}  // namespace kovra::gui
