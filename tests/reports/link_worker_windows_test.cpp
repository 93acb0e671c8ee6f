// The link worker role of the real kovra.exe: the request on its standard input, the answer on
// its standard output, and its exit codes for a missing path and a refused request.
#include <gtest/gtest.h>

#include "core/reports/link_worker.hpp"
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

// The launcher against the real program: the report of a document, and the worker's refusal of
// a kind it does not analyse passed on as the worker's own message.
TEST(LinkWorkerWindowsTest, LauncherReadsTheRealWorkersAnswers) {
  testing::ScratchDir scratch;
  const std::filesystem::path program = std::filesystem::path(KOVRA_GUI_PATH).make_preferred();
  const auto document = scratch.path() / "strona z linkiem.html";
  testing::write_whole_file(document, "<a href=\"https://example.org/?a=1&amp;b=2\">x</a>");
  const CancelFlag never{0};
  const auto report = run_link_worker_program(program, document, never, nullptr, 30);
  ASSERT_TRUE(report) << report.error().message();
  ASSERT_EQ(report->links.size(), 1u);
  EXPECT_EQ(report->links[0].target, "https://example.org/?a=1&b=2");

  const auto other = scratch.path() / "obraz.png";
  testing::write_whole_file(other, "PNG");
  const auto refused = run_link_worker_program(program, other, never, nullptr, 30);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidInput);
}

}  // namespace
}  // namespace kovra
