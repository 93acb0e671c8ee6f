// The runner's hold on its child when the process that started it dies, shown natively: a forked
// copy of this test starts the tool and dies; the tool must die with it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/formats/system_tool.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

bool process_gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string skip;
  std::string state;
  stat >> skip >> skip >> state;
  return state == "Z";
}

TEST(SystemToolPosixTest, TheToolDiesWithTheProcessThatStartedIt) {
  testing::TempTree tree("orphan");
  const auto pid_file = tree.at("tool.pid");
  const pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    // Dies once the tool has started (it writes its id first), however slow the machine is.
    std::thread([pid_file] {
      const auto started = [&] {
        std::error_code error;
        const auto size = std::filesystem::file_size(pid_file, error);
        return !error && size > 0;
      };
      for (int i = 0; i < 400 && !started(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ::_exit(0);
    }).detach();
    const CancelFlag never{0};
    (void)run_system_tar({"/bin/sh", {"-c", "echo $$ > \"$1\"; exec sleep 30", "tool", pid_file}}, never,
                         TarLimit::none());
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(starter, &status, 0), starter);
  pid_t tool = 0;
  std::ifstream(pid_file) >> tool;
  ASSERT_GT(tool, 0);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = process_gone(tool);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!gone) ::kill(tool, SIGKILL);
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace kovra
