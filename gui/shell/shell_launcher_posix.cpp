#include "gui/shell/shell_helpers.hpp"

namespace kovra::gui {

namespace {

// The Linux build has no window and no shell to hand things to.
class NoShell final : public ShellLauncher {
 public:
  void launch(const ShellLaunch&) override {}
};

}  // namespace

ShellLauncher& system_shell_launcher() {
  static NoShell shell;
  return shell;
}

}  // namespace kovra::gui
