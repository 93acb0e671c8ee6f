#include "cli/command_line.hpp"

#include <gtest/gtest.h>

namespace kovra {
namespace {

using Args = std::vector<std::string>;

struct SplitCase {
  const char* line;
  Args expected;
};

TEST(CliCommandLineTest, SplitsLikeTheMicrosoftCRuntime) {
  const SplitCase cases[] = {
      {"prog", {"prog"}},
      {"prog a b\t\tc  ", {"prog", "a", "b", "c"}},
      {R"(prog "a b" c)", {"prog", "a b", "c"}},
      {R"(prog a"b c"d)", {"prog", "ab cd"}},
      // Backslashes are literal unless a quote follows them.
      {R"(prog a\\b c\)", {"prog", R"(a\\b)", R"(c\)"}},
      // An odd run before a quote: half the backslashes and a literal quote.
      {R"(prog a\"b)", {"prog", R"(a"b)"}},
      {R"(prog a\\\"b)", {"prog", R"(a\"b)"}},
      // An even run: half the backslashes, and the quote toggles quoting.
      {R"(prog a\\"b c")", {"prog", R"(a\b c)"}},
      {R"(prog "a\\" b)", {"prog", R"(a\)", "b"}},
      // A quoted folder ending in a backslash swallows its closing quote.
      {R"(prog "C:\dane\" -o x)", {"prog", R"(C:\dane" -o x)"}},
      // Two quotes inside quotes give one quote and quoting goes on.
      {R"(prog "a""b c")", {"prog", R"(a"b c)"}},
      {R"(prog "a"""b)", {"prog", R"(a"b)"}},
      {R"(prog "" x "")", {"prog", "", "x", ""}},
      {R"(prog "unterminated arg)", {"prog", "unterminated arg"}},
      // The program name: quotes toggle, backslashes are plain, blanks after it are skipped.
      {R"("C:\Program Files\kovra-cli.exe"   pack)", {R"(C:\Program Files\kovra-cli.exe)", "pack"}},
      {R"("C:\x\"y z)", {R"(C:\x\y)", "z"}},
      {"", {}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(split_command_line(std::string_view(c.line)), c.expected) << c.line;
  }
}

TEST(CliCommandLineTest, WideLinesSplitTheSameWay) {
  const std::vector<std::wstring> expected = {L"kovra-cli", L"pack", L"\u017c\u00f3\u0142w \"x\"", L"-o", L"a\\"};
  EXPECT_EQ(split_command_line(std::wstring_view(L"kovra-cli pack \"\u017c\u00f3\u0142w \\\"x\\\"\" -o a\\")),
            expected);
}

TEST(CliCommandLineTest, ProcessArgumentsKeepTheProgramNameFirst) {
  const std::vector<OsString> args = process_arguments(0, nullptr);
  // Natively argv is taken as given (here: none); Windows reads its own command line.
  if (!args.empty()) {
    EXPECT_FALSE(args.front().empty());
  }
}

}  // namespace
}  // namespace kovra
