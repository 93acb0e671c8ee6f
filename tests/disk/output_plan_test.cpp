/*
 * Checks which output path an entry gets when its name is already taken, on disk or by an earlier
 * entry. The first tests cover the pieces: numbering a name, the key that ignores letter case and
 * the quick parent test. A table of cases then runs through both ways of extracting, the general
 * sink and the own parallel archive, and both must leave the same files and the same report. The
 * last test drives OutputPlanner directly with many entries of one name.
 */
#include "core/disk/output_plan.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/base/bytes.hpp"
#include "core/base/text.hpp"
#include "core/disk/sink.hpp"
#include "core/kvip/extract.hpp"
#include "tests/support/kvip_writer.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using testing::contents;
using testing::TempTree;
using testing::tree_of;

// ---- Names ----

TEST(PlannerNamesTest, NumberedFileName) {
  // The number goes before the last dot of the name: dane.tar.gz gives dane.tar (2).gz. A leading
  // dot starts no extension, while a final dot is an empty one, so "a." gives "a (2).".
  const std::pair<const char*, const char*> cases[] = {
      {"raport.pdf", "raport (2).pdf"}, {"dane.tar.gz", "dane.tar (2).gz"}, {".profile", ".profile (2)"},
      {"..", ".. (2)"},                 {"LICENSE", "LICENSE (2)"},        {"a.", "a (2)."},
      {".a.b", ".a (2).b"},
  };
  for (const auto& [name, numbered] : cases) {
    EXPECT_EQ(numbered_file_name(path_from_utf8(name), 2), path_from_utf8(numbered)) << name;
  }
  // The dot in folder d.v must not be taken for the extension, and the largest 32-bit number must
  // print in full without turning negative.
  EXPECT_EQ(numbered_file_name(std::filesystem::path("x") / "d.v" / "f.txt", 4294967295u),
            std::filesystem::path("x") / "d.v" / "f (4294967295).txt");
}

TEST(PlannerNamesTest, OutputKeysIgnoreLetterCase) {
  // Folding covers the folder part and letters beyond ASCII, not just A to Z.
  EXPECT_EQ(output_name_key(path_from_utf8("Dir/ŁÓDŹ Ä.TXT")),
            output_name_key(path_from_utf8("dir/łódź ä.txt")));
  EXPECT_NE(output_name_key(path_from_utf8("a.txt")), output_name_key(path_from_utf8("b.txt")));
  NameSet set;
  // Returns whether the name was already there, the reverse of NameSet::insert, which returns true
  // for a new name.
  EXPECT_FALSE(name_set_insert(set, "x"));
  EXPECT_TRUE(name_set_insert(set, "x"));
  EXPECT_EQ(set.size(), 1u);
}

// The shortcut must never name a folder parent_path() would not; where it declines, the caller
// asks parent_path() itself.
TEST(PlannerNamesTest, ParentFolderFromTheTexts) {
  // On Windows this is a backslash, so the table tries both separators there; elsewhere the row
  // repeats the first one.
  const std::string native_sep(1, static_cast<char>(std::filesystem::path::preferred_separator));
  // False means "not sure" as well as "no". In a/b/c the folder a is not the parent, and in ab/c
  // it merely shares the first letter; but "/b" in "/" is declined although parent_path() would
  // agree.
  const struct {
    std::string path;
    std::string folder;
    bool answer;
  } cases[] = {
      {"a/b", "a", true},          {"x/a/b.txt", "x/a", true}, {"a" + native_sep + "b", "a", true},
      {"a/b/c", "a", false},       {"ab/c", "a", false},       {"a/b", "ab", false},
      {"a//b", "a", false},        {"a/", "a", false},         {"a/b", "a/", false},
      {"/b", "/", false},          {"a", "", false},           {"b/a", "a", false},
  };
  for (const auto& c : cases) {
    const auto path = path_from_utf8(c.path);
    const auto folder = path_from_utf8(c.folder);
    EXPECT_EQ(is_parent_folder(path, folder), c.answer) << c.path << " in " << c.folder;
    // Only a positive answer is compared with parent_path(), because a refusal just sends the
    // caller there.
    if (c.answer) {
      EXPECT_EQ(path.parent_path().native(), folder.native()) << c.path;
    }
  }
}

// ---- One rule for every extraction ----

// Files on disk before, file entries in order, the mode; every file afterwards and the report's
// lists. Entry i carries "wpis i", an existing file "stary".
struct PlanCase {
  const char* label;
  ConflictMode mode;
  // Paths relative to the out folder, as are the entries and the outputs.
  std::vector<std::string> existing;
  std::vector<std::string> entries;
  std::map<std::string, std::string> outputs;
  // In the order of the entries; an entry that kept its name is absent.
  std::vector<std::pair<std::string, std::string>> renamed;  // entry, output
  std::vector<std::string> skipped;
};

// In the second case a.txt and a (2).txt are on disk, so the first entry gets a (3).txt. The
// second entry wants that very name and becomes a (3) (2).txt, and the third, a.txt again, goes on
// to a (4).txt. In overwrite mode a file on disk gives way, but the output of an earlier entry is
// numbered around; in skip mode either one makes the entry be skipped. Names differing only in
// case collide on every system.
const PlanCase kPlanCases[] = {
    {"no conflict", ConflictMode::rename, {}, {"a.txt", "b/c.txt"},
     {{"a.txt", "wpis 0"}, {"b/c.txt", "wpis 1"}}, {}, {}},
    {"rename past numbered names on disk and of entries", ConflictMode::rename, {"a.txt", "a (2).txt"},
     {"a.txt", "a (3).txt", "a.txt"},
     {{"a.txt", "stary"}, {"a (2).txt", "stary"}, {"a (3).txt", "wpis 0"}, {"a (3) (2).txt", "wpis 1"},
      {"a (4).txt", "wpis 2"}},
     {{"a.txt", "a (3).txt"}, {"a (3).txt", "a (3) (2).txt"}, {"a.txt", "a (4).txt"}}, {}},
    {"entries that differ only in case", ConflictMode::rename, {}, {"R.txt", "r.txt", "R.TXT", "r (2).txt"},
     {{"R.txt", "wpis 0"}, {"r (2).txt", "wpis 1"}, {"R (3).TXT", "wpis 2"}, {"r (2) (2).txt", "wpis 3"}},
     {{"r.txt", "r (2).txt"}, {"R.TXT", "R (3).TXT"}, {"r (2).txt", "r (2) (2).txt"}}, {}},
    {"names without an extension", ConflictMode::rename, {".profile"}, {"LICENSE", "LICENSE", ".profile"},
     {{"LICENSE", "wpis 0"}, {"LICENSE (2)", "wpis 1"}, {".profile", "stary"}, {".profile (2)", "wpis 2"}},
     {{"LICENSE", "LICENSE (2)"}, {".profile", ".profile (2)"}}, {}},
    {"folders apart", ConflictMode::rename, {"d/x.txt"}, {"d/x.txt", "e/x.txt", "d/x.txt"},
     {{"d/x.txt", "stary"}, {"d/x (2).txt", "wpis 0"}, {"e/x.txt", "wpis 1"}, {"d/x (3).txt", "wpis 2"}},
     {{"d/x.txt", "d/x (2).txt"}, {"d/x.txt", "d/x (3).txt"}}, {}},
    {"overwrite replaces files on disk but never an earlier entry", ConflictMode::overwrite, {"a.txt", "b.txt"},
     {"a.txt", "a.txt", "A.txt"},
     {{"a.txt", "wpis 0"}, {"a (2).txt", "wpis 1"}, {"A (3).txt", "wpis 2"}, {"b.txt", "stary"}},
     {{"a.txt", "a (2).txt"}, {"A.txt", "A (3).txt"}}, {}},
    {"skip", ConflictMode::skip, {"a.txt"}, {"a.txt", "b.txt", "B.txt", "c/d.txt"},
     {{"a.txt", "stary"}, {"b.txt", "wpis 1"}, {"c/d.txt", "wpis 3"}}, {}, {"a.txt", "B.txt"}},
};

// The content tells which entry a file came from, so two outputs swapped by mistake are noticed.
std::string entry_content(std::size_t at) { return "wpis " + std::to_string(at); }

class PlannerTest : public ::testing::Test {
 protected:
  // The out folder is emptied first, because each case runs twice and the files of one run would
  // be conflicts for the next.
  void prepare(const PlanCase& c) {
    std::filesystem::remove_all(out());
    std::filesystem::create_directories(out());
    for (const auto& name : c.existing) tree_.file("out/" + name, "stary");
  }

  // The entries through the general extraction sink, one after another.
  ExtractReport through_sink(const PlanCase& c) {
    const CancelFlag cancel{0};
    // The source file lies beside out, not in it, so it is not counted among the outputs.
    auto sink = sink_new(tree_.file("zrodlo.zip", "x"), out(), c.mode, unlimited_extract_limits(), 0, {}, cancel);
    EXPECT_TRUE(sink.has_value());
    for (std::size_t at = 0; at < c.entries.size(); ++at) {
      const std::string content = entry_content(at);
      SpanReader reader(bytes_of(content));
      const auto written = sink_write_file(*sink, c.entries[at], content.size(), 0, 0x20, reader);
      EXPECT_TRUE(written.has_value()) << c.entries[at];
    }
    return sink_finish(std::move(*sink));
  }

  // The entries as an own archive, extracted on several threads.
  ExtractReport through_own_archive(const PlanCase& c) {
    std::vector<testing::ArchiveItem> items;
    for (std::size_t at = 0; at < c.entries.size(); ++at) items.push_back({c.entries[at], entry_content(at)});
    const auto path = tree_.at("wlasne.kvip");
    testing::write_archive_file(path, testing::build_test_archive(items, {}));
    const auto opened = kvip_open_archive(path, {}, {});
    EXPECT_TRUE(opened.has_value());
    const CancelFlag cancel{0};
    // Four threads write at once, yet the numbers must follow the order of the entries, not the
    // order in which threads finish.
    auto report = kvip_extract_parallel(*opened, out(), 4, c.mode, {}, cancel);
    EXPECT_TRUE(report.has_value()) << report.error().message();
    return std::move(*report);
  }

  void expect_outcome(const PlanCase& c, const ExtractReport& report) {
    std::map<std::string, std::string> outputs;
    for (const auto& name : tree_of(out())) {
      // tree_of gives folders a trailing slash; they are left out because the table describes
      // files only.
      if (!name.ends_with('/')) outputs[name] = contents(out() / path_from_utf8(name));
    }
    EXPECT_EQ(outputs, c.outputs);
    std::vector<RenamedEntry> renamed;
    // The report holds full output paths, while the table has them relative to out.
    for (const auto& [entry, output] : c.renamed) renamed.push_back({entry, out() / path_from_utf8(output)});
    EXPECT_EQ(report.renamed, renamed);
    EXPECT_EQ(report.skipped, c.skipped);
  }

  std::filesystem::path out() const { return tree_.at("out"); }

  TempTree tree_{"planner"};
};

TEST_F(PlannerTest, EveryExtractionFollowsTheSameRule) {
  for (const PlanCase& c : kPlanCases) {
    SCOPED_TRACE(c.label);
    {
      SCOPED_TRACE("general sink");
      prepare(c);
      expect_outcome(c, through_sink(c));
    }
    {
      SCOPED_TRACE("own archive");
      prepare(c);
      expect_outcome(c, through_own_archive(c));
    }
  }
}

// The search for a free number goes on where the last one for that name ended: many entries of
// one name take linear time, not quadratic (minutes for this many), and get 2, 3, 4, ... in order.
TEST_F(PlannerTest, ManyEntriesOfOneNameAreNumberedInTurn) {
  constexpr std::uint32_t kEntries = 20'000;
  OutputPlanner planner(ConflictMode::rename);
  const NameSet nothing_kept;
  // The destination is told that no names are kept; the file on disk is the single obstacle
  // besides the planner's own earlier answers.
  UnchangingDestination disk(nothing_kept);
  ExtractReport report;
  const auto planned = out() / "raport.pdf";
  // A gap in the middle of the numbering: 3 must be passed over without stopping or restarting the
  // search.
  tree_.file("out/raport (3).pdf", "stary");
  std::vector<std::filesystem::path> expected{planned};
  // The list runs raport.pdf, (2), (4), (5) and so on, so from the third entry on the number is
  // the index plus 2 and the last one is (20001).
  for (std::uint32_t n = 2; expected.size() < kEntries; ++n) {
    if (n != 3) expected.push_back(numbered_file_name(planned, n));
  }
  for (std::uint32_t at = 0; at < kEntries; ++at) {
    // The loop writes no files, so names given to earlier entries must be remembered by the
    // planning itself and not found on disk.
    const auto path = planner.plan(report, "raport.pdf", planned, true, disk);
    ASSERT_TRUE(path.has_value());
    ASSERT_EQ(*path, expected[at]) << at;
  }
  // The first entry keeps its planned name and is not reported as renamed.
  EXPECT_EQ(report.renamed.size(), kEntries - 1);
}

}  // namespace
}  // namespace kovra
