// kovra-cli pdf-lock: the copy's default name and its counter, -o and --overwrite, the
// password checks before anything is read, and the text and JSON results.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/pdf/pdf_reader.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/pdf_hostile.hpp"
#include "tests/support/pdf_samples.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

using testing::quoted;
using testing::read_whole_file;
using testing::run_cli;

// The line feed ends the line on standard input and is not part of the password, so opening the
// copy uses one byte less.
constexpr std::string_view kPassword = "bardzo tajne haslo\n";

// Runs pdf-lock on a fresh sample PDF with the password piped in. Every test gets its own fixture
// object and scratch folder, so copies made by one test never shift the counter in another.
class PdfLockCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::write_whole_file(input(), testing::sample_pdf({})); }
  std::filesystem::path input() const { return scratch_.path() / "report.pdf"; }
  // The extra arguments are appended directly after --password-stdin, so they must start with a
  // space.
  testing::CliRun lock(const std::string& args, std::string_view password = kPassword) {
    return run_cli(scratch_.path(), "pdf-lock " + quoted(input()) + " --password-stdin" + args, password);
  }

  testing::ScratchDir scratch_;
};

TEST_F(PdfLockCommandTest, NamesTheCopyBesideTheInputAndCountsOn) {
  const auto first = lock("");
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const auto copy = scratch_.path() / path_from_utf8("report (hasło).pdf");
  const std::string written = read_whole_file(copy);
  EXPECT_EQ(first.out, "Zapisano kopie z haslem: " + path_to_utf8(copy) + " (1 stron, " + std::to_string(written.size()) +
                           " B). Oryginal bez zmian.\n");
  EXPECT_TRUE(PdfFile::open(written, std::as_bytes(std::span(kPassword.data(), kPassword.size() - 1))));
  EXPECT_EQ(read_whole_file(input()), testing::sample_pdf({}));

  // The first copy is still there, so the default name is taken and the counter moves on to 2.
  const auto second = lock(" --json");
  ASSERT_EQ(second.exit_code, 0) << second.err;
  const auto numbered = scratch_.path() / path_from_utf8("report (hasło 2).pdf");
  // Parsing the whole output accepts just one JSON value, so any further event line would fail the
  // test here.
  const auto event = nlohmann::json::parse(second.out);
  EXPECT_EQ(event["command"], "pdf-lock");
  EXPECT_EQ(event["event"], "result");
  EXPECT_EQ(event["ok"], true);
  EXPECT_EQ(event["output"], path_to_utf8(numbered));
  EXPECT_EQ(event["pages"], 1);
  EXPECT_EQ(event["size"], std::filesystem::file_size(numbered));
}

TEST_F(PdfLockCommandTest, RefusesBeforeWritingAnything) {
  const auto taken = scratch_.path() / "taken.pdf";
  testing::write_whole_file(taken, "x");
  struct Case {
    std::string args;
    std::string_view password;
    std::string message;
  };
  // The input is refused as output even with --overwrite, since the original must survive.
  // "krotkie" has 7 characters, one below the minimum, and the last password hides a no-break
  // space, U+00A0.
  const std::vector<Case> cases = {
      {" -o " + quoted(taken), kPassword, "Plik " + path_to_utf8(taken) + " juz istnieje."},
      {" -o " + quoted(input()) + " --overwrite", kPassword, "Zapisz zaszyfrowaną kopię pod inną nazwą niż oryginał."},
      {"", "krotkie\n", "Hasło PDF musi mieć co najmniej 8 znaków."},
      {"", "twarda\xC2\xA0spacja\n", "Hasło zawiera niewidoczne znaki"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto run = lock(c.args, c.password);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Checked after all the refusals: the existing file is untouched and no copy appeared under the
  // default name.
  EXPECT_EQ(read_whole_file(taken), "x");
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / path_from_utf8("report (hasło).pdf")));
  // The same target is accepted once --overwrite is given, so only the existing file stood in the
  // way before.
  const auto replaced = lock(" -o " + quoted(taken) + " --overwrite");
  EXPECT_EQ(replaced.exit_code, 0) << replaced.err;
  EXPECT_TRUE(read_whole_file(taken).starts_with("%PDF-1.7"));
}

// A file past the reader's memory budget is refused as beyond a limit (exit 7), not as damaged.
TEST_F(PdfLockCommandTest, RefusesAFileBeyondTheReadersMemoryAsALimit) {
  // Replaces the sample that SetUp wrote, so lock still runs on the same path.
  testing::write_whole_file(input(), testing::integer_object_stream_file(4'000'000));
  const auto run = lock("");
  EXPECT_EQ(run.exit_code, 7) << run.err;
  EXPECT_NE(run.err.find("Przerwano ze"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("MiB"), std::string::npos) << run.err;
  // The message has to speak of a limit in MiB; "uszkodzone" would call the file damaged.
  EXPECT_EQ(run.err.find("uszkodzone"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(scratch_.path() / path_from_utf8("report (hasło).pdf")));
}

}  // namespace
}  // namespace kovra
