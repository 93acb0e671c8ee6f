/*
 * Builds small folder trees on disk, runs collect_pack_entries over chosen paths and compares the
 * flat entry list, the skip notes and the errors with exact expected values. The fixture owns the
 * tree and the note list, so a test creates its files first, collects, then reads both the
 * returned entries and skipped_. Most expectations go through summary(), which turns entries into
 * short texts whose order matters as much as their content. Where Windows and POSIX differ, a test
 * branches on running_on_windows() or probes the system and skips itself.
 */
#include "core/disk/collect.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "core/disk/selection.hpp"
#include "core/system/win.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// An entry as "name/" for a folder and "name:size" for a file.
std::vector<std::string> summary(const std::vector<PackEntry>& entries) {
  // The order of the entries is kept, so comparing two summaries also checks the order of
  // collection. A folder's size is not shown, which is why a test that cares about it reads the
  // entry itself.
  std::vector<std::string> out;
  for (const PackEntry& entry : entries) {
    out.push_back(entry.is_dir ? entry.name + "/" : entry.name + ":" + std::to_string(entry.size));
  }
  return out;
}

// Notes and error messages carry absolute paths as text, so expected messages are built with the
// same full_path and name_text calls. EXPECT is used because ASSERT returns without a value and
// can't stand in a function that returns a string; on failure an empty text comes back and the
// comparison fails as well.
std::string abs_text(const fs::path& path) {
  auto absolute = full_path(path);
  EXPECT_TRUE(absolute);
  return absolute ? name_text(*absolute) : std::string();
}

// last_write_time takes a time of file_clock, whose epoch is left to the library, so the Unix
// seconds pass through sys_seconds and from_sys and are not used as a raw count.
void set_modified(const fs::path& path, std::int64_t unix_seconds) {
  const auto at = std::chrono::sys_seconds(std::chrono::seconds(unix_seconds));
  std::error_code error;
  fs::last_write_time(path, std::chrono::file_clock::from_sys(at), error);
  EXPECT_FALSE(error) << error.message();
}

class CollectTest : public ::testing::Test {
 protected:
  // Notes land in skipped_ and not in the result, so they can be read even when the collection
  // fails.
  Result<std::vector<PackEntry>> collect(const std::vector<fs::path>& selection, PackExclusions exclusions = {}) {
    return collect_pack_entries(selection, exclusions, skipped_);
  }

  TempTree tree_{"collect"};
  // Shared by the calls within one test; a test that collects twice and counts notes clears it in
  // between.
  std::vector<std::string> skipped_;
};

// The children of a folder are listed together before any of them is entered. Under x, "A" (0x41)
// and "C.txt" come before "a.txt" (0x61), and "ż.txt" comes last because its first byte is 0xC5.
// Then x/A is opened, its own children are listed, and x/A/głęboki follows after them.
TEST_F(CollectTest, FolderChildrenFirstThenDepthFirstInByteOrder) {
  tree_.file("x/b.txt", "bb");
  tree_.file("x/a.txt", "a");
  tree_.file("x/A/z.txt", "zzz");
  tree_.file("x/A/głęboki/d.txt", "dddd");
  tree_.file("x/C.txt");
  tree_.folder("x/pusty");
  tree_.file("x/ż.txt", "12345");
  tree_.file("x/z.txt", "1");
  const fs::path single = tree_.file("raport.pdf", "%PDF");

  auto entries = collect({tree_.at("x"), single});
  ASSERT_TRUE(entries) << entries.error().message();
  EXPECT_EQ(summary(*entries),
            (std::vector<std::string>{"x/", "x/A/", "x/C.txt:0", "x/a.txt:1", "x/b.txt:2", "x/pusty/", "x/z.txt:1",
                                      "x/ż.txt:5", "x/A/głęboki/", "x/A/z.txt:3", "x/A/głęboki/d.txt:4",
                                      "raport.pdf:4"}));
  EXPECT_TRUE(skipped_.empty());

  // Index 10 is x/A/głęboki/d.txt, the deepest file: seven children of x follow x/ itself, then
  // the two children of x/A.
  const PackEntry& deep = (*entries)[10];
  EXPECT_EQ(deep.source, tree_.at("x/A/głęboki/d.txt"));
  EXPECT_TRUE(deep.source.is_absolute());
  for (const PackEntry& entry : *entries) {
    EXPECT_EQ((entry.attributes & kAttributeDirectory) != 0, entry.is_dir) << entry.name;
    EXPECT_NE(entry.modified, 0u) << entry.name;
  }
  // The file sizes are 0 + 1 + 2 + 1 + 5 + 3 + 4 + 4 = 20; folders add nothing. "ż.txt" counts
  // five for its content, whatever the length of its name.
  EXPECT_EQ(total_entry_bytes(*entries), 20u);
  const PackEntryCounts counts = count_pack_entries(*entries);
  EXPECT_EQ(counts.files, 8u);
  EXPECT_EQ(counts.dirs, 4u);
}

// The first item keeps its name and later ones get a number, while each keeps its own letter case:
// Data, data (2), data (3). The number goes before the last extension, so DANE.tar.gz becomes
// DANE.tar (2).gz, and a leading dot starts no extension, so .PROFILE becomes .PROFILE (2).
TEST_F(CollectTest, TopLevelNamesAreUniqueWhateverTheirCase) {
  tree_.file("1/Data/f.txt");
  tree_.file("2/data/g.txt");
  const char* files[] = {"3/Raport.pdf", "4/raport.pdf", "5/RAPORT.PDF", "6/.profile", "7/.PROFILE",
                         "8/dane.tar.gz", "9/DANE.tar.gz", "10/Żółw", "11/żółw", "12/bez"};
  std::vector<fs::path> selection{tree_.at("1/Data"), tree_.at("2/data")};
  for (const char* file : files) selection.push_back(tree_.file(file));
  // The same folder is selected twice on purpose: it is packed again under data (3), with its
  // content below the new name, and is not merged with data (2).
  selection.push_back(tree_.at("2/data") / "");  // a trailing separator names the folder itself

  auto entries = collect(selection);
  ASSERT_TRUE(entries) << entries.error().message();
  EXPECT_EQ(summary(*entries),
            (std::vector<std::string>{"Data/", "Data/f.txt:0", "data (2)/", "data (2)/g.txt:0", "Raport.pdf:0",
                                      "raport (2).pdf:0", "RAPORT (3).PDF:0", ".profile:0", ".PROFILE (2):0",
                                      "dane.tar.gz:0", "DANE.tar (2).gz:0", "Żółw:0", "żółw (2):0", "bez:0",
                                      "data (3)/", "data (3)/g.txt:0"}));
}

TEST_F(CollectTest, DriveRootsAreNamedAfterTheirLetter) {
  EXPECT_EQ(top_level_name(path_from_utf8("/home/ania/dane")), "dane");
  if (running_on_windows()) {
    EXPECT_EQ(top_level_name(path_from_utf8(R"(C:\)")), "dysk_C");
    EXPECT_EQ(top_level_name(path_from_utf8(R"(d:\)")), "dysk_d");
    EXPECT_EQ(top_level_name(path_from_utf8(R"(\\?\C:\)")), "dysk_X");
  } else {
    EXPECT_EQ(top_level_name(path_from_utf8("/")), "dysk_X");
  }
}

TEST_F(CollectTest, TimesAndAttributesComeFromTheListing) {
  constexpr std::int64_t kWhen = 1'000'000'000;  // 2001-09-09 01:46:40 UTC
  // File time counts 100 ns ticks from 1601, which lies 11,644,473,600 s before 1970:
  // (1,000,000,000 + 11,644,473,600) × 10,000,000 gives this value.
  constexpr std::uint64_t kWhenFileTime = 126'444'736'000'000'000;
  const fs::path top = tree_.file("top.txt", "t");
  const fs::path inner = tree_.file("x/inner.txt", "i");
  set_modified(top, kWhen);
  set_modified(inner, kWhen);
  // All three write bits have to go: on POSIX a file counts as read-only here when nobody may
  // write it. The time is set before this, while the file can still be written.
  fs::permissions(inner, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);

  auto entries = collect({top, tree_.at("x")});
  ASSERT_TRUE(entries) << entries.error().message();
  // The checks below go by index: 0 is top.txt, 1 is x/ and 2 is x/inner.txt. ASSERT stops the
  // test before a wrong count could lead to reading past the end.
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].modified, kWhenFileTime);
  EXPECT_EQ((*entries)[2].modified, kWhenFileTime);
  EXPECT_EQ((*entries)[0].attributes & (kAttributeReadOnly | kAttributeDirectory), 0u);
  EXPECT_EQ((*entries)[2].attributes & (kAttributeReadOnly | kAttributeDirectory), kAttributeReadOnly);
  EXPECT_EQ((*entries)[1].attributes & kAttributeDirectory, kAttributeDirectory);
  // Windows always lists a creation time; POSIX file systems only where they keep one, and then
  // it is the moment the test made the file.
  const std::uint64_t now = file_time_from_unix(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  // One day in 100 ns ticks, 864,000,000,000. The wide margin lets small clock differences pass,
  // yet a creation time from a wrong epoch or unit that lands far in the past still fails.
  constexpr std::uint64_t kDayTicks = 24ull * 3600 * 10'000'000;
  for (const PackEntry& entry : *entries) {
    if (running_on_windows()) {
      EXPECT_NE(entry.created, 0u) << entry.name;
    } else if (entry.created != 0) {
      EXPECT_GT(entry.created + kDayTicks, now) << entry.name;
    }
  }
}

TEST_F(CollectTest, TheArchiveBeingWrittenIsLeftOutWithoutNote) {
  const fs::path folder = tree_.folder("x");
  tree_.file("x/out.kvip", "old");
  tree_.file("x/.kovra-0123456789abcdef0123456789abcdef.tmp", "new");
  tree_.file("x/keep.txt", "k");

  // The second path differs from the file on disk in letter case alone, so the same exclusion hits
  // on Windows and misses on POSIX.
  const PackExclusions exclusions{folder / "out.kvip", folder / ".kovra-0123456789ABCDEF0123456789ABCDEF.tmp"};
  auto entries = collect({folder}, exclusions);
  ASSERT_TRUE(entries) << entries.error().message();
  EXPECT_TRUE(skipped_.empty());
  // Windows compares names without regard to case; POSIX file systems tell them apart.
  if (running_on_windows()) {
    EXPECT_EQ(summary(*entries), (std::vector<std::string>{"x/", "x/keep.txt:1"}));
  } else {
    EXPECT_EQ(summary(*entries),
              (std::vector<std::string>{"x/", "x/.kovra-0123456789abcdef0123456789abcdef.tmp:3", "x/keep.txt:1"}));
  }

  // Now the archive name is the one in another case, and the second exclusion is empty and matches
  // nothing. Windows drops out.kvip and keeps x/, the .tmp file and keep.txt, 3 entries; POSIX
  // keeps out.kvip too, 4.
  auto upper = collect({folder}, {folder / "OUT.KVIP", {}});
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->size(), running_on_windows() ? 3u : 4u);
}

TEST_F(CollectTest, LinksAreSkippedWithANoteAndNeverWalked) {
  // The linked folder holds a file, so walking into the link would show up as an extra entry
  // x/skrot/tajne.txt.
  const fs::path outside = tree_.file("poza/tajne.txt", "s");
  const fs::path target = tree_.file("cel.txt", "c");
  tree_.file("x/a.txt", "a");
  std::error_code error;
  fs::create_directory_symlink(outside.parent_path(), tree_.at("x/skrot"), error);
  // The second link is tried only after the first succeeded, so one error variable is enough to
  // decide whether to skip.
  if (!error) fs::create_symlink(target, tree_.at("link.txt"), error);
  if (error) GTEST_SKIP() << "no symbolic links here (the Windows C++ library makes none; Wine only pretends to): " << error.message();

  auto entries = collect({tree_.at("link.txt"), tree_.at("x")});
  ASSERT_TRUE(entries) << entries.error().message();
  EXPECT_EQ(summary(*entries), (std::vector<std::string>{"x/", "x/a.txt:1"}));
  // A link that was selected and one found while listing a folder get different note texts, and
  // the notes follow the order in which the items are met.
  EXPECT_EQ(skipped_, (std::vector<std::string>{abs_text(tree_.at("link.txt")) + " (dowiazanie symboliczne)",
                                                abs_text(tree_.at("x/skrot")) + " (dowiazanie/punkt polaczenia)"}));

  // Cleared so that the count at the end covers this second call alone. With every selected item
  // skipped nothing remains to pack, which is an error and not an empty list, and both notes are
  // still there.
  skipped_.clear();
  auto only_links = collect({tree_.at("link.txt"), tree_.at("x/skrot")});
  ASSERT_FALSE(only_links);
  EXPECT_EQ(only_links.error().kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(only_links.error().message(), "Brak plikow do spakowania.");
  EXPECT_EQ(skipped_.size(), 2u);
}

TEST_F(CollectTest, DevicesAndPipesAreSkippedNatively) {
  tree_.file("x/a.txt", "a");
  // One pipe is selected directly and the other found inside a folder, since both ways must skip
  // it with the same note.
  if (!testing::make_fifo(tree_.at("x/potok")) || !testing::make_fifo(tree_.at("potok"))) GTEST_SKIP() << "no FIFO on this system";
  auto entries = collect({tree_.at("potok"), tree_.at("x")});
  ASSERT_TRUE(entries) << entries.error().message();
  EXPECT_EQ(summary(*entries), (std::vector<std::string>{"x/", "x/a.txt:1"}));
  EXPECT_EQ(skipped_, (std::vector<std::string>{abs_text(tree_.at("potok")) + " (urzadzenie lub potok)",
                                                abs_text(tree_.at("x/potok")) + " (urzadzenie lub potok)"}));
}

// A folder without children still counts as something to pack, unlike a selection of nothing but
// links, which is refused.
TEST_F(CollectTest, EmptyFolderAloneIsOneEntry) {
  auto entries = collect({tree_.folder("pusty")});
  ASSERT_TRUE(entries) << entries.error().message();
  EXPECT_EQ(summary(*entries), (std::vector<std::string>{"pusty/"}));
  EXPECT_EQ((*entries)[0].size, 0u);
}

// A selected item that cannot be read ends the collection even though a.txt is fine; nothing
// partial is returned. An empty path gives an Io error, a missing file InvalidInput.
TEST_F(CollectTest, UnreadableSelectionFailsTheWholeCollection) {
  const fs::path present = tree_.file("a.txt", "a");
  auto empty = collect({present, fs::path()});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind(), ErrorKind::Io);

  const fs::path missing = tree_.at("brak.txt");
  auto failed = collect({present, missing});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ErrorKind::InvalidInput);
  // The system's reason is read from the same missing path, so the expected message holds on any
  // platform and in any system language.
  auto reason = read_item_metadata(missing, LinkMode::no_follow);
  ASSERT_FALSE(reason);
  EXPECT_EQ(failed.error().message(),
            "Nie mozna odczytac " + abs_text(missing) + ": " + system_error_text(reason.error()));
}

TEST_F(CollectTest, UnlistableFolderIsNotedAndPacked) {
  tree_.file("x/zamkniety/a.txt", "a");
  const fs::path locked = tree_.at("x/zamkniety");
  fs::permissions(locked, fs::perms::none);
  // Tried first because some accounts and systems list the folder in spite of its permissions. The
  // error is kept, as the expected note quotes its text.
  auto listing = list_folder(locked);
  if (listing) {
    fs::permissions(locked, fs::perms::owner_all);
    GTEST_SKIP() << "this system lists the folder whatever its permissions";
  }
  auto entries = collect({tree_.at("x")});
  // The rights come back before the checks: a failed ASSERT leaves the test at once, and the
  // folder would stay locked.
  fs::permissions(locked, fs::perms::owner_all);
  ASSERT_TRUE(entries) << entries.error().message();
  // The folder keeps its entry but a.txt inside it is lost, and the note tells of that. This is
  // milder than for a selected item that cannot be read, which fails the call.
  EXPECT_EQ(summary(*entries), (std::vector<std::string>{"x/", "x/zamkniety/"}));
  EXPECT_EQ(skipped_, (std::vector<std::string>{abs_text(locked) + " (" + system_error_text(listing.error()) + ")"}));
}

TEST_F(CollectTest, NamesThatAreNotUnicodeGetTheReplacementCharacter) {
  if (running_on_windows()) GTEST_SKIP() << "Windows names are UTF-16; the replacement is path_to_utf8's";
  // Built from raw bytes and not with path_from_utf8, because 0xFF can't occur in UTF-8.
  const fs::path odd = tree_.root() / "x" / fs::path(std::string("a\xFF.txt"));
  tree_.folder("x");
  tree_.file("x/b.txt");
  {
    std::ofstream out(odd);
  }
  auto entries = collect({tree_.at("x")});
  ASSERT_TRUE(entries) << entries.error().message();
  // The byte 0xFF becomes EF BF BD, which is U+FFFD in UTF-8. Only the archive name changes;
  // source keeps the bytes on disk, so the file can still be opened.
  EXPECT_EQ(summary(*entries), (std::vector<std::string>{"x/", "x/a\xEF\xBF\xBD.txt:0", "x/b.txt:0"}));
  EXPECT_EQ((*entries)[1].source, odd);
}

// Every name extraction would refuse is listed in one refusal; what lies inside a refused folder
// is not listed again, and good names are not listed at all.
TEST_F(CollectTest, NamesExtractionWouldRefuseAreAllListed) {
  if (running_on_windows()) GTEST_SKIP() << "Windows itself refuses to make most of these names";
  const std::vector<std::string> bad = {"AUX",     "con.txt", "COM1.dat", "LPT\xC2\xB9", "a:b.txt", "x?.txt",
                                        "*",       "|",       "<>",       "\"",         "kropka.", "spacja ",
                                        "tab\tx", "uko\\snik"};
  tree_.file("x/dobry.txt", "a");
  tree_.file("x/zly./w_srodku.txt", "b");
  for (const std::string& name : bad) tree_.file("x/" + name, "c");
  std::vector<std::string> listed = bad;
  listed.push_back("zly.");
  // The message lists the names in the byte order of the folder listing, so the expected ones are
  // sorted the same way before the text is built.
  std::sort(listed.begin(), listed.end());
  std::string expected =
      "Tych nazw nie da sie zapisac w systemie Windows, a archiwum z nimi nie daloby sie rozpakowac. "
      "Zmien nazwy i spakuj ponownie:";
  for (const std::string& name : listed) expected += "\n  " + abs_text(tree_.at("x/" + name));

  auto entries = collect({tree_.at("x")});
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error().kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(entries.error().message(), expected);

  auto selected = collect({tree_.at("x/AUX"), tree_.at("x/dobry.txt")});
  ASSERT_FALSE(selected);
  // The heading's colon is followed directly by this one path and the message ends there, which
  // proves that dobry.txt was not listed.
  EXPECT_TRUE(selected.error().message().ends_with(":\n  " + abs_text(tree_.at("x/AUX")))) << selected.error().message();
}

}  // namespace
}  // namespace kovra
