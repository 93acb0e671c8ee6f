#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "cli/console.hpp"

namespace kovra {
namespace {

constexpr bool kWindows = std::filesystem::path::preferred_separator == '\\';

TEST(CliStartTest, CancelLines) {
  const std::pair<std::string_view, bool> lines[] = {
      {"cancel\n", true},
      {"cancel", true},
      {"  CaNcEl\t\r\n", true},
      {"CANCEL\r\n", true},
      {"\xC2\xA0" "cancel\xE3\x80\x80\n", true},  // no-break and ideographic spaces are white space
      {"cancel1\n", false},
      {"x cancel\n", false},
      {"can cel\n", false},
      {"cancelcancel\n", false},
      {"\n", false},
      {"", false},
      {"cancel\xFF\n", false},
      {"\xE2\x80\x8B" "cancel", false},  // a zero-width space is not white space
  };
  for (const auto& [line, cancels] : lines) EXPECT_EQ(is_cancel_line(line), cancels) << line;
}

TEST(CliStartTest, InterruptSetsTheFlagAndTheProcessRunsOn) {
  if (kWindows) GTEST_SKIP() << "console control events need a console";
  // Static: the handler keeps pointing at the flag after the test.
  static CancelFlag flag{0};
  install_cancel_handler(flag);
  std::raise(SIGINT);
  EXPECT_TRUE(is_cancel_set(flag));
  std::raise(SIGINT);  // a second one changes nothing
  EXPECT_TRUE(is_cancel_set(flag));
  for (const int signal_number : {SIGINT, SIGTERM}) std::signal(signal_number, SIG_DFL);
}

}  // namespace
}  // namespace kovra
