/*
 * Runs the update code end to end against throwaway folders and scripted HTTPS answers. One group
 * of tests replaces the files of a portable copy from a package on disk, one checks a server for a
 * newer release, and one downloads a package and installs it over a target folder. The install
 * tests take a listing of the folder first and compare it after a refusal or failure, so leftovers
 * and missing files both show. The check tests share a fixture that scripts each manifest with its
 * signature and sets the test release key, which must be in place before a check can pass.
 */
#include "core/services/update_install.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/product.hpp"
#include "core/crypto/random.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/support/update_fixtures.hpp"
#include "tests/support/update_transport.hpp"

namespace kovra {
namespace {

using testing::package_of;
using testing::portable_package;
using testing::ScriptedAnswer;
using testing::ScriptedTransportGuard;
using testing::signed_manifest_for;
using testing::TempTree;
using testing::TestReleaseKey;

// A portable copy as an older release left it, with the user's data beside it.
struct PortableCopy {
  // The path below is computed from this member, and members are initialised in the order they are
  // declared, so tree has to stay above program.
  TempTree tree{"update-copy"};
  std::filesystem::path program = tree.folder("program");
  std::vector<std::string> before;

  PortableCopy() {
    tree.file("program/kovra.exe", "old kovra.exe");
    tree.file("program/kovra-cli.exe", "old kovra-cli.exe");
    tree.file("program/kovra.portable", "");
    tree.file("program/Kovra-dane/.config", "user settings");
    tree.file("program/Kovra-dane/hasla.dat", "user vault");
    // Taken last, once every file above exists. The listing holds names and not contents, so tests
    // that compare against it also read the files whose old text matters.
    before = testing::tree_of(program);
  }
};

// The same package fills both the install and the portable entry, so a test gets the package it
// wrote whichever entry the code reads. No signature is involved: the install takes a manifest
// that is already parsed.
UpdateManifest manifest_of(std::string_view version, const Package& package) {
  UpdateManifest manifest;
  manifest.product = "Kovra";
  manifest.version = std::string(version);
  manifest.install = package;
  manifest.portable = package;
  return manifest;
}

struct Downloaded {
  std::filesystem::path file;
  Package package;
};

// The package goes into download/, beside program/ and not inside it, so it never shows up in the
// listings of the program folder. The returned Package is computed from the same bytes, so hash
// and size match the file until a test alters one of them.
Downloaded write_package(const TempTree& tree, const std::string& bytes) {
  return {tree.file("download/kovra-0.7.44.tar", bytes), package_of("https://kovra.invalid/kovra-0.7.44.tar", bytes)};
}

TEST(UpdateInstall, PortableInstallReplacesProgramFilesAndKeepsUserData) {
  PortableCopy copy;
  // The extra file sits in a folder the old copy doesn't have, so the install must create nowy/ as
  // well as replace files that are already there.
  const auto [file, package] = write_package(copy.tree, portable_package({{"nowy/dodatek.txt", "extra"}}));
  const auto replaced = install_portable_update(file, manifest_of("0.7.44", package), copy.program);
  ASSERT_TRUE(replaced) << replaced.error().message();
  // The count covers the extra file too: a portable install writes what the package holds beyond
  // the required list, unlike the installer tested further down.
  EXPECT_EQ(*replaced, kRequiredPackageFiles.size() + 1);
  EXPECT_EQ(testing::contents(copy.program / "kovra.exe"), "new kovra.exe");
  // The replaced program stays beside the new one under a plain .old name after a successful
  // portable install.
  EXPECT_EQ(testing::contents(copy.program / "kovra.exe.old"), "old kovra.exe");
  EXPECT_EQ(testing::contents(copy.program / "licencje/PDFium-LICENSE.txt"), "new licencje/PDFium-LICENSE.txt");
  EXPECT_EQ(testing::contents(copy.program / "nowy/dodatek.txt"), "extra");
  EXPECT_EQ(testing::contents(copy.program / "Kovra-dane/.config"), "user settings");
  EXPECT_EQ(testing::contents(copy.program / "Kovra-dane/hasla.dat"), "user vault");
  EXPECT_EQ(testing::contents(copy.program / "kovra.portable"), "");
}

// Nothing of the copy changes when the install is refused before it starts.
TEST(UpdateInstall, RefusalsBeforeAnythingChanges) {
  PortableCopy copy;
  const std::string bytes = portable_package();
  const auto [file, package] = write_package(copy.tree, bytes);
  // The second argument names the required file to leave out of the package.
  const std::string without_pdfium = portable_package({}, "pdfium.dll");
  const auto incomplete_file = copy.tree.file("download/incomplete.tar", without_pdfium);
  // Hash and size are computed from the incomplete archive itself, so it passes the integrity
  // check and is refused for its contents.
  const auto incomplete = package_of("https://kovra.invalid/i.tar", without_pdfium);
  auto changed = package;
  // Swaps the first hash digit for one that is certain to differ: an 'a' becomes 'b' and anything
  // else becomes 'a'. The hash keeps its length and stays valid hex, so the comparison with the
  // file is what fails.
  changed.sha256[0] = changed.sha256[0] == 'a' ? 'b' : 'a';
  struct Case {
    std::filesystem::path file;
    UpdateManifest manifest;
    std::string error;
  };
  // The first row offers the running version itself, which counts as not newer. In the second,
  // 0.7.9 would sort after 0.7.44 as text, but as numbers 9 is below 44, so the row holds only if
  // version parts are compared as numbers. The last two rows carry an acceptable version and so
  // get as far as the checks of the package.
  const std::vector<Case> cases = {
      {file, manifest_of(kProgramVersion, package),
       "Aktualizacja: wersja " + std::string(kProgramVersion) + " nie jest nowsza niz " + std::string(kProgramVersion) +
           " - nie instaluje"},
      {file, manifest_of("0.7.9", package),
       "Aktualizacja: wersja 0.7.9 nie jest nowsza niz " + std::string(kProgramVersion) + " - nie instaluje"},
      {file, manifest_of("0.7.44", changed),
       "Naruszona integralność archiwum: plik aktualizacji zmienil sie po pobraniu - odrzucony"},
      {incomplete_file, manifest_of("0.7.44", incomplete), "Archiwum jest uszkodzone: w paczce brak pliku pdfium.dll"},
  };
  // The rows share one copy, so each refusal has to leave it untouched for the next row to start
  // from the same state.
  for (const auto& c : cases) {
    const auto result = install_portable_update(c.file, c.manifest, copy.program);
    ASSERT_FALSE(result) << c.manifest.version;
    EXPECT_EQ(result.error().message(), c.error);
    EXPECT_EQ(testing::tree_of(copy.program), copy.before);
    EXPECT_EQ(testing::contents(copy.program / "kovra.exe"), "old kovra.exe");
  }
}

// A file in the way of a folder of the package stops the install midway: every file replaced so
// far gets its old content back, new files go, and no backup is left behind.
TEST(UpdateInstall, FailureMidwayRollsBack) {
  PortableCopy copy;
  // This file takes the name the package needs for its licencje/ folder, so placing the files
  // under it fails once the install is under way.
  copy.tree.file("program/licencje", "a file where the package has a folder");
  copy.tree.file("program/SPEC.md", "old SPEC.md");
  // The listing made by the PortableCopy constructor lacks the two files just added, so a fresh
  // one is needed here.
  const auto before = testing::tree_of(copy.program);
  const auto [file, package] = write_package(copy.tree, portable_package());
  const auto result = install_portable_update(file, manifest_of("0.7.44", package), copy.program);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Io);
  // Equal names mean that neither new files nor .old backups remain; the two content checks below
  // show that the old text is back as well.
  EXPECT_EQ(testing::tree_of(copy.program), before);
  EXPECT_EQ(testing::contents(copy.program / "kovra.exe"), "old kovra.exe");
  EXPECT_EQ(testing::contents(copy.program / "SPEC.md"), "old SPEC.md");
}

TEST(UpdateInstall, PackageWithoutProgramFolderOrWithUnsafeNames) {
  PortableCopy copy;
  // The archive is well formed and its hash matches, but kovra.exe lies at the top level instead
  // of inside a program folder.
  const std::string flat = testing::TarBuilder().file("kovra.exe", "x").end().text();
  const auto [flat_file, flat_package] = write_package(copy.tree, flat);
  EXPECT_EQ(install_portable_update(flat_file, manifest_of("0.7.44", flat_package), copy.program).error().message(),
            "Archiwum jest uszkodzone: paczka Portable nie ma folderu programu");
  // This archive does have the program folder, so it gets past the check above. The first .. of
  // the file's path leaves Kovra/ and the second leaves the folder that holds it, which must be
  // reported as a corrupted archive.
  const std::string unsafe = testing::TarBuilder().dir("Kovra/").file("Kovra/../../evil.exe", "x").end().text();
  const auto unsafe_file = copy.tree.file("download/unsafe.tar", unsafe);
  const auto unsafe_result =
      install_portable_update(unsafe_file, manifest_of("0.7.44", package_of("https://kovra.invalid/u.tar", unsafe)), copy.program);
  ASSERT_FALSE(unsafe_result);
  EXPECT_EQ(unsafe_result.error().kind(), ErrorKind::Corrupted);
  // One comparison at the end covers both refusals, since they ran against the same copy.
  EXPECT_EQ(testing::tree_of(copy.program), copy.before);
}

// ---- The check ----

class UpdateCheckTest : public ::testing::Test {
 protected:
  // A check reads two addresses, the manifest and the same address with .sig added, so each
  // release is scripted as a pair.
  void SetUp() override {
    const std::string manifest = signed_manifest_for("0.7.44", package_of("https://kovra.invalid/p.tar", "p"), "Nowosci");
    guard_.transport->answers["/m.json"] = ScriptedAnswer(200, {manifest});
    guard_.transport->answers["/m.json.sig"] = ScriptedAnswer(200, {testing::test_signature(manifest)});
    const std::string same = signed_manifest_for(kProgramVersion, package_of("https://kovra.invalid/p.tar", "p"));
    guard_.transport->answers["/same.json"] = ScriptedAnswer(200, {same});
    guard_.transport->answers["/same.json.sig"] = ScriptedAnswer(200, {testing::test_signature(same)});
    guard_.transport->answers["/bad.json"] = ScriptedAnswer(200, {manifest});
    // The signature is well formed and made with the right key, but over the other manifest. The
    // check therefore fails on verification and not on the format of the signature.
    guard_.transport->answers["/bad.json.sig"] = ScriptedAnswer(200, {testing::test_signature(same)});
  }

  ScriptedTransportGuard guard_;
  TestReleaseKey key_;
};

TEST_F(UpdateCheckTest, NewerEqualAndBadlySigned) {
  const auto newer = check_for_update("https://kovra.invalid/m.json");
  ASSERT_TRUE(newer) << newer.error().message();
  EXPECT_EQ(newer->current, kProgramVersion);
  EXPECT_EQ(newer->latest, "0.7.44");
  EXPECT_EQ(newer->notes, "Nowosci");
  EXPECT_TRUE(newer->newer);
  const auto same = check_for_update("https://kovra.invalid/same.json");
  ASSERT_TRUE(same) << same.error().message();
  // Being up to date is a successful check with newer set to false, not an error.
  EXPECT_FALSE(same->newer);
  EXPECT_EQ(check_for_update("https://kovra.invalid/bad.json").error().detail(),
            "podpis aktualizacji jest nieprawidlowy - aktualizacja odrzucona");
}

TEST_F(UpdateCheckTest, RefusedBeforeAnyRequest) {
  // An address of nothing but blanks counts as not set.
  EXPECT_EQ(check_for_update(" \t").error().message(), "Aktualizacja: nie ustawiono adresu serwera aktualizacji");
  {
    // An empty key stands in for a build without a release key. The address is one that would
    // answer, so the missing key alone causes the refusal.
    TestReleaseKey none(std::string(""));
    EXPECT_EQ(check_for_update("https://kovra.invalid/m.json").error().message(),
              "Aktualizacja: nie skonfigurowano klucza publicznego wydan - ta kompilacja odrzuca kazda aktualizacje "
              "(KOVRA_RELEASE_KEY przy budowaniu)");
  }
  // Both refusals must come before the network is used, so the transport has seen no request at
  // all.
  EXPECT_TRUE(guard_.transport->requests.empty());
}

// A transport that holds every request until the test lets it go.
class HeldTransport final : public HttpsTransport {
 public:
  NetworkResult<std::unique_ptr<HttpsExchange>> get(std::string_view, std::string_view) override {
    std::unique_lock hold(lock_);
    // The flag is tested under the lock before and after each wait, so a release that comes before
    // the request is not lost and a spurious wake-up doesn't end the hold. It is never reset, so
    // later requests pass straight through.
    released_.wait(hold, [&] { return release_; });
    // Once released, the request ends as a timeout, which lets the waiting check finish without
    // needing a manifest.
    return std::unexpected(NetworkError{NetworkFailure::timeout, {}});
  }
  void release() {
    {
      // The flag must change under the lock. Otherwise a request could find it false, miss the
      // notification sent before it starts to sleep, and wait forever.
      const std::lock_guard hold(lock_);
      release_ = true;
    }
    released_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable released_;
  bool release_ = false;
};

TEST_F(UpdateCheckTest, HangingCheckBlocksNewChecksUntilItEnds) {
  // The test keeps its own pointer to the transport so that it can release the request while the
  // check still hangs in it.
  auto held = std::make_shared<HeldTransport>();
  update_testing::set_transport(held);
  // Keeps the test short. The message below says 0 s because 100 ms holds no whole second.
  update_testing::set_check_wait(std::chrono::milliseconds(100));
  EXPECT_EQ(check_for_update("https://kovra.invalid/m.json").error().message(),
            "Aktualizacja: serwer aktualizacji nie odpowiedzial w ciagu 0 s - sprawdz polaczenie z siecia lub "
            "ustawienia proxy");
  // Giving up doesn't stop the request: the check is still running in the background and is
  // counted as abandoned. While that count stands, the next call is refused with its own message
  // instead of starting a second hanging check.
  EXPECT_EQ(update_testing::abandoned_checks(), 1u);
  EXPECT_EQ(check_for_update("https://kovra.invalid/m.json").error().message(),
            "Aktualizacja: poprzednie sprawdzanie aktualizacji jeszcze czeka na odpowiedz systemu - sprobuj pozniej");
  held->release();
  // The background check ends on its own thread shortly after the release, so the test polls for
  // up to 200 times 10 ms, about 2 seconds, and leaves early once the count reaches zero.
  for (int i = 0; i < 200 && update_testing::abandoned_checks() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(update_testing::abandoned_checks(), 0u);
  // Clears the short wait and puts the scripted transport back, so the last check shows that new
  // checks work again once the hanging one has ended.
  update_testing::set_check_wait(std::nullopt);
  update_testing::set_transport(guard_.transport);
  EXPECT_TRUE(check_for_update("https://kovra.invalid/m.json"));
}

}  // namespace
}  // namespace kovra

namespace kovra {
namespace {

// ---- The installer role: only the required files, all or nothing ----

class UpdateInstallerTest : public ::testing::Test {
 protected:
  // Leaves pdfium.dll out of the old installation, so every install has one required file to add
  // besides those it replaces. The kovra.dat file belongs to no package and must survive.
  void SetUp() override {
    for (const std::string_view name : kRequiredPackageFiles) {
      if (name != "pdfium.dll") tree_.file("target/" + std::string(name), "old " + std::string(name));
    }
    tree_.file("target/kovra.dat", "installed data");
  }

  // Scripts the download and describes it in one step. Each call overwrites the answer at
  // /setup.tar, so a request has to be used before the next one is made.
  InstallRequest request(std::string_view version, const std::string& package_bytes) {
    guard_.transport->answers["/setup.tar"] = ScriptedAnswer(200, {package_bytes});
    return InstallRequest{std::string(version), package_of("https://kovra.invalid/setup.tar", package_bytes),
                          tree_.folder("work"), tree_.at("target")};
  }

  TempTree tree_{"update-installer"};
  ScriptedTransportGuard guard_;
};

TEST_F(UpdateInstallerTest, ReplacesExactlyTheRequiredFiles) {
  const auto installed = download_and_install_update(request("0.7.44", portable_package({{"extra.txt", "x"}})));
  ASSERT_TRUE(installed) << installed.error().message();
  EXPECT_EQ(*installed, "0.7.44");
  // Backups carry the id of the process that made them: process 1234 would leave
  // kovra.exe.old-1234. The test can work out the name because the install runs in its own
  // process.
  const std::string backup = ".old-" + std::to_string(detail::current_process_id());
  for (const std::string_view name : kRequiredPackageFiles) {
    EXPECT_EQ(testing::contents(tree_.at("target/" + std::string(name))), "new " + std::string(name));
  }
  EXPECT_EQ(testing::contents(tree_.at("target/kovra.exe" + backup)), "old kovra.exe");
  // There was no old pdfium.dll to set aside, so there must be no backup of it either.
  EXPECT_FALSE(std::filesystem::exists(tree_.at("target/pdfium.dll" + backup)));
  EXPECT_FALSE(std::filesystem::exists(tree_.at("target/extra.txt")));
  EXPECT_FALSE(std::filesystem::exists(tree_.at("target/Kovra-dane")));
  EXPECT_EQ(testing::contents(tree_.at("target/kovra.dat")), "installed data");
}

TEST_F(UpdateInstallerTest, RefusalsAndFailuresLeaveTheTargetAsItWas) {
  const auto before = testing::tree_of(tree_.at("target"));
  EXPECT_EQ(download_and_install_update(request(kProgramVersion, portable_package())).error().message(),
            "Aktualizacja: wersja " + std::string(kProgramVersion) + " nie jest nowsza niz " +
                std::string(kProgramVersion) + " - nie instaluje");
  // The package was scripted and ready, but an unsuitable version is refused before anything is
  // downloaded.
  EXPECT_TRUE(guard_.transport->requests.empty());
  EXPECT_EQ(download_and_install_update(request("0.7.44", portable_package({}, "pdfium.dll"))).error().message(),
            "Archiwum jest uszkodzone: w paczce brak pliku pdfium.dll");
  EXPECT_EQ(testing::tree_of(tree_.at("target")), before);

  // The seventh file cannot be placed: the six before it come back, the new pdfium.dll goes.
  std::filesystem::remove_all(tree_.at("target/licencje"));
  // The folder was removed just above, so a plain file can take its name and block the licence
  // files that belong inside it.
  tree_.file("target/licencje", "a file in the way");
  // Clears the work folder used by the refused run above, so that this run starts without its
  // leftovers.
  std::filesystem::remove_all(tree_.at("work"));
  // The target was changed on purpose since the first listing, so the rollback is measured against
  // this newer one.
  const auto in_the_way = testing::tree_of(tree_.at("target"));
  const auto failed = download_and_install_update(request("0.7.44", portable_package()));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ErrorKind::Io);
  EXPECT_EQ(testing::tree_of(tree_.at("target")), in_the_way);
  EXPECT_EQ(testing::contents(tree_.at("target/kovra.exe")), "old kovra.exe");
}

}  // namespace
}  // namespace kovra
