// The link worker role of the real kovra.exe: the request on its standard input, the answer on
// its standard output, and its exit codes for a missing path and a refused request.
#include <gtest/gtest.h>

#include "tests/support/cli_run.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

// The worker for the document, or without a path when it is empty.
testing::CliRun run_worker(const std::filesystem::path& dir, const std::filesystem::path& document,
                           std::string_view input) {
  const std::filesystem::path program = std::filesystem::path(KOVRA_GUI_PATH).make_preferred();
  std::string args = "--inspect-links-worker";
  if (!document.empty()) {
    args += ' ';  // appended: g++ 12 warns falsely about " " + text at -O3
    args += testing::quoted(document);
  }
  return testing::run_program(dir, testing::quoted(program), args, input);
}

TEST(LinkWorkerWindowsTest, ProgramAnswersOnItsStandardOutput) {
  testing::ScratchDir scratch;
  const auto document = scratch.path() / "list z linkiem.txt";
  testing::write_whole_file(document, "Zobacz https://example.org/a. i \\\\srv\\share\\x");
  const auto answered = run_worker(scratch.path(), document, "\x01");
  EXPECT_EQ(answered.exit_code, 0);
  EXPECT_EQ(answered.out, R"({"Ok":{"links":[{"target":"https://example.org/a","source":"Tekst"},)"
                          R"({"target":"\\\\srv\\share\\x","source":"Tekst"}],"notes":[]}})");

  const auto refused = run_worker(scratch.path(), document, std::string_view("\x00", 1));
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(run_worker(scratch.path(), {}, "\x01").exit_code, 2);
}

}  // namespace
}  // namespace kovra
