/*
 * Checks how output names are worked out from Windows path text: splitting and joining paths,
 * swapping archive extensions, proposing a name for a selection, numbering a name that is taken,
 * and formatting text for display. The tests run tables of inputs and compare exact strings. Where
 * a result depends on which files exist, the test hands in a NameProbe built from a set of taken
 * paths, so the outcome does not depend on the real disk.
 */
#include "gui/flows/output_names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "gui/flows/path_text.hpp"

namespace kovra::gui {
namespace {

// A file system of the given paths; full_path leaves absolute paths alone and puts relative
// ones under C:\praca.
NameProbe probe_of(std::set<std::string> taken) {
  NameProbe probe;
  // The lambda owns the set, so the probe outlives the argument. Lookup is an exact,
  // case-sensitive match: a taken path must be spelled just as the tested code builds it.
  probe.exists = [taken = std::move(taken)](std::string_view path) { return taken.contains(std::string(path)); };
  probe.full_path = [](std::string_view path) {
    return is_absolute_path(path) ? std::string(path) : join_path("C:\\praca", path);
  };
  return probe;
}

TEST(PathText, WindowsRootsComponentsAndParents) {
  struct Case {
    std::string_view path;
    std::string_view name;
    // A root has no parent, which is nullopt, while a bare relative name has an empty one.
    // "C:plik" is relative to the drive's current folder, so its parent is "C:" and it does not
    // count as absolute.
    std::optional<std::string_view> parent;
    bool absolute;
  };
  for (const Case& c : {Case{"C:\\A\\raport.pdf", "raport.pdf", "C:\\A", true},
                        Case{"C:/A/raport.pdf", "raport.pdf", "C:/A", true},
                        Case{"C:\\A\\", "A", "C:\\", true}, Case{"C:\\", "", std::nullopt, true},
                        Case{"D:\\plik", "plik", "D:\\", true}, Case{"C:plik", "plik", "C:", false},
                        Case{"\\\\serwer\\udzial\\x.zip", "x.zip", "\\\\serwer\\udzial\\", true},
                        Case{"\\\\serwer\\udzial\\", "", std::nullopt, true}, Case{"\\x", "x", "\\", false},
                        Case{"a\\..", "", "a", false}, Case{"plik", "plik", "", false}}) {
    EXPECT_EQ(final_component(c.path), c.name) << c.path;
    EXPECT_EQ(parent_of(c.path), c.parent) << c.path;
    EXPECT_EQ(is_absolute_path(c.path), c.absolute) << c.path;
  }
  // join_path follows the separator already in the base and adds none after a root's own separator
  // or an empty base.
  EXPECT_EQ(join_path("C:\\A", "b"), "C:\\A\\b");
  EXPECT_EQ(join_path("C:\\", "b"), "C:\\b");
  EXPECT_EQ(join_path("", "b"), "b");
  EXPECT_EQ(join_path("C:/A", "b"), "C:/A/b");
  EXPECT_EQ(join_path("C:/A\\B", "c"), "C:/A\\B\\c");
  // Empty and "." components drop out, and the root comes back with a backslash even when typed
  // with a slash.
  EXPECT_EQ(path_components("C:/a//./b\\"), (std::vector<std::string>{"C:\\", "a", "b"}));
}

TEST(OutputNames, ArchiveExtensionReplacesOnlyKnownSuffixes) {
  struct Case {
    std::string_view path, ext, expected;
  };
  // Suffixes match in any letter case and a compound one goes as a whole, so raport.tar.gz does
  // not become raport.tar.zip. An unknown suffix such as .pdf stays and the new one is appended.
  for (const Case& c : {Case{"C:\\A\\raport.tar.gz", "zip", "C:\\A\\raport.zip"},
                        Case{"C:\\A\\raport.TAR", "kvip", "C:\\A\\raport.kvip"},
                        Case{"C:\\A\\raport.pdf", "7z", "C:\\A\\raport.pdf.7z"},
                        Case{"C:\\A\\.zip", "tar", "C:\\A\\.tar"},
                        Case{"C:\\A\\raport.Tar.Zst", "tar.gz", "C:\\A\\raport.tar.gz"},
                        Case{"C:\\A\\raport.kovra", "exe", "C:\\A\\raport.exe"},
                        Case{"raport.7z", "kvip", "raport.kvip"},
                        // A compound name numbered because the first was taken keeps its number.
                        Case{"C:\\A\\dane.tar (2).bz2", "tar.xz", "C:\\A\\dane (2).tar.xz"},
                        Case{"C:\\A\\dane.TAR (12).GZ", "zip", "C:\\A\\dane (12).zip"},
                        Case{"C:\\A\\dane (2).bz2", "zip", "C:\\A\\dane (2).bz2.zip"},
                        Case{"C:\\A\\dane.tar (x).gz", "zip", "C:\\A\\dane.tar (x).gz.zip"}}) {
    EXPECT_EQ(with_archive_extension(c.path, c.ext), c.expected) << c.path;
  }
}

TEST(OutputNames, DefaultOutputNameFollowsTheSelection) {
  struct Case {
    std::vector<std::string> paths;
    std::set<std::string> taken;
    std::string_view expected;
  };
  // One source lends its own name without the last extension; several take the name of their
  // folder. A drive root has no name to lend, hence the fallback "archiwum". The leading dot of
  // .profil does not start an extension.
  const std::vector<Case> cases = {
      {{"C:\\Sprawy\\2024"}, {}, "C:\\Sprawy\\2024.kvip"},
      {{"C:\\Sprawy\\a.txt", "C:\\Sprawy\\b.txt"}, {}, "C:\\Sprawy\\Sprawy.kvip"},
      {{"D:\\a.txt", "D:\\b.txt"}, {}, "D:\\archiwum.kvip"},
      {{"C:\\Sprawy\\a.txt", "C:\\Sprawy\\b.txt"}, {"C:\\Sprawy\\Sprawy.kvip"}, "C:\\Sprawy\\Sprawy (2).kvip"},
      {{"C:\\Sprawy\\a.txt", "C:\\Sprawy\\b.txt"},
       {"C:\\Sprawy\\Sprawy.kvip", "C:\\Sprawy\\Sprawy (2).kvip"},
       "C:\\Sprawy\\Sprawy (3).kvip"},
      {{"C:\\Sprawy\\dane.tar.gz"}, {}, "C:\\Sprawy\\dane.tar.kvip"},
      {{"C:\\Sprawy\\.profil"}, {}, "C:\\Sprawy\\.profil.kvip"},
      {{"notatki.txt"}, {}, "C:\\praca\\notatki.kvip"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(default_output_name(c.paths, "kvip", probe_of(c.taken)), c.expected) << c.paths.front();
  }
}

TEST(OutputNames, UniquePathNumbersBeforeTheLastExtension) {
  struct Case {
    std::string_view path;
    std::set<std::string> taken;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"C:\\x\\dane.tar.gz", {}, "C:\\x\\dane.tar.gz"},
      {"C:\\x\\dane.tar.gz", {"C:\\x\\dane.tar.gz"}, "C:\\x\\dane.tar (2).gz"},
      {"C:\\x\\folder", {"C:\\x\\folder"}, "C:\\x\\folder (2)"},
      {"C:\\x\\.profil", {"C:\\x\\.profil"}, "C:\\x\\.profil (2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(unique_path(c.path, probe_of(c.taken)), c.expected) << c.path;

  NameProbe everything_taken = probe_of({});
  // With every candidate taken the search must still end, and it hands back the original path. A
  // caller therefore cannot assume that the result is free.
  everything_taken.exists = [](std::string_view) { return true; };
  EXPECT_EQ(unique_path("C:\\x\\a.kvip", everything_taken), "C:\\x\\a.kvip");
}

TEST(OutputNames, ExtractFolderDropsArchiveAndPartSuffixes) {
  struct Case {
    std::string_view archive;
    std::set<std::string> taken;
    std::string_view expected;
  };
  // The suffix is dropped first and the remainder is then made unique: raport.pdf.7z gives
  // raport.pdf, which is taken, so the 2 goes before .pdf. A name that is nothing but a suffix,
  // .zip, is kept rather than emptied.
  const std::vector<Case> cases = {
      {"C:\\x\\dowody.kvip", {"C:\\x\\dowody.kvip"}, "C:\\x\\dowody"},
      {"C:\\x\\paczka.kvip.001", {}, "C:\\x\\paczka"},
      {"C:\\x\\dane.TAR.GZ", {}, "C:\\x\\dane"},
      {"C:\\x\\zdjęcie.jpg", {"C:\\x\\zdjęcie.jpg"}, "C:\\x\\zdjęcie (2).jpg"},
      {"C:\\x\\.zip", {}, "C:\\x\\.zip"},
      {"C:\\x\\raport.pdf.7z", {"C:\\x\\raport.pdf"}, "C:\\x\\raport (2).pdf"},
      {"C:\\", {}, "archiwum"},
  };
  for (const Case& c : cases) EXPECT_EQ(default_extract_folder(c.archive, probe_of(c.taken)), c.expected) << c.archive;
}

TEST(OutputNames, DisplayTexts) {
  EXPECT_EQ(display_path("C:\\Sprawy\\raport.pdf"), "raport.pdf");
  EXPECT_EQ(display_path("C:\\"), "C:\\");
  EXPECT_EQ(display_path("C:\\a\\.."), "C:\\a\\..");
  // The byte FF cannot occur in UTF-8, so it is shown as U+FFFD, whose three bytes are expected
  // here.
  EXPECT_EQ(display_path("C:\\a\\b\xff"), "b\xef\xbf\xbd");
  struct Case {
    double seconds;
    std::string_view text;
  };
  // The form is chosen before rounding: 59.99 is under a minute and so prints as 60,0 s. From a
  // minute up, seconds are cut, not rounded (61.9 gives 1 s), and minutes do not turn into hours.
  for (const Case& c : {Case{4.2, "4,2 s"}, Case{59.99, "60,0 s"}, Case{61.9, "1 min 1 s"}, Case{3600, "60 min 0 s"},
                        Case{0, "0,0 s"}}) {
    EXPECT_EQ(format_duration(c.seconds), c.text) << c.seconds;
  }
}

}  // namespace
}  // namespace kovra::gui
