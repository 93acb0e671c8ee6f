/*
 * Checks how a path or web address becomes a launch request, without starting a program. A
 * recording launcher keeps what it is handed, so a test can compare program and parameters or see
 * that nothing was launched.
 */
#include "gui/shell/shell_helpers.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/base/text.hpp"

namespace kovra::gui {
namespace {

class RecordingShell final : public ShellLauncher {
 public:
  void launch(const ShellLaunch& launch) override { launches.push_back(launch); }
  std::vector<ShellLaunch> launches;
};

TEST(ShellHelpers, ExplorerOpensFoldersAndSelectsEverythingElse) {
  const std::filesystem::path windows = "C:/Windows";
  const std::string explorer = path_to_utf8(windows / "explorer.exe");
  // The folder passed in is System32, but explorer.exe is expected in its parent, so
  // "C:/Windows/System32" gives "C:/Windows/explorer.exe".
  EXPECT_EQ(explorer_launch("D:/case", true, windows / "System32"),
            (ShellLaunch{explorer, "\"D:/case\""}));
  EXPECT_EQ(explorer_launch("D:/case/a b.kvip", false, windows / "System32"),
            (ShellLaunch{explorer, "/select,\"D:/case/a b.kvip\""}));
  // Without a system folder, or with a relative one, there is no full path to Explorer and so no
  // launch.
  EXPECT_FALSE(explorer_launch("D:/case", true, std::nullopt));
  EXPECT_FALSE(explorer_launch("D:/case", true, std::filesystem::path("System32")));
}

TEST(ShellHelpers, OnlySecureAddressesAreOpened) {
  struct Case {
    const char* address;
    bool opened;
  };
  // The scheme is compared as typed: upper case and a leading space are both refused.
  for (const Case& c : {Case{"https://kovra.example/zmiany/", true}, Case{"http://kovra.example/", false},
                        Case{"HTTPS://kovra.example/", false}, Case{"file:///C:/x", false},
                        Case{" https://kovra.example/", false}, Case{"", false}}) {
    RecordingShell shell;
    EXPECT_EQ(open_https_url(shell, c.address), c.opened) << c.address;
    EXPECT_EQ(shell.launches.size(), c.opened ? 1u : 0u) << c.address;
  }
}

TEST(ShellHelpers, OpenPathHandsThePathItself) {
  RecordingShell shell;
  shell_open_path(shell, "D:/case/report.pdf");
  EXPECT_EQ(shell.launches, (std::vector<ShellLaunch>{{"D:/case/report.pdf", ""}}));
}

}  // namespace
}  // namespace kovra::gui
