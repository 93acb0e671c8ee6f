/*
 * Decides whether the running copy of the program was installed, for whom, and whether it may
 * update itself, then checks what an uninstall deletes. The decision starts from the folder texts
 * recorded by the installer, which are compared with the program's folder; an all-users copy must
 * also lie inside Program Files. The text comparisons need no real folders, while the update and
 * clean-up tests build temporary trees because links, existence and emptiness matter there.
 */
#include "core/services/installed_copy.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/base/text.hpp"
#include "core/system/win.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;

TEST(InstalledCopyTest, TheEntryMatchesTheFolderAsTheInstallerWroteIt) {
  struct Case {
    const char* location;
    const char* folder;
    bool same;
  };
  // Blanks around the recorded text, trailing separators of either kind and ASCII case are
  // ignored. The rest must match in full: neither the longer Kovra2 nor the parent folder counts,
  // and an empty entry matches nothing.
  const Case cases[] = {
      {"C:\\Program Files\\Kovra", "C:\\Program Files\\Kovra", true},
      {"C:\\Program Files\\Kovra\\", "C:\\Program Files\\Kovra", true},
      {"  c:\\program files\\KOVRA\\\\ \t", "C:\\Program Files\\Kovra", true},
      {"C:\\Program Files\\Kovra", "C:\\Program Files\\Kovra/", true},
      {"C:\\Program Files\\Kovra2", "C:\\Program Files\\Kovra", false},
      {"C:\\Program Files", "C:\\Program Files\\Kovra", false},
      {"", "C:\\Program Files\\Kovra", false},
      // Only ASCII letters fold: the file system's own case rules are not guessed at.
      {"C:\\Programy\\Żółw", "C:\\Programy\\żółw", false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_install_folder(c.location, c.folder), c.same) << c.location;
}

TEST(InstalledCopyTest, TheAllUsersEntryIsAskedFirst) {
  const fs::path folder = path_from_utf8("C:\\Kovra");
  // The locations hold the all-users entry first and the current user's second. When both name
  // this folder, the first one wins.
  EXPECT_EQ(installed_copy_kind(folder, {"C:\\Kovra", "C:\\Kovra"}), CopyKind::Machine);
  // An all-users entry for some other folder does not end the search; the user's entry is still
  // compared, with case and trailing separator ignored.
  EXPECT_EQ(installed_copy_kind(folder, {"D:\\Inna", "c:\\kovra\\"}), CopyKind::User);
  EXPECT_EQ(installed_copy_kind(folder, {std::nullopt, "D:\\Inna"}), CopyKind::NotInstalled);
  EXPECT_EQ(installed_copy_kind(folder, {}), CopyKind::NotInstalled);
}

// An all-users copy needs both a matching entry and a place inside a known Program Files folder,
// while a current-user copy needs only its own matching entry and an existing folder.
TEST(InstalledCopyTest, OnlyAnEntryForThisFolderInsideProgramFilesOrAUserInstallMayUpdate) {
  testing::TempTree tree("installed-copy");
  const fs::path program_files = tree.folder("Program Files");
  const fs::path installed = tree.folder("Program Files/Kovra");
  const fs::path elsewhere = tree.folder("Pobrane/Kovra");
  const std::string installed_text = path_to_utf8(installed);
  const std::string elsewhere_text = path_to_utf8(elsewhere);
  struct Case {
    const char* what;
    fs::path folder;
    InstallLocations locations;
    std::optional<fs::path> program_files;
    bool updatable;
  };
  // The first row adds a separator and a blank to the recorded text to show that it is normalised
  // here as well. Program Files itself is refused because the copy has to lie below it, and an
  // unknown Program Files counts as a refusal. The last row has a matching user entry, but its
  // folder was never created, so a matching text alone is not enough.
  const Case cases[] = {
      {"all users, in Program Files", installed, {installed_text + "\\ ", std::nullopt}, program_files, true},
      {"all users, outside Program Files", elsewhere, {elsewhere_text, std::nullopt}, program_files, false},
      {"all users, Program Files unknown", installed, {installed_text, std::nullopt}, std::nullopt, false},
      {"the entry names another folder", installed, {elsewhere_text, std::nullopt}, program_files, false},
      {"Program Files itself", program_files, {path_to_utf8(program_files), std::nullopt}, program_files, false},
      {"the current user, anywhere", elsewhere, {std::nullopt, elsewhere_text}, program_files, true},
      {"no entry", installed, {}, program_files, false},
      {"a folder that is gone", tree.at("Brak"), {std::nullopt, path_to_utf8(tree.at("Brak"))}, program_files, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(program_files_install(c.folder, c.locations, c.program_files), c.updatable) << c.what;
  }
}

TEST(InstalledCopyTest, LinksAreFollowedBeforeTheFoldersAreCompared) {
  if (running_on_windows()) GTEST_SKIP() << "making links needs a privilege there";
  testing::TempTree tree("installed-link");
  const fs::path program_files = tree.folder("Program Files");
  const fs::path installed = tree.folder("Program Files/Kovra");
  fs::create_directory_symlink(installed, tree.at("skrot"));
  fs::create_directory_symlink(program_files, tree.at("pf"));
  const std::string link_text = path_to_utf8(tree.at("skrot"));
  // Entry and folder both name the same link, so their texts agree. Program Files is reached
  // through a different link, so the copy is seen to lie inside it only after both are resolved to
  // real folders.
  EXPECT_TRUE(program_files_install(tree.at("skrot"), {link_text, std::nullopt}, tree.at("pf")));
  // The entry names the link, the copy runs from the real folder: the texts differ.
  EXPECT_FALSE(program_files_install(installed, {link_text, std::nullopt}, program_files));
}

TEST(InstalledCopyTest, UninstallingRemovesWhatTheProgramAddedAndNothingElse) {
  // Inside licencje a known licence file is removed along with its .old-4242 copy.
  const char* added[] = {"pdfium.dll", ".aktualizacja.lock", "licencje/PDFium-LICENSE.txt",
                         "licencje/Biblioteki-LICENSE.txt", "licencje/PDFium-LICENSE.txt.old-4242"};
  // The .old- ending is not enough for removal: kovra.exe.old-17 and the file under tools carry it
  // and stay. The clean-up leaves kovra.exe alone too.
  const char* kept[] = {"kovra.exe", "notatki.txt", "kovra.exe.old-17", "tools/kovra_ref.py.old-9"};
  // Each kind gets a fresh tree, because the first clean-up has already deleted the files the
  // second one must find.
  for (const CopyKind kind : {CopyKind::Machine, CopyKind::User}) {
    testing::TempTree tree("leftovers");
    for (const char* name : added) tree.file(std::string("program/") + name, "x");
    for (const char* name : kept) tree.file(std::string("program/") + name, "x");
    remove_update_leftovers(tree.at("program"), false, kind);
    for (const char* name : added) EXPECT_FALSE(fs::exists(tree.at(std::string("program/") + name))) << name;
    for (const char* name : kept) EXPECT_TRUE(fs::exists(tree.at(std::string("program/") + name))) << name;
    // The folder goes only once it is empty; the next test leaves a file of the user's in it and
    // expects it to remain.
    EXPECT_FALSE(fs::exists(tree.at("program/licencje"))) << "left empty, so removed";
  }
}

TEST(InstalledCopyTest, UninstallingKeepsTheUsersFilesAndFolders) {
  testing::TempTree tree("leftovers-kept");
  tree.file("program/pdfium.dll", "x");
  tree.file("program/licencje/moje.txt", "the user's own");
  // The name has the .old- form of a leftover, but it is a folder, so a clean-up that matched by
  // name alone would delete it.
  tree.folder("program/licencje/archiwum.old-1");
  remove_update_leftovers(tree.at("program"), false, CopyKind::Machine);
  EXPECT_TRUE(fs::exists(tree.at("program/licencje/moje.txt")));
  EXPECT_TRUE(fs::is_directory(tree.at("program/licencje/archiwum.old-1"))) << "only files are removed";

  // Either condition stops the clean-up by itself. The first pair has a user install that would
  // otherwise be cleaned, so the portable flag alone must prevent it; the second is not portable
  // but was not installed.
  for (const auto& [portable, kind] : {std::pair{true, CopyKind::User}, std::pair{false, CopyKind::NotInstalled}}) {
    testing::TempTree copy("leftovers-portable");
    copy.file("program/pdfium.dll", "x");
    copy.file("program/licencje/PDFium-LICENSE.txt", "x");
    remove_update_leftovers(copy.at("program"), portable, kind);
    EXPECT_TRUE(fs::exists(copy.at("program/pdfium.dll")));
    EXPECT_TRUE(fs::exists(copy.at("program/licencje/PDFium-LICENSE.txt")));
  }
}

}  // namespace
}  // namespace kovra
