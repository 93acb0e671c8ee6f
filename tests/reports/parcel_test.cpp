// The parcel routine end to end: the folder it lays out for each channel with and without a
// password, the archive inside read back by the same opening and test the program uses, the
// digests against the files' own, the refusals before anything is written, a parcel folder
// that already exists, an output folder nobody may write to, a damaged archive, and cancelling
// at every stage, which must leave no folder behind.
#include "core/reports/parcel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/jobs/listing.hpp"
#include "core/reports/parcel_report.hpp"
#include "core/system/win.hpp"
#include "tests/support/identity_fixtures.hpp"
#include "tests/support/machine_policy_lock.hpp"
#include "tests/support/report_fonts.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using testing::contents;
using testing::TempTree;
using testing::tree_of;

// Runs the parcel routine on a small source tree and compares what lands on disk with what the
// returned outcome claims. The fixture builds the sources and an empty output folder; request()
// describes a valid parcel, prepare() runs it with a recorder, and parcel_folder() works out the
// name the result should have. Failure tests start from that same valid request, change something
// in it or around it, and then look at the output folder as well as the error. The output folder
// has to start empty, because an empty listing is the proof that nothing was left behind.
constexpr std::string_view kPassword = "tajne hasło 123";

std::string sha256_hex(std::string_view bytes) { return hex_lower(bytes_text(sha256(testing::bytes_of(bytes)))); }

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The archive opened and tested without writing, as verify does; the files it holds.
Result<std::uint64_t> verified_files(const fs::path& first_file, std::optional<std::string_view> password) {
  OpenSecrets secrets;
  if (password) secrets.password = testing::test_password(*password);
  const auto listed = list_archive_entries(first_file, secrets);
  if (!listed) return fail(listed.error());
  CancelFlag cancel{0};
  const auto tested = extract_any_archive(*listed, std::nullopt, {}, ignore_progress(), cancel);
  if (!tested) return fail(tested.error());
  // Mismatched files arrive in a successful result, not as an error, so the list has to be checked
  // separately or a damaged archive would pass as verified.
  if (!tested->mismatched.empty()) return fail(CoreError::tampered("mismatched"));
  return tested->files;
}

class ParcelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two files under dane and notatka.txt beside it give the count of 3 that the outcome and the
    // archive are checked against; folders are not counted.
    tree_.file("dane/akta.txt", "Akta sprawy nr 12\n");
    tree_.file("dane/podfolder/zdjęcie.bin", std::string(70'000, 'z'));
    tree_.file("notatka.txt", "notatka");
    tree_.folder("wynik");
  }

  ParcelRequest request(ParcelChannel channel, bool password) const {
    ParcelRequest made;
    made.sources = {tree_.at("dane"), tree_.at("notatka.txt")};
    made.output_folder = tree_.at("wynik");
    // The blanks around the name are deliberate: the expected folder and archive names have none,
    // so the routine must trim them while keeping the inner spaces and Polish letters.
    made.name = " Sprawa Łódź 12 ";
    made.channel = channel;
    // Without a password the field stays unset. That differs from an empty password, which is
    // refused.
    if (password) made.password = testing::test_password(kPassword);
    made.kdf = testing::kTestArgon2;
    made.threads = 2;
    return made;
  }

  Result<ParcelOutcome> prepare(const ParcelRequest& made) {
    CancelFlag cancel{0};
    return prepare_parcel(made, recorder_.callback(), cancel);
  }

  fs::path parcel_folder(std::string_view suffix = "") const {
    // The expected name is built from the trimmed parcel name and the current date, read again at
    // every call. The suffix stands for the number added when a name is taken, such as " (2)".
    return tree_.at("wynik") / path_from_utf8("DoWysylki_Sprawa Łódź 12_" + today_date() + std::string(suffix));
  }

  // Members are built in this order and destroyed in reverse, so the source tree outlives the
  // lock, the fonts and the recorder.
  TempTree tree_{"parcel"};
  testing::MachinePolicyLock policy_lock_{testing::MachinePolicyLock::Side::shared};
  testing::ProgramFontFolder fonts_;
  ProgressRecorder recorder_;
};

TEST_F(ParcelTest, EachChannelWithAndWithoutPassword) {
  // The expected layout is the same for every row; only the encryption label, the password needed
  // to open the archive and step 4 of the instruction depend on the password.
  const struct {
    ParcelChannel channel;
    bool password;
  } cases[] = {
      {ParcelChannel::mail, true}, {ParcelChannel::cloud, false}, {ParcelChannel::media, true}, {ParcelChannel::mail, false},
  };
  for (const auto& c : cases) {
    // Doubling the channel keeps the last bit for the password, so an odd number in a failure
    // message means the case had one.
    SCOPED_TRACE(static_cast<int>(c.channel) * 2 + (c.password ? 1 : 0));
    const auto outcome = prepare(request(c.channel, c.password));
    ASSERT_TRUE(outcome) << outcome.error().message();
    const fs::path folder = parcel_folder();
    EXPECT_EQ(outcome->folder, folder);
    // The exact listing also proves that no temporary file remains. The report sits in
    // zostaje_u_nadawcy, apart from the files meant for the recipient.
    EXPECT_EQ(tree_of(folder), (std::vector<std::string>{"do_wyslania/", "do_wyslania/INSTRUKCJA_DLA_ODBIORCY.txt",
                                                          "do_wyslania/Sprawa Łódź 12.kvip", "zostaje_u_nadawcy/",
                                                          "zostaje_u_nadawcy/RAPORT_PRZESYLKI.pdf"}));
    const fs::path archive = folder / "do_wyslania" / path_from_utf8("Sprawa Łódź 12.kvip");
    // Order matters here: the archive comes first and the instruction last, which is why the
    // instruction is read below through to_send.back().
    EXPECT_EQ(outcome->to_send, (std::vector<fs::path>{archive, folder / "do_wyslania" / "INSTRUKCJA_DLA_ODBIORCY.txt"}));
    EXPECT_EQ(outcome->receipt, folder / "zostaje_u_nadawcy" / "RAPORT_PRZESYLKI.pdf");

    const auto files = verified_files(archive, c.password ? std::optional(kPassword) : std::nullopt);
    ASSERT_TRUE(files) << files.error().message();
    EXPECT_EQ(*files, 3U);
    EXPECT_EQ(outcome->files, 3U);
    const std::string bytes = contents(archive);
    // The archive is a single file, so the digest of its only part, the digest of the whole
    // archive and the digest computed here from the bytes on disk must agree.
    ASSERT_EQ(outcome->parts.size(), 1U);
    EXPECT_EQ(outcome->parts[0].sha256, sha256_hex(bytes));
    EXPECT_EQ(outcome->parts[0].size, bytes.size());
    EXPECT_EQ(outcome->archive_sha256, sha256_hex(bytes));
    EXPECT_EQ(outcome->bytes_out, bytes.size());
    EXPECT_EQ(outcome->short_sum, short_digest_text(outcome->archive_sha256));
    EXPECT_EQ(outcome->archive_id.size(), 32U);
    EXPECT_EQ(outcome->encryption, c.password ? "AES-256-GCM" : "brak");
    if (!c.password) {
      const auto without = verified_files(archive, std::nullopt);
      EXPECT_TRUE(without);
    } else {
      // A wrong password has to be reported as such, not as a damaged archive.
      const auto wrong = verified_files(archive, "inne hasło");
      ASSERT_FALSE(wrong);
      EXPECT_EQ(wrong.error().kind(), ErrorKind::WrongPassword);
    }

    const std::string instruction = contents(outcome->to_send.back());
    // The text opens with a UTF-8 byte order mark. The last hex escape ends before "P" because
    // that letter is not a hex digit.
    EXPECT_TRUE(instruction.starts_with("\xEF\xBB\xBFPrzesyłka zaszyfrowana programem Kovra\r\n"));
    // Every "\r\n" contains one "\n", so the two counts are equal only when no line ends with a
    // bare "\n".
    EXPECT_EQ(occurrences(instruction, "\n"), occurrences(instruction, "\r\n"));
    for (const std::string_view line : {"Nazwa przesyłki: Sprawa Łódź 12\r\n", "Pliki przesyłki: Sprawa Łódź 12.kvip\r\n",
                                        "3. Kliknij dwukrotnie plik Sprawa Łódź 12.kvip.\r\n"}) {
      EXPECT_NE(instruction.find(line), std::string::npos) << line;
    }
    const std::string_view password_step = c.password ? "4. Wpisz hasło otrzymane od nadawcy.\r\n" : "4. Hasło nie jest potrzebne.\r\n";
    EXPECT_NE(instruction.find(password_step), std::string::npos);
    // The instruction travels with the archive, so it must not contain the password.
    EXPECT_EQ(instruction.find(kPassword), std::string::npos);
    EXPECT_TRUE(contents(outcome->receipt).starts_with("%PDF-1.7"));

    const auto phases = recorder_.phases();
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.back(), ProgressPhase::Documents);
    const auto verifying = std::find(phases.begin(), phases.end(), ProgressPhase::Verifying);
    // The search starts at the first Verifying entry, so hashing has to come after the check of
    // the archive. If Verifying were absent, the range would be empty and the expectation would
    // fail too.
    EXPECT_NE(std::find(verifying, phases.end(), ProgressPhase::Hashing), phases.end());
    // Each case uses the same name and date. Without this removal the next parcel would go to a
    // folder ending in " (2)" and the expected paths would no longer match.
    fs::remove_all(folder);
  }
}

TEST_F(ParcelTest, RefusedBeforeAnythingIsWritten) {
  tree_.file("plik.txt", "x");
  // The link leads to a folder that exists and would be accepted under its own name, so the
  // refusal can only come from its being a link.
  if (!running_on_windows()) fs::create_directory_symlink(tree_.at("wynik"), tree_.at("łącze"));
  const struct {
    std::string_view label;
    // A plain function pointer accepts only lambdas without captures, so the tree is passed as an
    // argument instead of being reached through the fixture.
    void (*change)(ParcelRequest&, const TempTree&);
    std::string message;
  } cases[] = {
      {"name", [](ParcelRequest& r, const TempTree&) { r.name = "a.b"; },
       "Nazwa przesyłki może zawierać tylko litery, cyfry, spację, '-' i '_'."},
      {"reserved name", [](ParcelRequest& r, const TempTree&) { r.name = "nul"; },
       "Ta nazwa jest zarezerwowana w Windows (np. CON, NUL). Wybierz inną."},
      {"no sources", [](ParcelRequest& r, const TempTree&) { r.sources.clear(); }, "Dodaj pliki albo foldery do wysłania."},
      {"empty password", [](ParcelRequest& r, const TempTree&) { r.password = SecretBuffer{}; }, "Hasło nie może być puste."},
      {"missing folder", [](ParcelRequest& r, const TempTree& t) { r.output_folder = t.at("brak"); },
       "Folder " + path_to_utf8(tree_.at("brak")) + " nie istnieje."},
      {"a file", [](ParcelRequest& r, const TempTree& t) { r.output_folder = t.at("plik.txt"); },
       "Folder " + path_to_utf8(tree_.at("plik.txt")) + " nie istnieje."},
      {"a link", [](ParcelRequest& r, const TempTree& t) { r.output_folder = t.at("łącze"); },
       "Folder " + path_to_utf8(tree_.at("łącze")) + " nie istnieje."},
  };
  for (const auto& c : cases) {
    if (c.label == "a link" && running_on_windows()) continue;
    // A fresh valid request for each row leaves the one change as the only reason for refusal.
    ParcelRequest made = request(ParcelChannel::cloud, true);
    c.change(made, tree_);
    const auto refused = prepare(made);
    ASSERT_FALSE(refused) << c.label;
    EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidInput) << c.label;
    EXPECT_EQ(refused.error().message(), c.message) << c.label;
    EXPECT_TRUE(tree_of(tree_.at("wynik")).empty()) << c.label;
  }
}

TEST_F(ParcelTest, MissingReportFontsFailBeforeAnythingIsWritten) {
  if (running_on_windows()) GTEST_SKIP() << "the Windows font folder is the system's";
  tree_.folder("pusty/fonts");
  // The font lookup is pointed at a folder whose fonts directory is empty. The override is a named
  // object so that it is still alive when prepare() runs.
  const testing::EnvironmentOverride no_fonts("XDG_DATA_HOME", tree_.at("pusty"));
  const auto refused = prepare(request(ParcelChannel::mail, true));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::Io);
  EXPECT_NE(refused.error().message().find("segoeui.ttf"), std::string::npos) << refused.error().message();
  EXPECT_TRUE(tree_of(tree_.at("wynik")).empty());
  // No progress was reported, so the fonts are loaded before packing starts and a missing font
  // costs no work.
  EXPECT_TRUE(recorder_.reports().empty());
}

TEST_F(ParcelTest, TheSameSourceTwiceIsPackedOnce) {
  ParcelRequest made = request(ParcelChannel::cloud, false);
  // Three spellings of one file: repeated as is, then reached through "..". Comparing the path
  // text alone would miss the last. On Windows a fourth differs only in letter case.
  made.sources = {tree_.at("notatka.txt"), tree_.at("notatka.txt"), tree_.at("dane") / ".." / "notatka.txt"};
  if (running_on_windows()) made.sources.push_back(tree_.at("NOTATKA.TXT"));
  const auto outcome = prepare(made);
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_EQ(outcome->files, 1U);
}

TEST_F(ParcelTest, AnExistingParcelFolderIsNeverWrittenInto) {
  // Path helpers give full paths while file() takes names relative to the tree root, hence the
  // conversion. The first name is taken by a folder and the second by a plain file; both must
  // count as taken.
  tree_.file(path_to_utf8(parcel_folder().lexically_relative(tree_.root())) + "/do_wyslania/stary.txt", "stary");
  tree_.file(path_to_utf8(parcel_folder(" (2)").lexically_relative(tree_.root())), "plik o tej nazwie");
  const auto first = prepare(request(ParcelChannel::media, false));
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->folder, parcel_folder(" (3)"));
  // The first run has just used " (3)", so the same request now moves on to " (4)".
  const auto second = prepare(request(ParcelChannel::media, false));
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->folder, parcel_folder(" (4)"));
  EXPECT_EQ(tree_of(parcel_folder()), (std::vector<std::string>{"do_wyslania/", "do_wyslania/stary.txt"}));
  EXPECT_EQ(contents(parcel_folder(" (2)")), "plik o tej nazwie");
}

TEST_F(ParcelTest, AnUnwritableOutputFolderLeavesNothing) {
  // The kernel's own folder takes no new entries, whoever asks; Windows has no such folder.
  if (running_on_windows() || !fs::is_directory("/sys")) GTEST_SKIP() << "no folder that refuses every user";
  ParcelRequest made = request(ParcelChannel::cloud, false);
  made.output_folder = "/sys";
  const auto refused = prepare(made);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::Io);
  // Built by hand because parcel_folder() always points into wynik.
  const fs::path folder = fs::path("/sys") / path_from_utf8("DoWysylki_Sprawa Łódź 12_" + today_date());
  // The error names the parcel folder that could not be created, not the output folder the user
  // chose.
  EXPECT_EQ(refused.error().io_path(), folder);
  // Only the beginning is compared, since the text after the path is the reason given for the
  // failure.
  EXPECT_TRUE(refused.error().message().starts_with("Błąd odczytu/zapisu: " + path_to_utf8(folder) + ": "))
      << refused.error().message();
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(ParcelTest, ADamagedArchiveFailsTheCheckAndIsRemoved) {
  ParcelRequest made = request(ParcelChannel::cloud, true);
  // Index 0 picks the archive's first part, here its only one, to be spoiled before the check.
  made.damage_part = 0;
  const auto failed = prepare(made);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ErrorKind::Tampered);
  EXPECT_TRUE(failed.error().detail().starts_with("przesyłka nie przeszła sprawdzenia (")) << failed.error().message();
  // An empty output folder means the whole parcel folder went, not only the damaged archive.
  EXPECT_TRUE(tree_of(tree_.at("wynik")).empty());
}

TEST_F(ParcelTest, CancellingAtEveryStageRemovesTheFolder) {
  for (const ProgressPhase phase : {ProgressPhase::Packing, ProgressPhase::Verifying, ProgressPhase::Hashing}) {
    SCOPED_TRACE(progress_phase_name(phase));
    CancelFlag cancel{0};
    bool folder_seen = false;
    const auto cancel_at = [&](const Progress& progress) {
      // Reports from other phases are ignored, so the run continues until it reaches the stage
      // under test.
      if (progress.phase != phase) return;
      // The callback may fire several times in a phase; the "or" keeps an earlier sighting once
      // the folder has been seen.
      folder_seen = folder_seen || fs::exists(parcel_folder() / "do_wyslania");
      cancel = 1;
    };
    // Called directly because prepare() owns its flag, and the callback has to set the very flag
    // that the routine watches.
    const auto cancelled = prepare_parcel(request(ParcelChannel::mail, true), cancel_at, cancel);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind(), ErrorKind::Cancelled);
    // Shows that the phase was reached and the folder existed at that moment. Without it, a run
    // that never created anything would satisfy the empty listing below.
    EXPECT_TRUE(folder_seen);
    EXPECT_TRUE(tree_of(tree_.at("wynik")).empty());
  }
}

}  // namespace
}  // namespace kovra
