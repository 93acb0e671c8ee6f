/*
 * Tests the self-extracting program at two levels. The StubWindowTest cases give plain values to
 * the functions that lay out the window, check what was typed and word the outcome, and compare
 * the exact Polish texts. The StubJobTest cases go the whole way: run_pack_job joins a made-up
 * stub and a small folder into one program, read_stub_archive tells what it needs, and
 * run_stub_job unpacks it from own_path into the chosen folder. Everything on disk lives in a
 * temporary tree.
 */
#include "sfx/stub.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "core/jobs/pack.hpp"
#include "tests/support/identity_fixtures.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;

// The reference points into `controls`, so the vector must outlive it. A missing id fails the test
// but still gives an empty control, static so that the caller can read its fields.
const StubControl& control(const std::vector<StubControl>& controls, int id) {
  for (const StubControl& c : controls) {
    if (c.id == id) return c;
  }
  static const StubControl none;
  ADD_FAILURE() << "no control " << id;
  return none;
}

TEST(StubWindowTest, RowsAppearOnlyForWhatTheArchiveNeeds) {
  struct Case {
    StubArchive archive;
    int height;
    int status_y;
    std::size_t controls;
  };
  // Each flag adds its own row: the first moves the status line by 56 (102 to 158) and brings two
  // controls, the second 56 and three, the third 24 and one. The height follows the status line,
  // with 142 left below it, or 148 when there are no rows.
  const Case cases[] = {
      {{false, false, false, "bez szyfrowania"}, 250, 102, 7},
      {{true, false, false, "AES-256-GCM"}, 300, 158, 9},
      {{true, true, false, "AES-256-GCM"}, 356, 214, 12},
      {{true, true, true, "AES-256-GCM"}, 380, 238, 13},
  };
  const fs::path own = fs::path("C:") / "Pobrane" / "dokumenty.exe";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    EXPECT_EQ(stub_window_height(c.archive), c.height);
    const auto controls = stub_controls(c.archive, own);
    EXPECT_EQ(controls.size(), c.controls);
    EXPECT_EQ(control(controls, kStubStatus).y, c.status_y);
    EXPECT_EQ(control(controls, kStubExtractButton).y, c.status_y + 32);
    EXPECT_EQ(control(controls, kStubCancelButton).y, c.status_y + 32);
    // The heading must be the first control and the default button the last, since they are found
    // here by position and not by id.
    EXPECT_EQ(controls.front().text, "Archiwum: dokumenty.exe  \u00B7  " + c.archive.suite_text);
    EXPECT_EQ(control(controls, kStubFolderEdit).text, path_to_utf8(own.parent_path() / "dokumenty"));
    EXPECT_EQ(controls.back().kind, StubControlKind::DefaultButton);
  }
}

TEST(StubWindowTest, StemOfTheProgramName) {
  // Only the last extension goes. A name that is just ".exe" has no extension by the rules of
  // std::filesystem and stays whole, and an empty name falls back to "archiwum".
  const std::pair<std::string_view, std::string_view> names[] = {
      {"dokumenty.exe", "dokumenty"}, {"a.b.exe", "a.b"}, {".exe", ".exe"}, {"bez", "bez"}, {"", "archiwum"},
  };
  for (const auto& [name, stem] : names) EXPECT_EQ(stub_stem(path_from_utf8(name)), stem) << name;
  // Without a parent folder there is no place to suggest, so the result is empty rather than a
  // relative "dokumenty".
  EXPECT_EQ(default_target_folder("dokumenty.exe"), "");
}

TEST(StubWindowTest, InputIsCheckedInTheWindowsOrder) {
  const testing::TempTree tree("stub");
  const std::string key = path_to_utf8(tree.file("klucz.bin", "k"));
  const std::string folder = path_to_utf8(tree.root());
  const StubArchive everything{true, true, false, "AES-256-GCM"};
  const StubArchive nothing{false, false, false, "bez szyfrowania"};
  struct Case {
    StubInput input;
    const StubArchive* archive;
    std::optional<std::string> warning;
  };
  // The second field is true when no password was typed. A key path must name a file: an existing
  // folder counts as not found, and blanks around the path are ignored. The last row lacks both
  // password and key file, yet passes because its archive needs neither.
  const Case cases[] = {
      {{"  \u3000 ", false, key}, &everything, "Podaj folder docelowy."},
      {{"C:\\x", true, key}, &everything, "Wpisz hasło otrzymane od nadawcy."},
      {{"C:\\x", false, "  "}, &everything, "Wskaż plik-klucz otrzymany od nadawcy."},
      {{"C:\\x", false, folder}, &everything, "Nie znaleziono wskazanego pliku-klucza."},
      {{"C:\\x", false, key + ".brak"}, &everything, "Nie znaleziono wskazanego pliku-klucza."},
      {{"C:\\x", false, " " + key + " "}, &everything, std::nullopt},
      {{"C:\\x", true, ""}, &nothing, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(check_stub_input(c.input, *c.archive), c.warning) << c.input.folder;
}

TEST(StubWindowTest, OutcomeTexts) {
  EXPECT_EQ(stub_failure_text(CoreError::wrong_password()), "Nieprawidłowe hasło. Poproś nadawcę o nie ponownie.");
  EXPECT_EQ(stub_failure_text(CoreError::factor_required("plik-klucz")),
            "To archiwum wymaga pliku-klucza albo klucza FIDO2 - otwórz je programem Kovra.");
  const CoreError tampered = CoreError::tampered("manifest");
  // The fixed warning comes first and the detail after a blank line, so first_line can show the
  // warning alone.
  EXPECT_EQ(stub_failure_text(tampered), "Wykryto zmianę treści - nie otwieraj tych plików.\n\n" + tampered.message());
  EXPECT_EQ(first_line(stub_failure_text(tampered)), "Wykryto zmianę treści - nie otwieraj tych plików.");
  // The cut falls before the carriage return, so none is left at the end of the line.
  EXPECT_EQ(first_line("a\r\nb"), "a");
  EXPECT_EQ(first_line("jedna"), "jedna");

  ExtractReport report;
  // The integrity sentence needs the counts to agree: 3 files and 3 verified.
  report.files = 3;
  report.verified = 3;
  EXPECT_EQ(stub_summary(report, "C:\\Dane\\x"),
            "Rozpakowano 3 plików do:\nC:\\Dane\\x\n\nIntegralność potwierdzona: SHA-256 zgodne dla 3 plików.");
  report.motw_applied = 3;
  report.unsafe_paths = {"../x"};
  EXPECT_EQ(stub_summary(report, "D"),
            "Rozpakowano 3 plików do:\nD\n\nUWAGA: sumy kontrolne części plików się nie zgadzają - nie ufaj tym "
            "plikom.\nPliki oznaczono jako pochodzące z internetu (Mark-of-the-Web).");
}

// A program made by the pack job from a stand-in stub.
class StubJobTest : public ::testing::Test {
 protected:
  // Packs a folder of two files, encrypted only when a password is given. The sources and stub.exe
  // stay in the tree, where a test can use them afterwards.
  fs::path make_program(std::optional<std::string_view> password) {
    tree_.file("zrodlo/raport.pdf", "%PDF raport");
    tree_.file("zrodlo/dane/a.txt", "dane");
    PackOptions options;
    options.kdf = testing::kTestArgon2;
    // Filler bytes of 3,002 in all; the tests read this program as a file and do not start it.
    options.sfx_stub = tree_.file("stub.exe", "MZ" + std::string(3'000, '\x90'));
    if (password) options.password = testing::test_password(*password);
    const fs::path program = tree_.at("paczka.exe");
    // A flag of its own, so the fixture's cancel_ has no effect on the packing.
    CancelFlag cancel{0};
    auto packed = run_pack_job({tree_.at("zrodlo")}, program, options, {}, cancel);
    // The message after << is evaluated only when the check fails, so error() is not called on a
    // success.
    EXPECT_TRUE(packed) << packed.error().message();
    return program;
  }

  testing::TempTree tree_{"stub-job"};
  CancelFlag cancel_{0};
};

TEST_F(StubJobTest, ExtractsTwiceWithoutTouchingTheFirstCopy) {
  const fs::path program = make_program(std::nullopt);
  auto archive = read_stub_archive(program);
  ASSERT_TRUE(archive) << archive.error().message();
  EXPECT_FALSE(archive->needs_password);
  EXPECT_EQ(archive->suite_text, "bez szyfrowania");
  StubJob job;
  job.own_path = program;
  job.folder = path_to_utf8(tree_.at("wynik"));
  // The second run finds the files of the first in the same folder. It must report the same
  // summary and put its copies beside them as "raport (2).pdf", with the number before the
  // extension, while the folders themselves are reused.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto summary = run_stub_job(job, cancel_);
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_EQ(*summary, "Rozpakowano 2 plików do:\n" + job.folder +
                            "\n\nIntegralność potwierdzona: SHA-256 zgodne dla 2 plików.");
  }
  EXPECT_EQ(testing::contents(tree_.at("wynik/zrodlo/raport.pdf")), "%PDF raport");
  EXPECT_EQ(testing::contents(tree_.at("wynik/zrodlo/raport (2).pdf")), "%PDF raport");
  EXPECT_EQ(testing::contents(tree_.at("wynik/zrodlo/dane/a (2).txt")), "dane");
}

TEST_F(StubJobTest, WrongPasswordAndABareStub) {
  const fs::path program = make_program("dobre-haslo");
  auto archive = read_stub_archive(program);
  ASSERT_TRUE(archive);
  EXPECT_TRUE(archive->needs_password);
  StubJob job;
  job.own_path = program;
  job.folder = path_to_utf8(tree_.at("wynik"));
  job.password = testing::test_password("zle-haslo");
  auto refused = run_stub_job(job, cancel_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(stub_failure_text(refused.error()), "Nieprawidłowe hasło. Poproś nadawcę o nie ponownie.");
  // The password is refused before anything is written, so not even the target folder appears.
  EXPECT_FALSE(fs::exists(tree_.at("wynik")));

  // make_program left the stub here with no archive joined to it, so there is nothing to read.
  EXPECT_FALSE(read_stub_archive(tree_.at("stub.exe")));
}

TEST_F(StubJobTest, ACancelBeforeTheExtractionCreatesNothing) {
  StubJob job;
  job.own_path = make_program("dobre-haslo");
  job.folder = path_to_utf8(tree_.at("wynik"));
  // The right password, so that the cancel is the only reason to stop.
  job.password = testing::test_password("dobre-haslo");
  // Set before the job starts; the job has to notice it before creating the target folder.
  cancel_.store(1);
  auto cancelled = run_stub_job(job, cancel_);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind(), ErrorKind::Cancelled);
  EXPECT_FALSE(fs::exists(tree_.at("wynik")));
}

}  // namespace
}  // namespace kovra
