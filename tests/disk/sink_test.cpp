#include "core/disk/sink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "core/system/win.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using testing::contents;
using testing::is_writable;
using testing::tree_of;

// Used in limits to switch a bound off, and as a size or count at which an unguarded sum would
// wrap round.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kMiB = 1024 * 1024;

// Error codes whose display texts the tests choose, as readers of other formats produce them.
class TextCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "test"; }
  // The code is an index into the list of texts, so at() throws for a code that error_with_text
  // did not hand out.
  std::string message(int code) const override { return texts().at(static_cast<std::size_t>(code)); }
  // The list is shared by the tests of this program and only grows, so a code given out earlier
  // keeps its text.
  static std::vector<std::string>& texts() {
    static std::vector<std::string> all;
    return all;
  }
};

// Appends the text and returns its index as the code: the third text gets code 2. The category is
// static because an error_code keeps only a pointer to it and compares categories by address.
std::error_code error_with_text(std::string text) {
  static const TextCategory category;
  TextCategory::texts().push_back(std::move(text));
  return {static_cast<int>(TextCategory::texts().size() - 1), category};
}

// Serves its data in pieces; can fail, set a cancel flag or be interrupted on the way.
class ScriptedReader final : public ByteReader {
 public:
  // A read returns at most one piece, however large the buffer, so a test can decide how many
  // reads its data takes.
  explicit ScriptedReader(std::string data, std::size_t piece = 64 * 1024)
      : data_(std::move(data)), piece_(piece) {}

  // The data before the mark is still served; the first read that starts at or beyond it fails,
  // and so does each one after it.
  ScriptedReader& fail_after(std::size_t bytes, std::error_code error) {
    fail_at_ = bytes;
    error_ = error;
    return *this;
  }
  // Keeps a pointer to the flag, so the flag must outlive the reader. The read that sets it still
  // returns data: with pieces of 1 MiB and a mark at 2 MiB, the third read sets the flag and
  // delivers the third piece.
  ScriptedReader& cancel_after(std::size_t bytes, CancelFlag& flag) {
    cancel_at_ = bytes;
    flag_ = &flag;
    return *this;
  }
  ScriptedReader& interrupt_each_read() {
    interrupt_ = true;
    return *this;
  }

  IoResult<std::size_t> read(std::span<std::byte> buffer) override {
    // Every other call fails with "interrupted" when asked to.
    if (interrupt_ && (interrupted_ = !interrupted_)) {
      // The state is flipped before it is tested, so the very first call is the one that fails.
      // Nothing is consumed here, and a repeated call gets the bytes that were due.
      return std::unexpected(std::make_error_code(std::errc::interrupted));
    }
    // The flag is set before the failure is checked, so with both marks at the same place one call
    // cancels and then fails. The "failure after a cancel" case relies on this order.
    if (flag_ && at_ >= cancel_at_) flag_->store(1);
    if (fail_at_ && at_ >= *fail_at_) return std::unexpected(error_);
    // At the end of the data the last term is 0, and a count of 0 tells the caller that nothing is
    // left.
    const std::size_t count = std::min({buffer.size(), piece_, data_.size() - at_});
    std::copy_n(reinterpret_cast<const std::byte*>(data_.data() + at_), count, buffer.data());
    at_ += count;
    return count;
  }

 private:
  std::string data_;
  std::size_t piece_;
  std::size_t at_ = 0;
  std::optional<std::size_t> fail_at_;
  std::error_code error_;
  // Has a meaning only once flag_ is set, as 0 would otherwise cancel at the first read.
  std::size_t cancel_at_ = 0;
  CancelFlag* flag_ = nullptr;
  bool interrupt_ = false;
  bool interrupted_ = false;
};

// A Mark-of-the-Web stand-in that keeps streams in memory, keyed by stream path.
struct FakeZones {
  std::map<std::string, std::string> streams;
  // Streams listed here still report a size and fail only when they are read.
  std::set<std::string> unreadable;
  bool refuse_writes = false;
  std::vector<std::string> writes;                 // stream paths, in order
  std::vector<bool> target_writable_while_marked;  // per write

  // Returns three functions: the size of a stream, or none if it is absent; its first bytes; and
  // writing one. They capture this object by pointer, so it must stay in place for as long as a
  // sink uses them.
  ZoneStreamSystem system() {
    return {
        [this](const std::filesystem::path& stream) -> std::optional<std::uint64_t> {
          const auto found = streams.find(path_to_utf8(stream));
          if (found == streams.end()) return std::nullopt;
          return found->second.size();
        },
        [this](const std::filesystem::path& stream, std::size_t max_bytes) -> IoResult<std::string> {
          const std::string key = path_to_utf8(stream);
          if (unreadable.contains(key)) return std::unexpected(std::make_error_code(std::errc::io_error));
          return streams.at(key).substr(0, max_bytes);
        },
        [this](const std::filesystem::path& stream, std::string_view content) {
          const std::string key = path_to_utf8(stream);
          writes.push_back(key);
          // The file's own path is the stream's path without the 16 characters of
          // ":Zone.Identifier".
          const std::string file = key.substr(0, key.size() - std::string_view(":Zone.Identifier").size());
          // Recorded before a refusal is considered, so this list and the list of writes always
          // have the same length.
          target_writable_while_marked.push_back(is_writable(path_from_utf8(file)));
          if (refuse_writes) return std::make_error_code(std::errc::permission_denied);
          streams[key] = std::string(content);
          return std::error_code{};
        },
    };
  }
};

class SinkTest : public ::testing::Test {
 protected:
  // Eight random bytes give 16 hex digits in the folder name, which keeps tests running side by
  // side out of each other's files.
  SinkTest() {
    std::array<std::byte, 8> random{};
    EXPECT_TRUE(fill_random(random));
    root_ = std::filesystem::temp_directory_path() /
            ("kovra-sink-test-" + hex_lower(std::string_view(reinterpret_cast<const char*>(random.data()), 8)));
    // The output folder is only named here, not created, so a sink normally has to make it.
    out_ = root_ / "out";
    archive_ = root_ / "source.zip";
    std::filesystem::create_directories(root_);
    set_archive_size(1000);
  }
  ~SinkTest() override {
    // Read-only outputs could not be deleted on Windows.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(root_, ignored);
  }

  // Gives the archive a size without real content. A sink notes the size when it is made, so call
  // this before make_sink.
  void set_archive_size(std::uint64_t size) {
    auto file = File::open(archive_, FileOpen::create_or_truncate);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->resize(size));
  }

  // Creates the folders on the way, so a name may contain slashes, and replaces a file that is
  // already there.
  void put(const std::string& name, std::string_view content) {
    const auto path = out_ / path_from_utf8(name);
    std::filesystem::create_directories(path.parent_path());
    auto file = File::open(path, FileOpen::create_or_truncate);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(std::as_bytes(std::span(content.data(), content.size()))));
  }

  // Announces a total of 0, which the progress reports treat as unknown. The sink watches cancel_
  // itself rather than its value at this moment, so a test may set the flag afterwards. With no
  // destination the sink makes a test run that writes nothing.
  ExtractSink make_sink(ConflictMode conflict = ConflictMode::rename, ExtractLimits limits = {},
                        bool with_destination = true, ZoneStreamSystem zones = default_zone_stream_system()) {
    auto sink = sink_new(archive_, with_destination ? std::optional(out_) : std::nullopt, conflict, limits, 0,
                         recorder_.callback(), cancel_, std::move(zones));
    EXPECT_TRUE(sink) << sink.error().message();
    return std::move(*sink);
  }

  // Serves the data in pieces of 64 KiB. By default no size is declared, the time is 0, meaning
  // none, and only the archive attribute 0x20 is set.
  Result<std::string> write(ExtractSink& sink, std::string_view name, std::string data,
                            std::optional<std::uint64_t> declared = std::nullopt, std::uint64_t time = 0,
                            std::uint8_t attributes = 0x20) {
    ScriptedReader reader(std::move(data));
    return sink_write_file(sink, name, declared, time, attributes, reader);
  }

  std::filesystem::path root_;
  std::filesystem::path out_;
  std::filesystem::path archive_;
  CancelFlag cancel_{0};
  ProgressRecorder recorder_;
};

// ---- Names ----

TEST(SinkNamesTest, NormalizeEntrySeparators) {
  // Leading "./" parts go however often they repeat, backslashes become slashes, and trailing
  // slashes are cut. A name may end up empty, as "./" does. A lone "." and a leading ".." stay, so
  // that the check for unsafe names can still see them.
  const std::pair<const char*, const char*> cases[] = {
      {"./docs\\a.txt", "docs/a.txt"}, {"././a", "a"}, {"./", ""},       {"/", ""},
      {"a/b//", "a/b"},                {".", "."},      {"..\\x", "../x"}, {".\\.\\x\\", "x"},
  };
  for (const auto& [name, normal] : cases) EXPECT_EQ(normalize_entry_separators(name), normal) << name;
}

TEST(SinkNamesTest, HiddenCharactersAtTheEdgesOfTheirRanges) {
  // Each range is tested at its first and last character and just outside: 200B to 200F, 202A to
  // 202E, 2066 to 2069, and FEFF alone.
  const std::pair<char32_t, bool> cases[] = {
      {0x200A, false}, {0x200B, true}, {0x200F, true}, {0x2010, false}, {0x2029, false}, {0x202A, true},
      {0x202E, true},  {0x202F, false}, {0x2065, false}, {0x2066, true}, {0x2069, true},  {0x206A, false},
      {0xFEFE, false}, {0xFEFF, true},  {0xFF00, false},
  };
  for (const auto& [code, hidden] : cases) {
    std::string name = "raport";
    // Going through a path converts the single code point to UTF-8, the form in which entry names
    // arrive.
    name += path_to_utf8(std::filesystem::path(std::u32string(1, code)));
    name += "fdp.exe";
    EXPECT_EQ(name_has_hidden_chars(name), hidden) << std::hex << static_cast<std::uint32_t>(code);
  }
  EXPECT_FALSE(name_has_hidden_chars("plain/name.txt"));
  // The bytes of U+202E without their lead byte are no character.
  EXPECT_FALSE(name_has_hidden_chars("a\x80\xAE.txt"));
}

TEST(SinkNamesTest, ReadErrorsByTheirText) {
  struct Case {
    const char* text;
    ErrorKind kind;
    const char* detail;
  };
  // The error is classified by words in its text, without regard to case, as "PASSWORD" shows. A
  // wrong password carries no detail. A checksum error gets one fixed sentence whatever its
  // wording, and a text with none of the known words is passed on behind the entry's name as
  // Corrupted.
  const Case cases[] = {
      {"AES: Authentication Code mismatch", ErrorKind::Tampered,
       "d/x.bin: zaszyfrowane dane zostały zmienione albo uszkodzone (kod uwierzytelniający się nie zgadza; "
       "rzadko - błędne hasło)"},
      {"Wrong PASSWORD?", ErrorKind::WrongPassword, ""},
      {"zle haslo", ErrorKind::WrongPassword, ""},
      {"CRC mismatch", ErrorKind::Corrupted, "d/x.bin: suma kontrolna sie nie zgadza"},
      {"bad checksum", ErrorKind::Corrupted, "d/x.bin: suma kontrolna sie nie zgadza"},
      {"unexpected end of stream", ErrorKind::Corrupted, "d/x.bin: unexpected end of stream"},
  };
  for (const auto& c : cases) {
    const CoreError error = sevenz_read_error_to_core(error_with_text(c.text), "d/x.bin");
    EXPECT_EQ(error.kind(), c.kind) << c.text;
    EXPECT_EQ(error.detail(), c.detail) << c.text;
  }
}

// ---- Conflicts ----

TEST_F(SinkTest, ConflictModes) {
  struct Case {
    const char* label;
    ConflictMode mode;
    std::vector<std::string> existing;
    std::map<std::string, std::string> expected;  // every file afterwards
    std::vector<std::string> skipped;
    std::vector<std::pair<std::string, std::string>> renamed;  // entry, output below out_
  };
  // Numbering starts at 2 and moves to the first free number: with "raport.pdf" and "raport
  // (2).pdf" present the new file becomes "raport (3).pdf". Overwriting is not reported as a
  // rename or a skip.
  const Case cases[] = {
      {"rename", ConflictMode::rename, {"raport.pdf"},
       {{"raport.pdf", "old"}, {"raport (2).pdf", "new"}}, {}, {{"raport.pdf", "raport (2).pdf"}}},
      {"rename past a numbered name", ConflictMode::rename, {"raport.pdf", "raport (2).pdf"},
       {{"raport.pdf", "old"}, {"raport (2).pdf", "old"}, {"raport (3).pdf", "new"}}, {},
       {{"raport.pdf", "raport (3).pdf"}}},
      {"overwrite", ConflictMode::overwrite, {"raport.pdf"}, {{"raport.pdf", "new"}}, {}, {}},
      {"skip", ConflictMode::skip, {"raport.pdf"}, {{"raport.pdf", "old"}}, {"raport.pdf"}, {}},
      {"no conflict", ConflictMode::skip, {}, {{"raport.pdf", "new"}}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(out_);
    for (const auto& name : c.existing) put(name, "old");
    auto sink = make_sink(c.mode);
    const auto hash = write(sink, "raport.pdf", "new");
    ASSERT_TRUE(hash) << hash.error().message();
    // The digest comes back in the skip case too, because a skipped entry is still read to its
    // end.
    EXPECT_EQ(*hash, "11507a0e2f5e69d5dfa40a62a1bd7b6ee57e6bcd85c67c9b8431b36fff21c437");
    const ExtractReport report = sink_finish(std::move(sink));

    std::map<std::string, std::string> files;
    // The whole folder is compared, not just the expected file, so a leftover temporary file would
    // fail the test as well.
    for (const auto& name : tree_of(out_)) files[name] = contents(out_ / path_from_utf8(name));
    EXPECT_EQ(files, c.expected);
    EXPECT_EQ(report.skipped, c.skipped);
    std::vector<RenamedEntry> renamed;
    for (const auto& [name, output] : c.renamed) renamed.push_back({name, out_ / path_from_utf8(output)});
    EXPECT_EQ(report.renamed, renamed);
    // The counters cover entries read rather than files written, so a skipped entry counts as one
    // file of 3 bytes.
    EXPECT_EQ(report.files, 1u);
    EXPECT_EQ(report.bytes, 3u);
  }
}

// Names within one run are compared without regard to case, even on a disk that could hold both.
// Overwrite mode renames the second entry as well, since it may replace files from before the run
// but not an earlier entry's output.
TEST_F(SinkTest, EntriesDifferingInCaseCollide) {
  const std::pair<ConflictMode, std::vector<std::string>> cases[] = {
      {ConflictMode::rename, {"A.txt", "a (2).txt"}},
      {ConflictMode::overwrite, {"A.txt", "a (2).txt"}},
      {ConflictMode::skip, {"A.txt"}},
  };
  for (const auto& [mode, tree] : cases) {
    SCOPED_TRACE(static_cast<int>(mode));
    std::filesystem::remove_all(out_);
    auto sink = make_sink(mode);
    ASSERT_TRUE(write(sink, "A.txt", "first"));
    ASSERT_TRUE(write(sink, "a.txt", "second"));
    const ExtractReport report = sink_finish(std::move(sink));
    EXPECT_EQ(tree_of(out_), tree);
    EXPECT_EQ(contents(out_ / "A.txt"), "first");
    EXPECT_EQ(report.files, 2u);
    if (mode == ConflictMode::skip) {
      EXPECT_EQ(report.skipped, std::vector<std::string>{"a.txt"});
    } else {
      EXPECT_EQ(contents(out_ / "a (2).txt"), "second");
      ASSERT_EQ(report.renamed.size(), 1u);
      EXPECT_EQ(report.renamed[0].name, "a.txt");
    }
  }
}

TEST_F(SinkTest, OverwriteNeverReplacesAFolderOrAnEarlierEntry) {
  // Three different obstacles each lead to a rename: a folder already on disk, a folder entry that
  // differs only in case, and an earlier file whose name matches once "./" is removed.
  std::filesystem::create_directories(out_ / "taken");
  auto sink = make_sink(ConflictMode::overwrite);
  ASSERT_TRUE(write(sink, "taken", "file over a folder"));
  ASSERT_TRUE(sink_create_dir(sink, "Docs", 0));
  ASSERT_TRUE(write(sink, "docs", "file over a folder entry"));
  ASSERT_TRUE(write(sink, "x.txt", "1"));
  ASSERT_TRUE(write(sink, "./x.txt", "2"));
  const ExtractReport report = sink_finish(std::move(sink));
  EXPECT_EQ(tree_of(out_),
            (std::vector<std::string>{"Docs/", "docs (2)", "taken (2)", "taken/", "x (2).txt", "x.txt"}));
  EXPECT_EQ(contents(out_ / "x.txt"), "1");
  EXPECT_EQ(contents(out_ / "x (2).txt"), "2");
  EXPECT_EQ(report.renamed.size(), 3u);
}

// In a folder the sink made itself, names are settled from the extraction's own records rather
// than the disk: a folder made on the way to a file takes its name as surely as a folder entry.
TEST_F(SinkTest, FoldersMadeOnTheWayTakeTheirNames) {
  struct Case {
    ConflictMode mode;
    std::vector<std::string> tree;
    std::vector<std::string> skipped;
  };
  // The second entry wants the name of a folder made for the first, and the third repeats the
  // first. Two modes number both of them; skip mode lists both and leaves the tree as the first
  // entry made it.
  const Case cases[] = {
      {ConflictMode::rename, {"docs/", "docs/sub (2)", "docs/sub/", "docs/sub/a (2).txt", "docs/sub/a.txt"}, {}},
      {ConflictMode::overwrite, {"docs/", "docs/sub (2)", "docs/sub/", "docs/sub/a (2).txt", "docs/sub/a.txt"}, {}},
      {ConflictMode::skip, {"docs/", "docs/sub/", "docs/sub/a.txt"}, {"docs/sub", "docs/sub/a.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    std::filesystem::remove_all(out_);
    auto sink = make_sink(c.mode);
    ASSERT_TRUE(write(sink, "docs/sub/a.txt", "first"));
    ASSERT_TRUE(write(sink, "docs/sub", "a file where a folder was made"));
    ASSERT_TRUE(write(sink, "docs/sub/a.txt", "second"));
    const ExtractReport report = sink_finish(std::move(sink));
    EXPECT_EQ(tree_of(out_), c.tree);
    EXPECT_EQ(contents(out_ / "docs" / "sub" / "a.txt"), "first");
    EXPECT_EQ(report.skipped, c.skipped);
  }
}

// A file or a link to a file outside, put by someone else where the sink made a folder a moment
// before, is never written into or through: the entry fails and both stay as they were.
TEST_F(SinkTest, NothingPlantedInAFolderTheSinkMadeIsWrittenThrough) {
  const auto outside = root_ / "outside.txt";
  {
    auto file = File::open(outside, FileOpen::create_or_truncate);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(std::as_bytes(std::span("outside", 7))));
  }
  // Each function puts something at the given path and tells whether it could. The link is the one
  // that may fail, and it comes second, so the planted file has been tested in each mode before a
  // skip ends the test.
  const std::pair<const char*, std::function<bool(const std::filesystem::path&)>> planters[] = {
      {"file", [this](const std::filesystem::path&) { put("d/x.txt", "planted"); return true; }},
      {"link", [&outside](const std::filesystem::path& at) {
         std::error_code error;
         std::filesystem::create_symlink(outside, at, error);
         return !error;
       }},
  };
  for (const auto& [what, plant] : planters) {
    for (const ConflictMode mode : {ConflictMode::rename, ConflictMode::overwrite, ConflictMode::skip}) {
      SCOPED_TRACE(std::string(what) + " " + std::to_string(static_cast<int>(mode)));
      std::filesystem::remove_all(out_);
      auto sink = make_sink(mode);
      ASSERT_TRUE(sink_create_dir(sink, "d", 0));
      if (!plant(out_ / "d" / "x.txt")) GTEST_SKIP() << "no file links here";
      // The sink made "d" itself and has no record of "x.txt" in it, so it expects the name to be
      // free. Creating the file then fails with an Io error in each mode, where a consulted disk
      // would have led to a rename, an overwrite or a skip.
      const auto written = write(sink, "d/x.txt", "evil");
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().kind(), ErrorKind::Io);
      EXPECT_EQ(contents(outside), "outside");
      EXPECT_EQ(tree_of(out_), (std::vector<std::string>{"d/", "d/x.txt"}));
      if (std::string_view(what) == "file") {
        EXPECT_EQ(contents(out_ / "d" / "x.txt"), "planted");
      } else {
        EXPECT_TRUE(std::filesystem::is_symlink(out_ / "d" / "x.txt"));
      }
    }
  }
}

// Unpacking beside the archive: an entry of the archive's name never replaces the archive, not
// even in overwrite mode; it gets a new name, as when a folder is in the way.
TEST_F(SinkTest, TheArchiveBeingReadIsNeverOverwritten) {
  struct Case {
    ConflictMode mode;
    std::vector<std::string> tree;
    std::vector<std::string> skipped;
  };
  const Case cases[] = {
      {ConflictMode::overwrite, {"archiwum (2).zip", "archiwum.zip"}, {}},
      {ConflictMode::rename, {"archiwum (2).zip", "archiwum.zip"}, {}},
      {ConflictMode::skip, {"archiwum.zip"}, {"archiwum.zip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    std::filesystem::remove_all(out_);
    put("archiwum.zip", "archiwum");
    // Calls sink_new directly because the archive has to lie inside the output folder, which
    // make_sink does not arrange.
    auto sink = sink_new(out_ / "archiwum.zip", out_, c.mode, {}, 0, recorder_.callback(), cancel_);
    ASSERT_TRUE(sink.has_value());
    ASSERT_TRUE(write(*sink, "archiwum.zip", "wpis"));
    const ExtractReport report = sink_finish(std::move(*sink));
    EXPECT_EQ(tree_of(out_), c.tree);
    EXPECT_EQ(contents(out_ / "archiwum.zip"), "archiwum");
    EXPECT_EQ(report.skipped, c.skipped);
    // One of two things happens to the entry: it is renamed, or in skip mode it is listed as
    // skipped. It is never written under the archive's name.
    EXPECT_EQ(report.renamed.size(), c.skipped.empty() ? 1u : 0u);
  }
}

// ---- Failures leave nothing behind ----

TEST_F(SinkTest, FailedEntryKeepsTheOldFileAndLeavesNoTemporaryFile) {
  // Three pieces of 1 MiB, so that a mark at 2 MiB is met after part of the entry has already been
  // written.
  const std::string big(3 * kMiB, 'n');
  struct Case {
    const char* label;
    ExtractLimits limits;
    std::optional<std::uint64_t> declared;
    std::function<void(ScriptedReader&, CancelFlag&)> script;
    ErrorKind kind;
    std::string detail;
  };
  // The cap is 2 x 1,048,576 + 1 = 2,097,153 bytes, which two pieces stay below and the third
  // exceeds. Where a cancel and a read error fall together, the cancel is what gets reported. The
  // declared sizes miss the real one by a single byte in each direction.
  const Case cases[] = {
      {"cancel while reading", {}, std::nullopt,
       [](ScriptedReader& r, CancelFlag& flag) { r.cancel_after(2 * kMiB, flag); }, ErrorKind::Cancelled, ""},
      {"cap reached while reading", unlimited_extract_limits(2 * kMiB + 1), std::nullopt, {}, ErrorKind::Limit,
       "rozpakowane dane przekroczyly limit 2097153 B"},
      {"damaged data", {}, std::nullopt,
       [](ScriptedReader& r, CancelFlag&) { r.fail_after(2 * kMiB, error_with_text("inflate: invalid code")); },
       ErrorKind::Corrupted, "keep.txt: inflate: invalid code"},
      {"failure after a cancel", {}, std::nullopt,
       [](ScriptedReader& r, CancelFlag& flag) {
         r.cancel_after(kMiB, flag).fail_after(kMiB, error_with_text("x"));
       },
       ErrorKind::Cancelled, ""},
      {"shorter than declared", {}, big.size() + 1, {}, ErrorKind::Corrupted,
       "keep.txt: plik krotszy niz deklaruje archiwum"},
      {"longer than declared", {}, big.size() - 1, {}, ErrorKind::Corrupted,
       "keep.txt: dane dluzsze niz deklaruje archiwum"},
  };
  for (const bool existing : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (existing ? ", over an existing file" : ", new file"));
      std::filesystem::remove_all(out_);
      if (existing) put("keep.txt", "the user's own data");
      // The flag is shared by the cases, and one that cancels would otherwise stop the next before
      // it starts.
      cancel_ = 0;
      auto sink = make_sink(ConflictMode::overwrite, c.limits);
      ScriptedReader reader(big, kMiB);
      // Cases without a script hold an empty function, which would throw if called.
      if (c.script) c.script(reader, cancel_);
      const auto written = sink_write_file(sink, "keep.txt", c.declared, 0, 0x20, reader);
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().kind(), c.kind);
      EXPECT_EQ(written.error().detail(), c.detail);
      // An exact listing proves two things at once: the old file is still there under its name,
      // and no temporary file remains beside it.
      EXPECT_EQ(tree_of(out_), existing ? std::vector<std::string>{"keep.txt"} : std::vector<std::string>{});
      if (existing) {
        EXPECT_EQ(contents(out_ / "keep.txt"), "the user's own data");
      }
      // The counters grow only when an entry is completed, so the bytes read before the failure do
      // not show in the report.
      EXPECT_EQ(sink.report.files, 0u);
      EXPECT_EQ(sink.report.bytes, 0u);
    }
  }
}

TEST_F(SinkTest, CancelBeforeAnEntryStopsAtOnce) {
  auto sink = make_sink();
  // Set after the sink was made and before an entry begins. The entry count stays 0 below, so the
  // flag is looked at before the entry is counted.
  cancel_ = 1;
  const auto written = write(sink, "a.txt", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), ErrorKind::Cancelled);
  const auto dir = sink_create_dir(sink, "d", 0);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().kind(), ErrorKind::Cancelled);
  EXPECT_EQ(sink.entries_seen, 0u);
  EXPECT_TRUE(tree_of(out_).empty());
}

TEST_F(SinkTest, InterruptedReadsAreRepeated) {
  auto sink = make_sink();
  // One byte per read, with a failed call before each: fail, "a", fail, "b", fail, "c", fail, end.
  // A sink that gave up on, or lost a byte to, an interruption would miss the digest.
  ScriptedReader reader("abc", 1);
  reader.interrupt_each_read();
  const auto hash = sink_write_file(sink, "abc.txt", 3, 0, 0, reader);
  ASSERT_TRUE(hash) << hash.error().message();
  EXPECT_EQ(*hash, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(contents(out_ / "abc.txt"), "abc");
}

// A reader with no use for the digest turns hashing off: the file and the report are the same,
// only the digest is left empty.
TEST_F(SinkTest, HashingOffChangesNothingButTheDigest) {
  for (const bool hash_files : {true, false}) {
    SCOPED_TRACE(hash_files);
    auto sink = make_sink();
    // Has to be set before the first entry is written to take effect for it.
    sink.hash_files = hash_files;
    const auto hash = write(sink, "abc.txt", "abc", 3);
    ASSERT_TRUE(hash) << hash.error().message();
    EXPECT_EQ(*hash, hash_files ? "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" : "");
    EXPECT_EQ(contents(out_ / "abc.txt"), "abc");
    const ExtractReport report = sink_finish(std::move(sink));
    EXPECT_EQ(report.files, 1u);
    EXPECT_EQ(report.bytes, 3u);
    // Clears the name for the second round. In rename mode the leftover file would push the next
    // one to "abc (2).txt".
    std::filesystem::remove(out_ / "abc.txt");
  }
}

TEST_F(SinkTest, EmptyNamesAndFoldersOverFiles) {
  auto sink = make_sink();
  // Both names are empty once normalised. A file cannot do without a name, so its entry is an
  // error. For a folder it just means the output folder itself, which is accepted and not counted.
  for (const char* name : {"/", "./"}) {
    const auto written = write(sink, name, "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind(), ErrorKind::Corrupted);
    EXPECT_EQ(written.error().detail(), "plik bez nazwy w archiwum");
    EXPECT_TRUE(sink_create_dir(sink, name, 0));
  }
  EXPECT_EQ(sink.report.dirs, 0u);
  ASSERT_TRUE(write(sink, "./docs\\a.txt", "a"));
  EXPECT_EQ(contents(out_ / "docs" / "a.txt"), "a");
  // A folder, or a file whose folder, would have to be where a file is: that one entry is left
  // out and listed, and the entries after it are extracted.
  EXPECT_TRUE(sink_create_dir(sink, "docs/a.txt", 0));
  // These calls succeed although nothing is written, so a caller must look at the skipped list and
  // the warnings to learn of it. Each of the three entries left out here appears in both.
  EXPECT_TRUE(write(sink, "docs/a.txt/b", "b"));
  EXPECT_TRUE(write(sink, "docs/a.txt/c/d", "d"));
  ASSERT_TRUE(write(sink, "docs/later.txt", "later"));
  const ExtractReport report = sink_finish(std::move(sink));
  EXPECT_EQ(tree_of(out_), (std::vector<std::string>{"docs/", "docs/a.txt", "docs/later.txt"}));
  EXPECT_EQ(report.skipped, (std::vector<std::string>{"docs/a.txt", "docs/a.txt/b", "docs/a.txt/c/d"}));
  ASSERT_EQ(report.warnings.size(), 3u);
  EXPECT_EQ(report.warnings[1], "docs/a.txt/b: nie zapisano - w miejscu folderu jest plik o tej samej nazwie");
}

// ---- Unsafe and suspicious names ----

TEST_F(SinkTest, UnsafeNamesAreListedAndNotWritten) {
  // One name for each rule: a step to the parent folder, a reserved device name, a colon, and a
  // component ending in a space or in a dot. With "/d" appended, the same fault has to be found in
  // the middle of a path.
  const std::vector<std::string> unsafe = {"../x", "a/CON.txt", "a:b", "dir /x", "x."};
  auto sink = make_sink();
  for (const auto& name : unsafe) {
    ASSERT_TRUE(write(sink, name, "evil")) << name;
    ASSERT_TRUE(sink_create_dir(sink, name + "/d", 0)) << name;
  }
  ASSERT_TRUE(write(sink, "ok.txt", "fine"));
  const ExtractReport report = sink_finish(std::move(sink));
  std::vector<std::string> listed;
  for (const auto& name : unsafe) {
    listed.push_back(name);
    listed.push_back(name + "/d");
  }
  EXPECT_EQ(report.unsafe_paths, listed);
  EXPECT_EQ(tree_of(out_), std::vector<std::string>{"ok.txt"});
  // Entries that are not written still count: 5 + 1 files, 5 folders, and 5 x 4 + 4 = 24 bytes.
  EXPECT_EQ(report.files, 6u);
  EXPECT_EQ(report.dirs, 5u);
  EXPECT_EQ(report.bytes, 5 * 4u + 4u);
  // This is where "../x" would have landed, one level above the output folder.
  EXPECT_FALSE(std::filesystem::exists(root_ / "x"));
}

TEST_F(SinkTest, HiddenCharactersAreExtractedAndListed) {
  // U+202E makes the text after it display from right to left, so this name ends in "exe.pdf" on
  // screen while the file is an .exe. The name is kept as it is and only listed.
  const std::string name = "faktura\u202Efdp.exe";
  auto sink = make_sink();
  ASSERT_TRUE(write(sink, name, "MZ"));
  ASSERT_TRUE(write(sink, "plain.txt", "x"));
  const ExtractReport report = sink_finish(std::move(sink));
  EXPECT_EQ(report.suspicious, std::vector<std::string>{name});
  EXPECT_EQ(contents(out_ / path_from_utf8(name)), "MZ");
}

// ---- Limits ----

TEST_F(SinkTest, LimitTestAtItsBoundaries) {
  struct Case {
    std::uint64_t archive_size;
    // In the order given in braces: the highest ratio, the floor up to which the ratio is not
    // applied, the highest number of entries, and a cap on unpacked bytes where 0 means none.
    ExtractLimits limits;
    std::uint64_t total;
    const char* failure;  // null: passes
  };
  const char* ratio_text = "stopien kompresji ponad 1000:1 - wyglada na bombe zip";
  const ExtractLimits standard = standard_extract_limits();
  // The ratio is a whole-number quotient, so the remainder is ignored. With an archive of
  // 10,000,000 bytes, 10,009,999,999 gives 1000 and passes, while 10,010,000,000 gives 1001 and
  // fails. At a ratio of 7 the step lies between 79,999,999 and 80,000,000. The cap allows exactly
  // its own value.
  const Case cases[] = {
      // The floor: any total up to 1 GiB passes whatever the archive size; an empty archive divides as 1.
      {0, standard, 1'073'741'824, nullptr},
      {0, standard, 1'073'741'825, ratio_text},
      {1, standard, 1'073'741'824, nullptr},
      // The ratio: quotient 1000 passes, 1001 fails.
      {10'000'000, standard, 10'009'999'999, nullptr},
      {10'000'000, standard, 10'010'000'000, ratio_text},
      {10'000'000, {7, 0, kMax, 0}, 79'999'999, nullptr},
      {10'000'000, {7, 0, kMax, 0}, 80'000'000, "stopien kompresji ponad 7:1 - wyglada na bombe zip"},
      // The cap comes first and holds whatever the other limits.
      {1000, {kMax, kMax, kMax, 500}, 499, nullptr},
      {1000, {kMax, kMax, kMax, 500}, 500, nullptr},
      {1000, {kMax, kMax, kMax, 500}, 501, "rozpakowane dane przekroczyly limit 500 B"},
      {1, {1, 0, kMax, 500}, 501, "rozpakowane dane przekroczyly limit 500 B"},
      // Switched off.
      {1, unlimited_extract_limits(), kMax, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.archive_size) + " / " + std::to_string(c.total));
    // Must come before make_sink, because the sink takes the archive's size once, when it is made.
    set_archive_size(c.archive_size);
    const auto sink = make_sink(ConflictMode::rename, c.limits);
    EXPECT_EQ(sink.archive_size, c.archive_size);
    // The total is passed in directly, so limits of many gigabytes can be tested without producing
    // any data.
    const Status result = sink_check_limit(sink, c.total);
    if (c.failure == nullptr) {
      EXPECT_TRUE(result) << result.error().detail();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind(), ErrorKind::Limit);
      EXPECT_EQ(result.error().detail(), c.failure);
    }
  }
}

// A run the entry limit refuses takes back what it wrote: the files it created and the folders it
// made, the destination too when it made it - and nothing else: a file it replaced, the files
// that were there or came from elsewhere meanwhile, and the archive itself stay.
TEST_F(SinkTest, TheEntryLimitTakesBackWhatTheRunWrote) {
  for (const bool destination_existed : {true, false}) {
    SCOPED_TRACE(destination_existed);
    std::filesystem::remove_all(out_);
    if (destination_existed) {
      put("stary.txt", "stary");
      put("istniejacy/inny.txt", "inny");
      // Moves the archive into the output folder, so that it is among the files the clean-up must
      // leave alone. In the second round the path still points there although remove_all has
      // deleted the file, so that sink works with a missing archive.
      archive_ = out_ / "istniejacy" / "archiwum.zip";
      put("istniejacy/archiwum.zip", "PK");
    }
    // Four entries are allowed and the four calls below use them up, so "nadmiar.txt" is the
    // fifth. Ratio and floor are switched off so that nothing else can refuse an entry.
    auto sink = make_sink(ConflictMode::overwrite, {kMax, kMax, 4, 0});
    ASSERT_TRUE(write(sink, "stary.txt", "nowa tresc"));
    ASSERT_TRUE(write(sink, "istniejacy/nowy.txt", "n"));
    ASSERT_TRUE(write(sink, "nowy/glebiej/plik.txt", "p"));
    ASSERT_TRUE(sink_create_dir(sink, "pusty", 0));
    // Another program puts a file into a folder the run made: that file, and so its folder, stay.
    if (destination_existed) put("nowy/obcy.txt", "obcy");
    // The clean-up happens inside this refused call; the checks below run without sink_finish.
    const auto refused = write(sink, "nadmiar.txt", "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Limit);
    EXPECT_EQ(refused.error().detail(), "archiwum ma ponad 4 pozycji");
    // The run made the destination as well, so nothing of it may remain.
    if (!destination_existed) {
      EXPECT_FALSE(std::filesystem::exists(out_));
      continue;
    }
    // A replaced file keeps its new content. The old content is gone, and deleting the file would
    // leave the user with neither.
    EXPECT_EQ(contents(out_ / "stary.txt"), "nowa tresc");
    EXPECT_EQ(contents(out_ / "istniejacy" / "inny.txt"), "inny");
    EXPECT_EQ(contents(out_ / "istniejacy" / "archiwum.zip"), "PK");
    EXPECT_EQ(contents(out_ / "nowy" / "obcy.txt"), "obcy");
    // "nowy" itself is absent from this list: the foreign file keeps it in place, while its
    // emptied subfolder goes.
    for (const char* gone : {"istniejacy/nowy.txt", "nowy/glebiej", "pusty", "nadmiar.txt"}) {
      EXPECT_FALSE(std::filesystem::exists(out_ / gone)) << gone;
    }
  }
}

TEST_F(SinkTest, MissingArchiveCountsAsOneByte) {
  archive_ = root_ / "gone.zip";
  const auto sink = make_sink(ConflictMode::rename, {10, 0, kMax, 0});
  // The size is recorded as 0 but divided by as 1, so with a ratio of 10 a total of 10 passes and
  // 11 does not.
  EXPECT_EQ(sink.archive_size, 0u);
  EXPECT_TRUE(sink_check_limit(sink, 10));
  EXPECT_FALSE(sink_check_limit(sink, 11));
}

TEST_F(SinkTest, LimitsOnFileEntries) {
  // Archive of 10 bytes, ratio 10, no floor: up to 109 unpacked bytes (quotient 10) pass, 110 do not.
  set_archive_size(10);
  const ExtractLimits limits{10, 0, kMax, 0};
  const char* text = "stopien kompresji ponad 10:1 - wyglada na bombe zip";
  struct Case {
    const char* label;
    std::size_t size;
    bool declare;
    bool passes;
  };
  const Case cases[] = {
      {"declared, under", 99, true, true},   {"declared, at", 109, true, true},
      {"declared, over", 110, true, false},  {"undeclared, under", 99, false, true},
      {"undeclared, at", 109, false, true},  {"undeclared, over", 110, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(out_);
    auto sink = make_sink(ConflictMode::rename, limits);
    // The same sizes run with and without a declaration because they take different routes: one is
    // checked up front, the other as the data arrives. The verdict has to be the same.
    const auto declared = c.declare ? std::optional<std::uint64_t>(c.size) : std::nullopt;
    const auto written = write(sink, "bomb.bin", std::string(c.size, 'b'), declared);
    ASSERT_EQ(written.has_value(), c.passes);
    if (!c.passes) {
      EXPECT_EQ(written.error().kind(), ErrorKind::Limit);
      EXPECT_EQ(written.error().detail(), text);
      EXPECT_TRUE(tree_of(out_).empty());
      // A declared size fails before anything is read; an undeclared one once the data got there.
      EXPECT_EQ(sink.unpacked_total, c.declare ? 0u : c.size);
    }
  }
  // Totals run over all entries.
  std::filesystem::remove_all(out_);
  auto sink = make_sink(ConflictMode::rename, limits);
  ASSERT_TRUE(write(sink, "a", std::string(60, 'a'), 60));
  // Neither entry is too large alone, but 60 + 50 = 110, and 110 / 10 = 11 exceeds the ratio of
  // 10.
  const auto second = write(sink, "b", std::string(50, 'b'), 50);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().detail(), text);
  // The declared size saturates rather than wrapping round to a small total.
  const auto huge = write(sink, "c", "", kMax);
  // The running total is 60 here, and adding the largest 64-bit number would wrap round to 59,
  // which is well within the limit.
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().kind(), ErrorKind::Limit);
}

TEST_F(SinkTest, EntryCountLimit) {
  auto small = make_sink(ConflictMode::rename, {kMax, kMax, 3, 0});
  ASSERT_TRUE(sink_create_dir(small, "d", 0));
  ASSERT_TRUE(write(small, "d/a", "a"));
  // Counts an entry that produces no file or folder, so that such entries use up the limit too.
  ASSERT_TRUE(sink_count_entry(small));  // a skipped link
  const auto fourth = write(small, "d/b", "b");
  ASSERT_FALSE(fourth);
  EXPECT_EQ(fourth.error().kind(), ErrorKind::Limit);
  EXPECT_EQ(fourth.error().detail(), "archiwum ma ponad 3 pozycji");
  // Once the limit has been passed, later entries of another type are refused with the same
  // message.
  const auto fifth = sink_create_dir(small, "e", 0);
  ASSERT_FALSE(fifth);
  EXPECT_EQ(fifth.error().detail(), "archiwum ma ponad 3 pozycji");

  auto standard = make_sink(ConflictMode::rename, standard_extract_limits(), false);
  // Exactly the permitted number, two million, has to pass; the next one fails. Without a
  // destination the loop touches no files.
  for (std::uint64_t i = 0; i < kStandardMaxEntries; ++i) ASSERT_TRUE(sink_count_entry(standard)) << i;
  const auto over = sink_count_entry(standard);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().detail(), "archiwum ma ponad 2000000 pozycji");

  auto unlimited = make_sink(ConflictMode::rename, unlimited_extract_limits(), false);
  // Sets the counter directly, as counting that far is impossible. The next entry brings it to the
  // largest value, which the unlimited setting still accepts.
  unlimited.entries_seen = kMax - 1;
  EXPECT_TRUE(sink_count_entry(unlimited));
}

// ---- Report and progress ----

TEST_F(SinkTest, TestRunWritesNothingAndListsNoNames) {
  put("a.txt", "existing");
  const auto before = tree_of(out_);
  // Without a destination no output names are settled. An existing file in skip mode, an unsafe
  // name, a hidden character and a repeat in other letter case therefore leave the lists of the
  // report empty.
  auto sink = make_sink(ConflictMode::skip, {}, false);
  ASSERT_TRUE(sink_create_dir(sink, "d", 133'000'000'000'000'000));
  ASSERT_TRUE(write(sink, "a.txt", "abc"));
  ASSERT_TRUE(write(sink, "../evil", "12345"));
  ASSERT_TRUE(write(sink, "x\u202Ey", ""));
  ASSERT_TRUE(write(sink, "A.TXT", "zz"));
  const ExtractReport report = sink_finish(std::move(sink));

  EXPECT_EQ(tree_of(out_), before);
  EXPECT_FALSE(report.destination);
  EXPECT_TRUE(report.skipped.empty());
  EXPECT_TRUE(report.renamed.empty());
  EXPECT_TRUE(report.unsafe_paths.empty());
  EXPECT_TRUE(report.suspicious.empty());
  EXPECT_EQ(report.files, 4u);
  EXPECT_EQ(report.dirs, 1u);
  // The data is still read and counted: 3 + 5 + 0 + 2 = 10 bytes.
  EXPECT_EQ(report.bytes, 10u);
  EXPECT_EQ(report.threads, 1u);
  EXPECT_EQ(report.motw_applied + report.motw_failed, 0u);
  for (const auto& progress : recorder_.reports()) EXPECT_EQ(progress.phase, ProgressPhase::Verifying);
}

TEST_F(SinkTest, ReportOfAnExtraction) {
  auto sink = make_sink(ConflictMode::rename, {}, true);
  ASSERT_TRUE(sink_create_dir(sink, "d", 0));
  ASSERT_TRUE(write(sink, "d/a", "abc"));
  // The same name again, so it is written under a new one, and both count: 2 files and 3 + 2 = 5
  // bytes.
  ASSERT_TRUE(write(sink, "d/a", "de"));
  const ExtractReport report = sink_finish(std::move(sink));
  EXPECT_EQ(report.destination, out_);
  EXPECT_EQ(report.files, 2u);
  EXPECT_EQ(report.dirs, 1u);
  EXPECT_EQ(report.bytes, 5u);
  // Verified files and elapsed time are not filled in by the sink and stay at zero.
  EXPECT_EQ(report.verified, 0u);
  EXPECT_EQ(report.threads, 1u);
  EXPECT_EQ(report.seconds, 0.0);
  EXPECT_FALSE(report.signed_by);
}

TEST_F(SinkTest, ProgressOncePerFileAndPerSixteenMebibytes) {
  // The announced total of 50 MiB is too small on purpose, since 60 MiB follow. A report's total
  // is raised to the bytes done once they exceed it, so progress never goes beyond 100 percent.
  auto sink = sink_new(archive_, out_, ConflictMode::rename, unlimited_extract_limits(), 50 * kMiB,
                       recorder_.callback(), cancel_);
  ASSERT_TRUE(sink);
  sink->progress_threads = 3;
  ASSERT_TRUE(sink_create_dir(*sink, "d", 0));
  ASSERT_TRUE(write(*sink, "small", "x"));
  // One byte from "small" and one less here make 40 MiB together, so "tail" starts on a round
  // number.
  ASSERT_TRUE(write(*sink, "big", std::string(40 * kMiB - 1, 'b')));
  ASSERT_TRUE(write(*sink, "tail", std::string(20 * kMiB, 't')));
  sink_finish(std::move(*sink));

  std::vector<std::pair<std::string, std::uint64_t>> seen;
  for (const auto& p : recorder_.reports()) {
    seen.emplace_back(p.current, p.done);
    EXPECT_EQ(p.total, std::max<std::uint64_t>(50 * kMiB, p.done));
    EXPECT_EQ(p.threads, 3u);
    EXPECT_EQ(p.phase, ProgressPhase::Unpacking);
  }
  const std::uint64_t all = 60 * kMiB;
  // Reads of 64 KiB: the first read past a 16 MiB mark reports.
  const std::vector<std::pair<std::string, std::uint64_t>> expected = {
      {"small", 0},        {"big", 1},          {"big", 16 * kMiB + 1}, {"big", 32 * kMiB + 1},
      {"tail", 40 * kMiB}, {"tail", 48 * kMiB}, {"", all},
  };
  // The marks lie at multiples of 16 MiB of the whole run, not of each file. "big" starts at 1 and
  // meets them one byte late. "tail" starts at 40 MiB, reaches 48 MiB exactly after 8 MiB, and
  // ends before the mark at 64 MiB. The folder brings no report, and the closing one has no name.
  EXPECT_EQ(seen, expected);
}

// With no total announced (a TAR read in one pass) every report but the closing one says the
// total is unknown, rather than that the job is complete.
TEST_F(SinkTest, AnUnknownTotalStaysUnknownUntilTheEnd) {
  auto sink = make_sink();
  ASSERT_TRUE(write(sink, "a", "abc"));
  ASSERT_TRUE(write(sink, "b", "de"));
  sink_finish(std::move(sink));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;  // done, total
  for (const auto& p : recorder_.reports()) seen.emplace_back(p.done, p.total);
  // Each file reports the bytes done before it, 0 and then 3, with a total of 0 for unknown. The
  // closing report gives 5 of 5.
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}, {3, 0}, {5, 5}}));
}

// ---- Times and attributes ----

TEST_F(SinkTest, TimesAndReadOnlyAttributeAreApplied) {
  constexpr std::uint64_t kFolderTime = 132'000'000'000'000'000;  // 2019
  constexpr std::uint64_t kInnerTime = 131'000'000'000'000'000;   // 2016
  constexpr std::uint64_t kFileTime = 133'500'000'001'234'500;    // 2024, to the 100 ns
  auto sink = make_sink();
  // Times are counted in units of 100 ns since 1601, as Windows does for files.
  ASSERT_TRUE(sink_create_dir(sink, "d", kFolderTime));
  ASSERT_TRUE(sink_create_dir(sink, "d/inner", kInnerTime));
  // The attributes 0x21 are read-only, 0x01, together with archive, 0x20. The time has to be set
  // as well, so a sink that made the file read-only too early could fail to set it.
  ASSERT_TRUE(write(sink, "d/inner/ro.txt", "read only", 9, kFileTime, 0x21));
  ASSERT_TRUE(write(sink, "d/rw.txt", "plain", 5, 0, 0x20));
  // Folder times wait for the end: files written into the folders would change them.
  sink_finish(std::move(sink));

  EXPECT_EQ(file_info(out_ / "d")->last_write_time, kFolderTime);
  EXPECT_EQ(file_info(out_ / "d" / "inner")->last_write_time, kInnerTime);
  EXPECT_EQ(file_info(out_ / "d" / "inner" / "ro.txt")->last_write_time, kFileTime);
  EXPECT_FALSE(is_writable(out_ / "d" / "inner" / "ro.txt"));
  EXPECT_TRUE(is_writable(out_ / "d" / "rw.txt"));
  // The entry had time 0, which means that none is known; the file keeps the time of writing
  // instead of being dated 1601.
  EXPECT_NE(file_info(out_ / "d" / "rw.txt")->last_write_time, 0u);
}

// ---- Mark-of-the-Web ----

TEST_F(SinkTest, ZoneIdentifierOfTheArchive) {
  const std::string stream = path_to_utf8(zone_identifier_path(archive_));
  EXPECT_EQ(stream, path_to_utf8(archive_) + ":Zone.Identifier");
  // The largest stream that is copied whole, 64 KiB. One byte more and the default mark is used
  // instead.
  const std::string exact(65'536, 'z');
  struct Case {
    const char* label;
    std::optional<std::string> content;  // none: no stream
    bool unreadable;
    std::optional<std::string> expected;
  };
  const std::string fallback(kDefaultZoneIdentifier);
  // An archive that has a mark must not lose it: if the stream is too large or cannot be read, the
  // default takes its place. No stream, or an empty one, means there is no mark to pass on.
  const Case cases[] = {
      {"no stream", std::nullopt, false, std::nullopt},
      {"empty stream", "", false, std::nullopt},
      {"ordinary", "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.org/a.zip\r\n", false,
       "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.org/a.zip\r\n"},
      {"largest copied", exact, false, exact},
      {"one byte too large", exact + "z", false, fallback},
      {"unreadable", "[ZoneTransfer]\r\nZoneId=2\r\n", true, fallback},
  };
  // Pins the length of the default mark only; its text is not compared here.
  EXPECT_EQ(fallback.size(), 26u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeZones zones;
    if (c.content) zones.streams[stream] = *c.content;
    if (c.unreadable) zones.unreadable.insert(stream);
    EXPECT_EQ(read_zone_identifier(archive_, zones.system()), c.expected);
  }
}

TEST_F(SinkTest, MarkIsCopiedToEveryWrittenFileBeforeReadOnly) {
  const std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\n";
  FakeZones zones;
  // The mark has to be in place before the sink is used, as this is what the sink copies to the
  // files it writes.
  zones.streams[path_to_utf8(zone_identifier_path(archive_))] = mark;
  put("skip.txt", "old");
  auto sink = make_sink(ConflictMode::skip, {}, true, zones.system());
  ASSERT_TRUE(write(sink, "a.txt", "a"));
  ASSERT_TRUE(write(sink, "sub/ro.txt", "r", 1, 0, 0x01));
  ASSERT_TRUE(write(sink, "skip.txt", "s"));
  ASSERT_TRUE(write(sink, "../unsafe", "u"));
  ASSERT_TRUE(sink_create_dir(sink, "folder", 0));
  const ExtractReport report = sink_finish(std::move(sink));

  const std::vector<std::string> marked = {path_to_utf8(zone_identifier_path(out_ / "a.txt")),
                                           path_to_utf8(zone_identifier_path(out_ / "sub" / "ro.txt"))};
  // Compared as an ordered list, so a mark on the skipped file, the unsafe name or the folder
  // would show up as an extra write.
  EXPECT_EQ(zones.writes, marked);
  for (const auto& stream : marked) EXPECT_EQ(zones.streams[stream], mark);
  // Each file was still writable when it was marked. The read-only attribute has to come
  // afterwards, because a stream cannot be added to a read-only file on Windows.
  EXPECT_EQ(zones.target_writable_while_marked, (std::vector<bool>{true, true}));
  EXPECT_FALSE(is_writable(out_ / "sub" / "ro.txt"));
  EXPECT_EQ(report.motw_applied, 2u);
  EXPECT_EQ(report.motw_failed, 0u);
}

TEST_F(SinkTest, FailedMarksAreCountedAndAbsentMarksAreNot) {
  FakeZones refusing;
  refusing.streams[path_to_utf8(zone_identifier_path(archive_))] = "[ZoneTransfer]\r\nZoneId=3\r\n";
  // Writes are refused while reading works, so the sink knows of a mark and fails to apply it. The
  // entries succeed all the same, and only the report tells.
  refusing.refuse_writes = true;
  auto sink = make_sink(ConflictMode::rename, {}, true, refusing.system());
  ASSERT_TRUE(write(sink, "a", "a"));
  ASSERT_TRUE(write(sink, "b", "b", 1, 0, 0x01));
  ExtractReport report = sink_finish(std::move(sink));
  EXPECT_EQ(report.motw_applied, 0u);
  EXPECT_EQ(report.motw_failed, 2u);
  // A failed mark does not stop the steps after it: the file still becomes read-only.
  EXPECT_FALSE(is_writable(out_ / "b"));

  FakeZones unmarked;
  auto plain = make_sink(ConflictMode::rename, {}, true, unmarked.system());
  ASSERT_TRUE(write(plain, "c", "c"));
  report = sink_finish(std::move(plain));
  // With no mark on the archive nothing is attempted, so neither counter moves.
  EXPECT_TRUE(unmarked.writes.empty());
  EXPECT_EQ(report.motw_applied + report.motw_failed, 0u);
}

// Wine keeps "file:Zone.Identifier" as a sibling file, so the real stream is checked on Windows only.
TEST_F(SinkTest, RealZoneStreamOnWindows) {
  if (!running_on_windows() || running_under_wine()) GTEST_SKIP() << "alternate streams need real Windows";
  const std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://example.org/\r\n";
  {
    // A stream is opened like a file, by the file's path with the stream's name added. The braces
    // close it before the sink reads it.
    auto stream = File::open(zone_identifier_path(archive_), FileOpen::create_or_truncate);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->write(std::as_bytes(std::span(mark.data(), mark.size()))));
  }
  auto sink = make_sink();
  ASSERT_TRUE(write(sink, "doc.txt", "text", 4, 0, 0x01));
  const ExtractReport report = sink_finish(std::move(sink));
  EXPECT_EQ(report.motw_applied, 1u);
  EXPECT_EQ(contents(zone_identifier_path(out_ / "doc.txt")), mark);
  // The stream belongs to the file and is not an entry of the folder, so the listing shows one
  // name.
  EXPECT_EQ(tree_of(out_), std::vector<std::string>{"doc.txt"});
}

TEST(BufferedWriterTest, CollectsSmallWritesAndPassesLargeOnes) {
  // Records the size of each write that gets through as well as the joined bytes, since the test
  // is about how writes are grouped and not only about their content.
  struct Counting final : ByteWriter {
    std::vector<std::size_t> writes;
    std::string data;
    IoResult<void> write(std::span<const std::byte> bytes) override {
      writes.push_back(bytes.size());
      data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return {};
    }
  } inner;
  BufferedWriter writer(inner, 8);
  // A failed assertion leaves only this lambda, and the test goes on with the next call.
  const auto put = [&writer](std::string_view text) {
    ASSERT_TRUE(writer.write(std::as_bytes(std::span(text.data(), text.size()))));
  };
  put("abc");
  put("defgh");
  EXPECT_TRUE(inner.writes.empty());
  put("i");
  put("0123456789");
  put("xy");
  ASSERT_TRUE(writer.flush());
  // The buffer holds 8 bytes, and 3 + 5 fill it without a write. "i" pushes those 8 out and waits.
  // The 10 digits do not fit at all, so the waiting byte goes first to keep the order, and then
  // they pass straight through. "xy" stays behind until flush, without which it would be missing
  // here.
  EXPECT_EQ(inner.writes, (std::vector<std::size_t>{8, 1, 10, 2}));
  EXPECT_EQ(inner.data, "abcdefghi0123456789xy");
}

}  // namespace
}  // namespace kovra
