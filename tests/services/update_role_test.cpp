/*
 * Runs the installer role as a whole: it reads a signed manifest from a scripted server, downloads
 * the package, replaces the program files and leaves its outcome in a result file. The fixture
 * publishes several releases and builds the description of the installed copy, which a test can
 * alter before the run. Tests then look at the exit code, the result text, the program folder and
 * the versions recorded. Two tests at the end check the rules for stale locks and for backup names
 * directly, without a server.
 */
#include "core/services/update_role.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base/product.hpp"
#include "core/system/win.hpp"
#include "tests/support/tar_name_tree.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/support/update_fixtures.hpp"
#include "tests/support/update_transport.hpp"

namespace kovra {
namespace {

using testing::package_of;
using testing::portable_package;
using testing::ScriptedAnswer;

// The role puts "blad " in front of this text when it writes it to the result file.
constexpr std::string_view kBusy = "trwa już inna aktualizacja Kovra - spróbuj ponownie po jej zakończeniu";

// An installed copy of the running version beside a server that offers releases at several
// addresses: a newer one, the same one, a newer one without pdfium.dll and a badly signed one.
class InstallerRoleTest : public ::testing::Test {
 protected:
  // The old copy has no pdfium.dll, so an update must add a file as well as replace some. The two
  // .old files lack the dash and number of a real backup and must survive, while the one ending in
  // .old-4242 has the form of a backup and must go.
  void SetUp() override {
    for (const std::string_view name : kRequiredPackageFiles) {
      if (name != "pdfium.dll") tree_.file("program/" + std::string(name), "old " + std::string(name));
    }
    tree_.file("program/notatki.old", "the user's own");
    tree_.file("program/kovra.exe.old", "the user's own");
    tree_.file("program/tools/kovra_ref.py.old-4242", "left by an earlier update");
    offer("/m.json", "0.7.44", portable_package());
    offer("/same.json", kProgramVersion, portable_package());
    offer("/bad.json", "0.7.44", portable_package({}, "pdfium.dll"));
    guard_.transport->answers["/unsigned.json"] = transport_answer("{}");
    // This text isn't hex, so the release is refused for the format of its signature before its
    // empty manifest matters.
    guard_.transport->answers["/unsigned.json.sig"] = transport_answer("nie podpis");
  }

  static ScriptedAnswer transport_answer(const std::string& body) { return ScriptedAnswer(200, {body}); }

  // Publishes one release under three addresses: /m.json gives the manifest, /m.json.sig its
  // signature and /m.json.tar the package. The package comes first because the manifest describes
  // its bytes, and the signature last because it covers the finished manifest.
  void offer(const std::string& at, std::string_view version, const std::string& package) {
    const std::string url = "https://kovra.invalid" + at;
    guard_.transport->answers[at + ".tar"] = transport_answer(package);
    const std::string manifest = testing::signed_manifest_for(version, package_of(url + ".tar", package));
    guard_.transport->answers[at] = transport_answer(manifest);
    guard_.transport->answers[at + ".sig"] = transport_answer(testing::test_signature(manifest));
  }

  InstallerCopy copy_at(std::string_view manifest) {
    InstallerCopy copy;
    copy.program_dir = tree_.at("program");
    copy.updatable = true;
    copy.update_url = "https://kovra.invalid" + std::string(manifest);
    // The callback holds a pointer to the fixture, so the copy must not outlive the test. The
    // version arrives as a view and is stored as a string of its own.
    copy.record_version = [this](std::string_view version) { recorded_.emplace_back(version); };
    return copy;
  }

  std::string result() const { return testing::contents(tree_.at("program/" + std::string(kUpdateResultFileName))); }

  // The program folder without the result file.
  std::vector<std::pair<std::string, std::string>> program_files() const {
    // Lists names together with contents, so a changed file shows up even if its name stays. The
    // result file is dropped because each run rewrites it, also when it refuses.
    auto files = testing::tree_with_contents(tree_.at("program"));
    std::erase_if(files, [](const auto& file) { return file.first == kUpdateResultFileName; });
    return files;
  }

  testing::TempTree tree_{"installer-role"};
  testing::ScriptedTransportGuard guard_;
  testing::TestReleaseKey key_;
  std::vector<std::string> recorded_;
};

TEST_F(InstallerRoleTest, UpdateReplacesThePackageFilesAndRemovesOnlyTheirBackups) {
  // A result from an earlier run is in place, so the test also shows that the new outcome replaces
  // it.
  tree_.file("program/" + std::string(kUpdateResultFileName), "ok 0.0.1");
  EXPECT_EQ(apply_downloaded_update("0.7.44", InstallerMode::Update, copy_at("/m.json")), kInstallerSuccessExit);
  EXPECT_EQ(result(), "ok 0.7.44");
  for (const std::string_view name : kRequiredPackageFiles) {
    EXPECT_EQ(testing::contents(tree_.at("program/" + std::string(name))), "new " + std::string(name));
  }
  // Every backup of a package file is gone; the user's look-alikes stay; so do lock and staging.
  const std::vector<std::string> left = testing::tree_of(tree_.at("program"));
  // The list must match exactly and in order, so any leftover lock, staging folder or numbered
  // backup fails the test. The new pdfium.dll is in it and kovra_ref.py.old-4242 is not.
  const std::vector<std::string> expected = {std::string(kUpdateResultFileName),
                                             "SPEC.md",
                                             "kovra-cli.exe",
                                             "kovra-sfx.exe",
                                             "kovra.exe",
                                             "kovra.exe.old",
                                             "licencje/",
                                             "licencje/Biblioteki-LICENSE.txt",
                                             "licencje/PDFium-LICENSE.txt",
                                             "notatki.old",
                                             "pdfium.dll",
                                             "tools/",
                                             "tools/kovra_ref.py"};
  EXPECT_EQ(left, expected);
  EXPECT_EQ(recorded_, std::vector<std::string>{"0.7.44"});
}

// Each refusal or failure writes its text after "blad ", exits with 1 and leaves the program
// folder as it was.
TEST_F(InstallerRoleTest, RefusalsAndFailuresLeaveTheCopyAsItWas) {
  struct Case {
    const char* what;
    // Alters the copy before the run; rows that need no change leave it empty.
    std::function<void(InstallerCopy&)> prepare;
    std::optional<std::string> version;
    InstallerMode mode;
    std::string manifest;
    std::string text;
  };
  const std::string current(kProgramVersion);
  // The first three rows are refused because of the copy itself, and the others because of what
  // the server offers. A request for 0.7.45 fails when the server has 0.7.44, even though that is
  // newer than the running version. The last release is correctly signed, so it gets as far as the
  // check of its package.
  const std::vector<Case> cases = {
      {"portable copy", [](InstallerCopy& c) { c.portable = true; }, "0.7.44", InstallerMode::Update, "/m.json",
       "ta kopia jest wersją Portable"},
      {"policy off", [](InstallerCopy& c) { c.updates_off = true; }, "0.7.44", InstallerMode::Update, "/m.json",
       "zasady stanowiska wyłączają aktualizacje"},
      {"not installed here", [](InstallerCopy& c) { c.updatable = false; }, "0.7.44", InstallerMode::Update,
       "/m.json",
       "automatyczna aktualizacja działa dla instalacji w Program Files albo dla bieżącego użytkownika - pobierz "
       "instalator ze strony " +
           std::string(kProductHost)},
      {"badly signed release", {}, "0.7.44", InstallerMode::Update, "/unsigned.json",
       "Naruszona integralność archiwum: zly format podpisu aktualizacji"},
      {"another version on the server", {}, "0.7.45", InstallerMode::Update, "/m.json",
       "na serwerze jest teraz wersja 0.7.44 zamiast 0.7.45 - sprawdź aktualizacje ponownie"},
      {"nothing newer", {}, current, InstallerMode::Update, "/same.json", "brak nowszej wersji niz " + current},
      {"bad package", {}, "0.7.44", InstallerMode::Update, "/bad.json",
       "Archiwum jest uszkodzone: w paczce brak pliku pdfium.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each row, so a row is compared with the state it started from.
    const auto before = program_files();
    InstallerCopy copy = copy_at(c.manifest);
    // Calling an empty std::function throws, so rows without a change are skipped here.
    if (c.prepare) c.prepare(copy);
    EXPECT_EQ(apply_downloaded_update(c.version, c.mode, copy), kInstallerFailureExit);
    EXPECT_EQ(result(), "blad " + c.text);
    EXPECT_EQ(program_files(), before);
  }
  // The version is recorded after a successful install only, so none of the rows may have reported
  // one.
  EXPECT_TRUE(recorded_.empty());
}

TEST_F(InstallerRoleTest, FailureWhilePlacingFilesRollsBackAndReleasesTheLock) {
  std::filesystem::remove_all(tree_.at("program/licencje"));
  // A file with the folder's name keeps the licence files from being placed, so the failure comes
  // after the download and checks have passed.
  tree_.file("program/licencje", "a file in the way");
  const auto before = program_files();
  EXPECT_EQ(apply_downloaded_update("0.7.44", InstallerMode::Update, copy_at("/m.json")), kInstallerFailureExit);
  // Only the start is compared, as the rest of the text depends on the error met while placing the
  // file.
  EXPECT_TRUE(result().starts_with("blad ")) << result();
  EXPECT_EQ(program_files(), before);  // no lock, no staging folder, every old file back
}

TEST_F(InstallerRoleTest, CompletingReinstallsTheRunningVersionWithoutAVersionArgument) {
  // Complete mode accepts the running version, which Update mode refuses as not newer, and so can
  // bring back the missing pdfium.dll.
  EXPECT_EQ(apply_downloaded_update(std::nullopt, InstallerMode::Complete, copy_at("/same.json")),
            kInstallerSuccessExit);
  EXPECT_EQ(result(), "ok " + std::string(kProgramVersion));
  EXPECT_EQ(testing::contents(tree_.at("program/pdfium.dll")), "new pdfium.dll");
  // Without a version argument, Update mode takes whatever newer release the server offers instead
  // of comparing it with a requested one.
  EXPECT_EQ(apply_downloaded_update(std::nullopt, InstallerMode::Update, copy_at("/m.json")), kInstallerSuccessExit);
  EXPECT_EQ(result(), "ok 0.7.44");
}

TEST_F(InstallerRoleTest, FreshLockRefusesAndStaleLockIsReplaced) {
  // The lock was written just now, so its age is close to zero and it counts as held by another
  // run.
  const auto lock = tree_.file("program/" + std::string(kUpdateLockFileName));
  EXPECT_EQ(apply_downloaded_update("0.7.44", InstallerMode::Update, copy_at("/m.json")), kInstallerFailureExit);
  EXPECT_EQ(result(), "blad " + std::string(kBusy));
  EXPECT_TRUE(std::filesystem::exists(lock));  // another run's lock is not ours to delete
  EXPECT_EQ(testing::contents(tree_.at("program/kovra.exe")), "old kovra.exe");

  // An hour is 2400 seconds over the basic twenty minutes. At one second per 32 KiB, only a
  // package of about 75 MiB or more would keep this lock fresh, far above the small test package.
  std::filesystem::last_write_time(lock, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  EXPECT_EQ(apply_downloaded_update("0.7.44", InstallerMode::Update, copy_at("/m.json")), kInstallerSuccessExit);
  EXPECT_EQ(result(), "ok 0.7.44");
  EXPECT_FALSE(std::filesystem::exists(lock));
}

TEST(InstallerRole, LockAgeAllowsTwentyMinutesPlusASecondPer32KiB) {
  // File times count in steps of 100 nanoseconds, so one second is ten million steps.
  constexpr std::uint64_t second = 10'000'000;
  const std::uint64_t now = file_time_from_unix(1'800'000'000);
  struct Case {
    std::optional<std::uint64_t> modified;
    std::uint64_t package_size;
    bool stale;
  };
  // The limit itself still counts as fresh: 1200 seconds pass and 1201 do not. A package of 32768
  // bytes adds one second, which makes 1201 fresh. With 65535 bytes the division still gives one
  // whole second, so 1202 is stale.
  const Case cases[] = {
      {now, 0, false},
      {now - 1200 * second, 0, false},
      {now - 1201 * second, 0, true},
      {now - 1201 * second, 32768, false},
      {now - 1202 * second, 65535, true},
      {now + second, 0, true},  // written in the future
      {std::nullopt, 0, true},  // unreadable
  };
  for (const Case& c : cases) EXPECT_EQ(update_lock_is_stale(c.modified, now, c.package_size), c.stale);
}

TEST(InstallerRole, BackupsAreOnlyThoseOfPackageFiles) {
  struct Case {
    std::string_view folder;
    std::string_view name;
    bool backup;
  };
  // A backup is the name of a package file, then .old- and at least one digit with nothing after
  // it. The name must also fit its folder: kovra.exe belongs at the top and kovra_ref.py in tools,
  // so the same names swapped are left alone. This keeps the clean-up away from the user's own
  // files.
  const Case cases[] = {
      {"", "kovra.exe.old-1234", true},       {"tools", "kovra_ref.py.old-7", true},
      {"licencje", "PDFium-LICENSE.txt.old-99", true},
      {"", "kovra.exe.old", false},           {"", "kovra.exe.old-", false},
      {"", "kovra.exe.old-12x", false},       {"", "notatki.txt.old-12", false},
      {"tools", "kovra.exe.old-12", false},   {"", "kovra_ref.py.old-12", false},
      {"", "pdfium.dll.old-1", true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_update_backup(c.folder, c.name), c.backup) << c.folder << "/" << c.name;
}

}  // namespace
}  // namespace kovra
