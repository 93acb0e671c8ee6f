// 7z archives written by the pack job's 7z writer, read back by our own 7z reader: every level,
// passwords with shown and hidden names, folders first, empty files and folders-only trees, the
// block grouping and dictionary rules, the budgets (and large blocks waiting for spill space and
// encoder threads), the header encoding read back by the header parser, and the failures (a file
// that grew or shrank, a file that vanished, a temporary block file that changed, cancel).
// tests/interop/sevenz_write_interop_test.cpp has 7-Zip read the same output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>

#include "core/base/text.hpp"
#include "core/codecs/crc32.hpp"
#include "core/codecs/lzma2_segments.hpp"
#include "core/formats/sevenz_blocks.hpp"
#include "core/formats/sevenz_header_write.hpp"
#include "core/formats/sevenz_read.hpp"
#include "core/formats/sevenz_write.hpp"
#include "core/jobs/listing.hpp"
#include "core/jobs/pack.hpp"
#include "tests/support/identity_fixtures.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/support/unpack_archive.hpp"

namespace kovra {
namespace {

// The "ł" puts a character outside ASCII into the password, so a writer and reader that treated
// such text differently would fail to open each other's archives here.
constexpr std::string_view kPassword = "tajne hasło";
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

// std::byte takes no implicit int, so the cast lets expected bytes be written as plain hex. Values
// must stay within 0 to 255, because the cast drops higher bits.
std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (const int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

TEST(SevenZHeaderWriteTest, NumbersTakeTheirVariableLength) {
  // The leading one bits of the first byte tell how many bytes follow, its remaining bits hold the
  // highest part of the value, and the following bytes come lowest first. 0x1234567 starts with
  // 0xE1: three ones announce 67 45 23, and the last bit supplies the 0x1000000 part. The pairs
  // 0x7F/0x80 and 0x3FFF/0x4000 sit on the two sides of a length change.
  const std::pair<std::uint64_t, std::vector<std::byte>> cases[] = {
      {0, bytes({0x00})},
      {0x7F, bytes({0x7F})},
      {0x80, bytes({0x80, 0x80})},
      {0x3FFF, bytes({0xBF, 0xFF})},
      {0x4000, bytes({0xC0, 0x00, 0x40})},
      {0x1234567, bytes({0xE1, 0x67, 0x45, 0x23})},
      {~std::uint64_t{0}, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
  };
  for (const auto& [value, expected] : cases) {
    std::vector<std::byte> out;
    sevenz_put_number(out, value);
    EXPECT_EQ(out, expected) << value;
  }
}

// Checksum and time are derived from the size, so entries of different sizes also differ there and
// a reader that mixed them up would be noticed. A size of zero leaves has_data false and sets no
// checksum.
SevenZEntry entry_named(std::string name, bool directory, std::uint64_t size) {
  SevenZEntry entry;
  entry.name = std::move(name);
  entry.is_directory = directory;
  entry.has_data = size > 0;
  entry.size = size;
  if (size > 0) entry.crc = static_cast<std::uint32_t>(size * 2654435761u);
  entry.modified = 133'000'000'000'000'000 + size;
  entry.attributes = directory ? 0x10 : 0x20;
  return entry;
}

// What the writer records is what the reader finds: folders with and without 7zAES, several
// substreams, empty files among them, folders, names outside ASCII, times and attributes.
TEST(SevenZHeaderWriteTest, LayoutReadsBackThroughTheParser) {
  SevenZLayout layout;
  layout.add_entry(entry_named("katalog", true, 0));
  SevenZMethodChain plain{sevenz_lzma2_coder(1 << 20), nullptr, {}};
  // 300 is the sum of the three sizes, 100 + 0 + 200, and 120 is the packed size. The empty file
  // stands between two files with data, so the reader must give the second substream to "żółw" and
  // not to "pusty".
  layout.add_folder(sevenz_chain_folder(plain, 300, 120), 120,
                    {entry_named("a.txt", false, 100), entry_named("pusty", false, 0), entry_named("żółw", false, 200)});
  SevenZAesSettings aes;
  aes.salt.fill(std::byte{7});
  // The chain is given the address of aes, so the settings must stay alive as long as the chain is
  // used; the plain chain above passes nullptr instead.
  SevenZMethodChain encrypted{sevenz_lzma2_coder(1 << 16), &aes, {}};
  // The five bytes are said to compress to 9, and AES works in blocks of 16, so the stored stream
  // takes 16. The folder therefore has two unpack sizes when read back: 9 after decryption and 5
  // after decompression.
  layout.add_folder(sevenz_chain_folder(encrypted, 5, 9), 16, {entry_named("b", false, 5)});
  const auto parsed = sevenz_parse_header(layout.header(), layout.end_of_pack_streams() + 100);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text;
  ASSERT_TRUE(parsed->database.has_value());
  const auto& database = *parsed->database;
  // Packed data begins right after the 32-byte start header and the streams follow without a gap:
  // 32, then 32 + 120 = 152.
  EXPECT_EQ(database.pack_offsets, (std::vector<std::uint64_t>{32, 152}));
  EXPECT_EQ(database.pack_sizes, (std::vector<std::uint64_t>{120, 16}));
  ASSERT_EQ(database.folders.size(), 2u);
  EXPECT_EQ(database.folders[0].unpack_size(), 300u);
  EXPECT_EQ(database.folders[1].unpack_size(), 5u);
  EXPECT_TRUE(database.folders[1].uses_method(kSevenZAesMethod));
  EXPECT_EQ(database.folders[1].unpack_sizes, (std::vector<std::uint64_t>{9, 5}));
  // A fatal check, because the loop and the look at entry 4 below index both lists by position.
  ASSERT_EQ(database.entries.size(), layout.entries().size());
  for (std::size_t i = 0; i < database.entries.size(); ++i) {
    const auto& got = database.entries[i];
    const auto& want = layout.entries()[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.is_directory, want.is_directory);
    EXPECT_EQ(got.has_data, want.has_data);
    EXPECT_EQ(got.size, want.size);
    EXPECT_EQ(got.crc, want.crc);
    EXPECT_EQ(got.modified, want.modified);
    EXPECT_EQ(got.attributes, want.attributes);
  }
  // Entry 0 is the directory and entries 1 to 3 belong to the first folder, so entry 4 is "b",
  // which must point to folder 1.
  EXPECT_EQ(database.entries[4].folder, std::optional<std::size_t>{1});
}

TEST(SevenZHeaderWriteTest, StartHeaderPointsToTheNextHeader) {
  // Offset 1000 plus size 40 makes exactly the 1040 given to the parser below, so a next header
  // that ends right at that figure has to be accepted.
  const auto start = sevenz_encode_start_header({1000, 40, 0xDEADBEEF});
  const auto parsed = sevenz_parse_start_header(start, 1040);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text;
  EXPECT_EQ(parsed->next_header_offset, 1000u);
  EXPECT_EQ(parsed->next_header_size, 40u);
  EXPECT_EQ(parsed->next_header_crc, 0xDEADBEEFu);
  auto damaged = start;
  // A single flipped bit must be enough for the parser to refuse the header.
  damaged[20] ^= std::byte{1};
  EXPECT_FALSE(sevenz_parse_start_header(damaged, 1040).has_value());
}

// Runs the grouping on bare entries that have nothing but a size and returns the number of files
// in each block; totals, when given, collects the byte sums. The entries vector gets its full
// length first, because the pointers in files would dangle if it grew later.
std::vector<std::size_t> group_sizes(const std::vector<std::uint64_t>& sizes, std::vector<std::uint64_t>* totals = nullptr) {
  std::vector<PackEntry> entries(sizes.size());
  std::vector<const PackEntry*> files;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    entries[i].size = sizes[i];
    files.push_back(&entries[i]);
  }
  std::vector<std::size_t> counts;
  for (const auto& block : sevenz_group_blocks(files, kSevenZBlockMaxBytes)) {
    counts.push_back(block.files.size());
    if (totals) totals->push_back(block.total);
  }
  return counts;
}

TEST(SevenZBlocksTest, GroupingByCountAndSize) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> sizes;
    std::vector<std::size_t> blocks;
  };
  // A block closes at 4096 files or when the next file would take it past 32 MiB. 20 + 10 MiB fit
  // and 5 more would make 35, hence {2, 1}; 16 + 16 reach the limit exactly and still share a
  // block. Empty files add no bytes but use up the count. The largest 64-bit size plus 1 would
  // wrap to 0, which must not pass for a sum that fits.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"4097 files of one byte", std::vector<std::uint64_t>(4097, 1), {4096, 1}},
      {"20, 10 and 5 MiB", {20 * kMiB, 10 * kMiB, 5 * kMiB}, {2, 1}},
      {"a large file between small ones", {10, 100 * kMiB, 10}, {1, 1, 1}},
      {"exactly 32 MiB in one block", {16 * kMiB, 16 * kMiB, 1}, {2, 1}},
      {"a size that would overflow", {~std::uint64_t{0}, 1}, {1, 1}},
      {"empty files count", std::vector<std::uint64_t>(4100, 0), {4096, 4}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(group_sizes(c.sizes), c.blocks) << c.name;
  }
  std::vector<std::uint64_t> totals;
  // Added together, these two sizes would wrap around to 3, so the totals show that they were kept
  // in separate blocks with their own sums.
  group_sizes({~std::uint64_t{0} - 1, 5}, &totals);
  EXPECT_EQ(totals, (std::vector<std::uint64_t>{~std::uint64_t{0} - 1, 5}));
}

TEST(SevenZBlocksTest, InMemoryDictionaryFitsTheBlock) {
  const auto max = sevenz_level_settings(CompressionLevel::Max).dictionary;
  const auto store = sevenz_level_settings(CompressionLevel::Store).dictionary;
  EXPECT_EQ(max, 64 * kMiB);
  EXPECT_EQ(store, 256 * 1024u);
  // The dictionary is the block size rounded up to a power of two, held between 64 KiB and the
  // level's own dictionary. 100 KiB becomes 128 KiB at both levels, 1 MiB is cut to the 256 KiB of
  // Store, and an empty block still gets 64 KiB.
  EXPECT_EQ(sevenz_block_dictionary(100 * 1024, max), 128 * 1024u);
  EXPECT_EQ(sevenz_block_dictionary(100 * 1024, store), 128 * 1024u);
  EXPECT_EQ(sevenz_block_dictionary(1 * kMiB, store), store);
  EXPECT_EQ(sevenz_block_dictionary(32 * kMiB, max), 32 * kMiB);
  EXPECT_EQ(sevenz_block_dictionary(0, max), 64 * 1024u);
}

TEST(SevenZBudgetsTest, FollowMemoryAndThreads) {
  // The budget is a quarter of the memory, kept between 512 MiB and 16 GiB: 8 GiB gives 2, while 1
  // GiB would give 256 MiB and is raised. 1024 GiB would give 256 GiB and is cut to 16. Unknown
  // memory gets the lower bound.
  EXPECT_EQ(sevenz_memory_budget(std::nullopt), 512 * kMiB);
  EXPECT_EQ(sevenz_memory_budget(1 * kGiB), 512 * kMiB);
  EXPECT_EQ(sevenz_memory_budget(8 * kGiB), 2 * kGiB);
  EXPECT_EQ(sevenz_memory_budget(1024 * kGiB), 16 * kGiB);
  const auto normal = sevenz_level_settings(CompressionLevel::Normal).dictionary;
  const auto max = sevenz_level_settings(CompressionLevel::Max).dictionary;
  struct Case {
    std::uint32_t dictionary;
    std::uint64_t budget;
    std::uint64_t threads;
    std::uint64_t encoder_threads;
    std::uint64_t workers;
  };
  // Whichever is smaller wins, what the memory budget can carry or the thread count. A 4 GiB
  // budget carries 36 encoder threads and 20 workers at the Normal level, so 64 threads are cut to
  // those figures and 3 threads stay 3. A count of 0 still gives one of each, and the largest
  // 64-bit count must not overflow on the way.
  const Case cases[] = {
      {max, sevenz_memory_budget(2 * kGiB), 16, 1, 1},
      {normal, sevenz_memory_budget(16 * kGiB), 64, 36, 20},
      {normal, sevenz_memory_budget(16 * kGiB), 3, 3, 3},
      {normal, sevenz_memory_budget(16 * kGiB), ~std::uint64_t{0}, 36, 20},
      {normal, sevenz_memory_budget(16 * kGiB), 0, 1, 1},
  };
  for (const auto& c : cases) {
    const auto budgets = sevenz_budgets(c.dictionary, c.budget, c.threads);
    EXPECT_EQ(budgets.encoder_threads, c.encoder_threads) << c.threads;
    EXPECT_EQ(budgets.workers, c.workers) << c.threads;
  }
}

// GoogleTest builds a new fixture for each test, so tests share neither files nor a cancel flag.
// The helpers form a chain: pack runs the whole pack job, open looks at the archive's header data,
// unpack extracts it, and expect_same compares the result with the source tree.
class SevenZWriteTest : public ::testing::Test {
 protected:
  // The sources cover text that compresses, an empty file, an empty folder, a name outside ASCII
  // and a long run of one byte. a.txt comes to 248,890 bytes, and later tests depend on which side
  // of their block limits that falls.
  void SetUp() override {
    std::string text;
    for (int i = 0; i < 20'000; ++i) text += "wiersz " + std::to_string(i) + '\n';
    tree_.file("src/a.txt", text);
    tree_.file("src/sub/empty");
    tree_.folder("src/sub/deeper");
    tree_.file("src/żółw.bin", std::string(100'000, 'z'));
  }

  // hide is passed on even without a password, which lets a test check that hiding names alone
  // encrypts nothing.
  PackOptions options(CompressionLevel level, bool password, bool hide) {
    PackOptions o;
    o.format = ArchiveFormat::SevenZ;
    o.level = level;
    o.hide_names = hide;
    if (password) o.password = testing::test_password(kPassword);
    return o;
  }

  // The source folder itself becomes the top folder of the archive, so unpacked files are found
  // under out/src and not directly under out.
  Result<PackResult> pack(const std::string& output, const PackOptions& o, const std::string& source = "src") {
    return run_pack_job({tree_.at(source)}, tree_.at(output), o, {}, cancel_);
  }

  Result<SevenZArchive> open(const std::string& archive, std::optional<std::string_view> password) {
    // An empty optional means that no password was given, which the reader must tell apart from a
    // wrong one.
    std::optional<SecretBuffer> secret;
    if (password) secret = testing::test_password(*password);
    return sevenz_open_archive(tree_.at(archive), secret, 2);
  }

  Result<ExtractReport> unpack(const std::string& archive, std::optional<std::string_view> password, const std::string& out) {
    return testing::unpack_archive(tree_.at(archive), password, tree_.at(out), cancel_);
  }

  void expect_same(const std::string& out, const std::string& source = "src") {
    // The walk goes over the source tree, so an item that is missing from the copy fails the
    // comparison. A name ending in a slash stands for a folder and has no contents to compare.
    for (const auto& name : testing::tree_of(tree_.at(source))) {
      SCOPED_TRACE(name);
      const auto copy = tree_.at(out + "/" + source + "/" + name);
      if (name.ends_with('/')) {
        EXPECT_TRUE(std::filesystem::is_directory(copy));
      } else {
        EXPECT_EQ(testing::contents(copy), testing::contents(tree_.at(source + "/" + name)));
      }
    }
  }

  testing::TempTree tree_{"sevenz-write"};
  // Zero lets the work run; a test or BlockSteps stores 1 to stop it. Nothing here sets it back,
  // so a later call in the same test would be cancelled as well.
  CancelFlag cancel_{0};
};

TEST_F(SevenZWriteTest, EveryLevelRoundTripsWithFoldersFirst) {
  for (const auto level : {CompressionLevel::Store, CompressionLevel::Fast, CompressionLevel::Normal, CompressionLevel::Max}) {
    std::string name = "l";  // appended, not "l" + ...: g++ 12 warns falsely about that form
    name += std::to_string(static_cast<int>(level));
    SCOPED_TRACE(name);
    // Names are asked to be hidden without a password on purpose: the header must then stay
    // readable.
    const auto packed = pack(name + ".7z", options(level, false, true));
    ASSERT_TRUE(packed.has_value()) << packed.error().message();
    EXPECT_EQ(packed->encryption, "bez szyfrowania");
    auto archive = open(name + ".7z", std::nullopt);
    ASSERT_TRUE(archive.has_value()) << archive.error().message();
    const auto& database = archive->database;
    EXPECT_FALSE(database.header_encrypted) << "names are hidden only with a password";
    // In 7z a folder is one unit of compressed data, not a directory. The two files with data come
    // to 348,890 bytes, far below the block limit, so one folder holds them.
    ASSERT_EQ(database.folders.size(), 1u);
    EXPECT_TRUE(database.folders[0].uses_method(kSevenZLzma2Method));
    // Set at the first file and never cleared, so any directory that comes after a file fails the
    // check.
    bool files_seen = false;
    for (const auto& entry : database.entries) {
      if (!entry.is_directory) files_seen = true;
      EXPECT_FALSE(files_seen && entry.is_directory) << entry.name << ": folders come first";
    }
    const auto unpacked = unpack(name + ".7z", std::nullopt, name);
    ASSERT_TRUE(unpacked.has_value()) << unpacked.error().message();
    expect_same(name);
  }
}

TEST_F(SevenZWriteTest, PasswordsEncryptDataAndWithHiddenNamesTheHeader) {
  struct Case {
    bool hide;
    const char* label;
  };
  for (const auto& c : {Case{false, "7z AES-256"}, Case{true, "7z AES-256 z ukrytymi nazwami"}}) {
    SCOPED_TRACE(c.label);
    const std::string name = c.hide ? "hidden" : "shown";
    const auto packed = pack(name + ".7z", options(CompressionLevel::Fast, true, c.hide));
    ASSERT_TRUE(packed.has_value()) << packed.error().message();
    EXPECT_EQ(packed->encryption, c.label);
    const auto without = open(name + ".7z", std::nullopt);
    // With hidden names the header itself is encrypted, so opening fails at once and asks for the
    // password. With shown names the listing opens, and the missing password stops the extraction
    // instead.
    if (c.hide) {
      ASSERT_FALSE(without.has_value());
      EXPECT_EQ(without.error().kind(), ErrorKind::PasswordRequired);
    } else {
      ASSERT_TRUE(without.has_value()) << without.error().message();
      EXPECT_TRUE(sevenz_uses_aes(without->database));
      EXPECT_FALSE(unpack(name + ".7z", std::nullopt, name + "-none").has_value());
    }
    // Failed attempts go to output folders of their own, so nothing they leave behind can mix with
    // the files compared below.
    EXPECT_FALSE(unpack(name + ".7z", "złe hasło", name + "-wrong").has_value());
    const auto unpacked = unpack(name + ".7z", kPassword, name);
    ASSERT_TRUE(unpacked.has_value()) << unpacked.error().message();
    expect_same(name);
  }
}

TEST_F(SevenZWriteTest, EmptyTreesStillMakeValidArchives) {
  tree_.folder("nothing");
  tree_.folder("folders/a/b");
  tree_.file("blanks/x");
  tree_.file("blanks/y/z");
  struct Case {
    const char* source;
    std::size_t entries;
  };
  // The source folder counts as an entry: "nothing" is 1, "folders" with a and a/b is 3, and
  // "blanks" with x, y and y/z is 4.
  for (const auto& c : {Case{"nothing", 1}, Case{"folders", 3}, Case{"blanks", 4}}) {
    SCOPED_TRACE(c.source);
    const std::string name = std::string(c.source) + ".7z";
    const auto packed = pack(name, options(CompressionLevel::Normal, true, true), c.source);
    ASSERT_TRUE(packed.has_value()) << packed.error().message();
    // Even without any file data the hidden names need an encrypted header, so the archive is
    // opened with the password.
    auto archive = open(name, kPassword);
    ASSERT_TRUE(archive.has_value()) << archive.error().message();
    EXPECT_TRUE(archive->database.folders.empty()) << "no folder without data";
    EXPECT_EQ(archive->database.entries.size(), c.entries);
    const auto unpacked = unpack(name, kPassword, std::string(c.source) + "-out");
    ASSERT_TRUE(unpacked.has_value()) << unpacked.error().message();
    expect_same(std::string(c.source) + "-out", c.source);
  }
}

// Writes straight through the format writer, with entries that can lie about their files.
class SevenZFormatWriterTest : public SevenZWriteTest {
 protected:
  // The total for progress is added up from the listed sizes, not from the disk, so entries with a
  // false size reach the writer unchanged. out.7z is opened as a new file, so a test that writes
  // more than once removes it in between. Progress values gather in dones_ for the whole test.
  Result<FormatWriteResult> write(const std::vector<PackEntry>& entries, std::uint64_t threads = 4,
                                  const SevenZWriteOptions& options = {}) {
    auto file = File::open(tree_.at("out.7z"), FileOpen::create_new);
    if (!file) return fail(CoreError::io(file.error()));
    const std::optional<SecretBuffer> none;
    const ProgressCallback progress = [this](const Progress& p) { dones_.push_back(p.done); };
    return write_sevenz_archive({ArchiveFormat::SevenZ, CompressionLevel::Fast, none, false, threads, entries,
                                 total_entry_bytes(entries), progress, cancel_, *file},
                                options);
  }

  // Files of text that compresses, each different; listed with their true sizes.
  std::vector<PackEntry> text_files(std::size_t count, std::uint64_t bytes) {
    std::vector<PackEntry> entries;
    for (std::size_t n = 0; n < count; ++n) {
      std::string text;
      // The last number added has at most 7 digits and a space, so the text passes the target by
      // less than 16 bytes and never has to move.
      text.reserve(bytes + 16);
      // Starting at n shifts the number sequence by one for each file: file 0 begins with the
      // number for 0, file 1 with the one for 1. That keeps the contents different, so swapped
      // blocks would show.
      for (std::uint64_t i = n; text.size() < bytes; ++i) text += std::to_string(i * 2654435761u % 1000003) + ' ';
      // Cut to the exact size, since the block limits and the listed size both count on it.
      text.resize(bytes);
      const std::string name = "duze/" + std::to_string(n) + ".txt";
      tree_.file("src/" + name, text);
      entries.push_back(file_entry(name, bytes));
    }
    return entries;
  }

  // Our own reader gives back every file byte for byte.
  void expect_unpacked(const std::vector<PackEntry>& entries, const std::string& out) {
    const auto unpacked = unpack("out.7z", std::nullopt, out);
    ASSERT_TRUE(unpacked.has_value()) << unpacked.error().message();
    for (const auto& entry : entries) {
      EXPECT_EQ(testing::contents(tree_.at(out + "/" + entry.name)), testing::contents(entry.source)) << entry.name;
    }
  }

  // Looks at the top of the temporary tree, the folder in which out.7z is written, and does not go
  // into subfolders.
  bool spill_files_left() {
    for (const auto& item : std::filesystem::directory_iterator(tree_.root())) {
      if (item.path().filename().string().starts_with(kSevenZSpillPrefix)) return true;
    }
    return false;
  }

  // The listed size is taken as given and not compared with the disk; tests use this to play a
  // file that grew, shrank or vanished after it was collected.
  PackEntry file_entry(const std::string& name, std::uint64_t listed) {
    return PackEntry{tree_.at("src/" + name), name, listed, 0, 0, 0, false};
  }

  // Progress values in the order they were reported, so a sorted list means progress never went
  // back.
  std::vector<std::uint64_t> dones_;
};

TEST_F(SevenZFormatWriterTest, ManyBlocksCommitInOrderWithRisingProgress) {
  std::vector<PackEntry> entries;
  // 9000 tiny files reach the count limit long before the size limit and make blocks of 4096, 4096
  // and 808 files, the three folders expected below.
  for (int i = 0; i < 9000; ++i) {
    const std::string name = "many/" + std::to_string(i);
    tree_.file("src/" + name, std::to_string(i * 7));
    entries.push_back(file_entry(name, std::to_string(i * 7).size()));
  }
  const auto written = write(entries);
  ASSERT_TRUE(written.has_value()) << written.error().message();
  EXPECT_EQ(written->bytes_in, total_entry_bytes(entries));
  EXPECT_TRUE(std::ranges::is_sorted(dones_));
  ASSERT_FALSE(dones_.empty());
  EXPECT_EQ(dones_.back(), total_entry_bytes(entries));
  auto archive = open("out.7z", std::nullopt);
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  ASSERT_EQ(archive->database.folders.size(), 3u);
  ASSERT_EQ(archive->database.entries.size(), entries.size());
  // Workers may finish blocks out of order, but entries must keep the order of the input. Steps of
  // 997 run from 0 to 8973 and so touch all three blocks.
  for (std::size_t i = 0; i < entries.size(); i += 997) EXPECT_EQ(archive->database.entries[i].name, entries[i].name);
}

TEST_F(SevenZFormatWriterTest, FailuresNameTheFileAndReportTheFirstOne) {
  struct Case {
    const char* name;
    std::vector<PackEntry> entries;
    std::string message_part;
  };
  tree_.file("src/t", "t");
  // One small file listed 5000 times fills block 0 with its 4096 entries, so the missing file at
  // index 5000 falls into block 1.
  std::vector<PackEntry> vanished(5000, file_entry("t", 1));
  vanished.push_back(file_entry("nie-ma", 10));
  const Case cases[] = {
      {"grown", {file_entry("a.txt", 1000)}, "urósł w trakcie pakowania - spakuj go ponownie."},
      {"vanished in a later block", vanished, "Nie można otworzyć"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed write leaves out.7z in place, and the next write needs the name to be free.
    std::filesystem::remove(tree_.at("out.7z"));
    const auto written = write(c.entries);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind(), ErrorKind::InvalidInput);
    EXPECT_NE(written.error().message().find(c.message_part), std::string::npos) << written.error().message();
  }
}

// ---- The budgets of large blocks ----

// A block is held at one step until another block has reached a step of its own: this puts the
// blocks in the order a case needs on any machine. A hold that never ends (a wait that should not
// happen, or one that never came) cancels the archive after a minute and fails the test, so a
// budget that deadlocks does not hang it.
struct StepHold {
  // Block index stops when it reports the step at, and goes on once block other has reported the
  // step until.
  SevenZBlockStep at;
  std::uint64_t index;
  SevenZBlockStep until;
  std::uint64_t other;
};

// Records the steps the writer reports and applies the holds inside the observer call itself, so
// the thread that reports a step is the one that waits. mutex_ guards steps_ and timed_out_, which
// the test reads through seen and hold_timed_out.
class BlockSteps {
 public:
  BlockSteps(std::vector<StepHold> holds, CancelFlag& cancel) : holds_(std::move(holds)), cancel_(cancel) {}

  SevenZBlockObserver observer() {
    // The callback captures this, so the object must outlive the write that uses it.
    return [this](const SevenZBlockEvent& event) { record(event); };
  }
  bool seen(SevenZBlockStep step, std::uint64_t index) {
    std::lock_guard lock(mutex_);
    return contains(step, index);
  }
  bool hold_timed_out() {
    std::lock_guard lock(mutex_);
    return timed_out_;
  }

 private:
  // The caller must already hold mutex_. seen locks before calling, and the wait in record calls
  // it with the lock held; locking again here would be undefined for a std::mutex.
  bool contains(SevenZBlockStep step, std::uint64_t index) const {
    return std::ranges::find(steps_, std::pair{step, index}) != steps_.end();
  }
  void record(const SevenZBlockEvent& event) {
    std::unique_lock lock(mutex_);
    // The step is recorded and announced before this block's own holds are looked at. Otherwise
    // two blocks waiting for each other's steps would both stop with neither step visible.
    steps_.emplace_back(event.step, event.index);
    changed_.notify_all();
    for (const auto& hold : holds_) {
      if (hold.at != event.step || hold.index != event.index) continue;
      const auto reached = [&] { return contains(hold.until, hold.other); };
      // The condition is tested before any waiting, so a step reached earlier lets the block pass
      // at once. While it waits the mutex is released, which lets other blocks record their steps.
      if (changed_.wait_for(lock, std::chrono::minutes(1), reached)) continue;
      // The flag is set before the cancel, so the test can tell a hold that ran out from an
      // ordinary failure of the writer.
      timed_out_ = true;
      cancel_.store(1);
    }
  }

  std::vector<StepHold> holds_;
  CancelFlag& cancel_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // A history that is only added to: once a block has reached a step, that stays true for later
  // holds and for seen.
  std::vector<std::pair<SevenZBlockStep, std::uint64_t>> steps_;
  bool timed_out_ = false;
};

// Two large blocks on two workers with two encoder threads (level fast: 4 MiB pieces). The
// first hold makes block 0 take its share first, except where the case is about the block
// appended next; the waits are seen through the observer, and the archive reads back whole.
TEST_F(SevenZFormatWriterTest, LargeBlocksWaitForSpillSpaceAndEncoderThreads) {
  using Step = SevenZBlockStep;
  constexpr std::uint64_t kSmall = 1 * kMiB;  // one encoder thread
  constexpr std::uint64_t kLarge = 5 * kMiB;  // two encoder threads: all there are
  struct Case {
    const char* name;
    std::uint64_t file_bytes;
    std::uint64_t spill_limit;
    std::vector<StepHold> holds;
    std::vector<std::pair<Step, std::uint64_t>> waits;
    std::vector<std::pair<Step, std::uint64_t>> no_waits;
  };
  // In the first case block 1 pauses at Reserving until block 0 is encoding; block 0 then stays
  // there until block 1 reports its wait, so the wait is certain to happen while block 0 has its
  // share. The second case holds block 0 until block 1 encodes too, which proves overlap. The
  // third lets block 1 go first, and block 0 must still get through. In the last, the largest
  // possible spill limit leaves encoder threads as the one thing to wait for.
  const Case cases[] = {
      {"a second block waits for spill space until the first is appended", kSmall, kSmall,
       {{Step::Reserving, 1, Step::Encoding, 0}, {Step::Encoding, 0, Step::WaitingForSpill, 1}},
       {{Step::WaitingForSpill, 1}}, {{Step::WaitingForThreads, 1}}},
      {"two blocks within the spill limit run side by side", kSmall, 2 * kSmall,
       {{Step::Reserving, 1, Step::Encoding, 0}, {Step::Encoding, 0, Step::Encoding, 1}},
       {}, {{Step::WaitingForSpill, 1}}},
      {"with no spill limit the block appended next is never held back", kSmall, 0,
       {{Step::Reserving, 0, Step::Encoding, 1}, {Step::Encoding, 1, Step::Encoding, 0}},
       {}, {{Step::WaitingForSpill, 0}}},
      {"a second block waits until the encoder threads come back", kLarge, ~std::uint64_t{0},
       {{Step::Reserving, 1, Step::Encoding, 0}, {Step::Encoding, 0, Step::WaitingForThreads, 1}},
       {{Step::WaitingForThreads, 1}}, {{Step::WaitingForSpill, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tree_.at("src/duze"));
    std::filesystem::remove(tree_.at("out.7z"));
    const auto entries = text_files(2, c.file_bytes);
    BlockSteps steps(c.holds, cancel_);
    // A limit of 256 KiB turns both the 1 MiB and the 5 MiB files into large blocks, one file to a
    // block.
    const SevenZWriteOptions options{256 * 1024, c.spill_limit, steps.observer()};
    const auto written = write(entries, 2, options);
    // Checked ahead of the result, because a hold that ran out also cancels the write and would
    // otherwise show up as a cancel error. Stopping here also keeps the set cancel flag from
    // reaching the next case.
    ASSERT_FALSE(steps.hold_timed_out());
    ASSERT_TRUE(written.has_value()) << written.error().message();
    for (const auto& [step, index] : c.waits) EXPECT_TRUE(steps.seen(step, index)) << "block " << index;
    for (const auto& [step, index] : c.no_waits) EXPECT_FALSE(steps.seen(step, index)) << "block " << index;
    auto archive = open("out.7z", std::nullopt);
    ASSERT_TRUE(archive.has_value()) << archive.error().message();
    EXPECT_EQ(archive->database.folders.size(), 2u);
    // c is a reference into cases, so the pointer difference is the case number and each case
    // unpacks into a folder of its own.
    expect_unpacked(entries, std::string("out-") + std::to_string(&c - cases));
  }
}

// The temporary file of a large block is checked while it is copied into the archive: a file
// that lost, gained or changed bytes since it was written fails with the writer's text, and no
// temporary file stays. The output is left for the pack job, which deletes it.
TEST_F(SevenZFormatWriterTest, ATemporaryBlockFileThatChangedIsRefused) {
  struct Case {
    const char* text;
    // Returns void because the ASSERT macros need that; a failed one leaves this function but not
    // the test around it.
    std::function<void(File&)> change;
  };
  const Case cases[] = {
      {"7z: prepared block data is shorter than recorded",
       [](File& spill) { ASSERT_TRUE(spill.resize(*spill.size() - 1).has_value()); }},
      {"7z: prepared block data is longer than recorded",
       [](File& spill) {
         ASSERT_TRUE(spill.seek(*spill.size()).has_value());
         ASSERT_TRUE(spill.write(bytes({0})).has_value());
       }},
      {"7z: prepared block data changed after compression",
       [](File& spill) {
         // Flipping one bit in place keeps the length as recorded, so the size checks have nothing
         // to notice and the contents must give the change away.
         std::array<std::byte, 1> first{};
         ASSERT_EQ(spill.read_at(100, first), 1u);
         first[0] ^= std::byte{0x01};
         // The write goes to the current file position, so it has to be moved back to the byte
         // that was read.
         ASSERT_TRUE(spill.seek(100).has_value());
         ASSERT_TRUE(spill.write(first).has_value());
       }},
  };
  // The 1 MiB file is above the 256 KiB limit and gets a temporary file. a.txt with its 248,890
  // bytes stays below 262,144 and follows as a block in memory, so the failure comes while more
  // work is still queued behind it.
  auto entries = text_files(1, 1 * kMiB);
  entries.push_back(file_entry("a.txt", std::filesystem::file_size(tree_.at("src/a.txt"))));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::filesystem::remove(tree_.at("out.7z"));
    const auto change = [&c](const SevenZBlockEvent& event) {
      // Spilled is reported when the temporary file has been written but not yet copied into the
      // archive, the moment at which a change must still be caught. event.spill is used for this
      // step alone.
      if (event.step == SevenZBlockStep::Spilled) c.change(*event.spill);
    };
    const auto written = write(entries, 2, {256 * 1024, std::nullopt, change});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(written.error().message(), c.text);
    EXPECT_FALSE(spill_files_left());
    EXPECT_TRUE(std::filesystem::exists(tree_.at("out.7z")));
  }
}

// A file must hold the size listed when it was collected, in a block in memory as in a large
// block: one that grew or shrank is refused, never stored with other sizes than it was listed
// with.
TEST_F(SevenZFormatWriterTest, AFileThatChangedSizeIsRefusedInEitherKindOfBlock) {
  const auto source = tree_.at("src/a.txt");
  const std::uint64_t size = std::filesystem::file_size(source);
  const std::string shown = name_text(source);
  const std::string grown = "Plik " + shown + " urósł w trakcie pakowania - spakuj go ponownie.";
  // The message gives the size found first and the listed size second: for a.txt listed one byte
  // too long, 248890 and then 248891.
  const auto shrunk = [&](std::uint64_t listed) {
    return shown + ": plik skrócił się do " + std::to_string(size) + " z " + std::to_string(listed) +
           " bajtów (plik zmienił się w trakcie pakowania?)";
  };
  struct Case {
    const char* name;
    std::uint64_t listed;
    std::uint64_t block_max_bytes;
    std::string text;
  };
  // The listed size picks the kind of block. 248,890 - 70,000 = 178,890 is still above 64 KiB, so
  // the grown file goes through the large path although its listing is too small. For a shrunk
  // file a single missing byte must be enough.
  const Case cases[] = {
      {"grown, large block", size - 70'000, 64 * 1024, grown},
      {"shrunk, large block", size + 1, 64 * 1024, shrunk(size + 1)},
      {"shrunk, in memory", size + 1, kSevenZBlockMaxBytes, shrunk(size + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(tree_.at("out.7z"));
    const auto written = write({file_entry("a.txt", c.listed)}, 2, {c.block_max_bytes, std::nullopt, {}});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(written.error().message(), c.text);
    EXPECT_FALSE(spill_files_left());
  }
}

// The parallel encoder resets the dictionary at every chunk of a large block, so our reader
// decodes that block's segments on several threads and gets the file back whole.
TEST_F(SevenZFormatWriterTest, ALargeBlockReadsBackThroughItsResetSegments) {
  // At 4 MiB a piece, 10 MiB make pieces of 4, 4 and 2 MiB, hence at least three segments below.
  const auto entries = text_files(1, 10 * 1024 * 1024);
  const auto written = write(entries, 4, {64 * 1024, std::nullopt, {}});
  ASSERT_TRUE(written.has_value()) << written.error().message();
  auto archive = open("out.7z", std::nullopt);
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  ASSERT_EQ(archive->database.folders.size(), 1u);
  const std::string bytes = testing::contents(tree_.at("out.7z"));
  const std::uint64_t offset = archive->database.pack_offsets[0];
  const PackedReadAt read_at = [&](std::uint64_t at, std::span<std::byte> out) -> IoResult<void> {
    // The segment search counts from the start of the packed stream, so the folder's pack offset
    // is added to reach the same byte in the whole archive file.
    std::memcpy(out.data(), bytes.data() + offset + at, out.size());
    return {};
  };
  const auto segments = find_lzma2_segments(read_at, archive->database.pack_sizes[0], entries[0].size);
  // Two layers have to hold a value: the outer one says that the search ran without an error, the
  // inner one that it produced segments.
  ASSERT_TRUE(segments.has_value() && segments->has_value());
  EXPECT_GE((*segments)->size(), 3u);
  expect_unpacked(entries, "unpacked");
}

// A large block is compressed by the parallel encoder as one piece of work that is appended only
// at its end; its progress must move while its pieces are being compressed.
TEST_F(SevenZFormatWriterTest, ALargeBlockReportsProgressWhileItIsCompressed) {
  const auto entries = text_files(1, 10 * 1024 * 1024);
  const auto written = write(entries, 4, {64 * 1024, std::nullopt, {}});
  ASSERT_TRUE(written.has_value()) << written.error().message();
  const std::uint64_t total = entries[0].size;
  EXPECT_TRUE(std::ranges::is_sorted(dones_));
  ASSERT_FALSE(dones_.empty());
  EXPECT_EQ(dones_.back(), total);
  // Zero and the full total are left out, since a block that reported only at its start and end
  // would give those as well.
  const auto inside = std::ranges::count_if(dones_, [&](std::uint64_t done) { return done > 0 && done < total; });
  EXPECT_GE(inside, 10) << "one report per step of each piece";
  // The first report above zero must come by 5 MiB, half of the file. Reports that all crowd in
  // near the end would fail here even if there were ten of them.
  EXPECT_LE(*std::ranges::find_if(dones_, [](std::uint64_t done) { return done > 0; }), total / 2);
}

TEST_F(SevenZWriteTest, CancelLeavesNoArchive) {
  // Set before the job starts, so the job meets the request from the beginning and must return
  // Cancelled.
  cancel_.store(1);
  const auto packed = pack("cancelled.7z", options(CompressionLevel::Normal, true, true));
  ASSERT_FALSE(packed.has_value());
  EXPECT_EQ(packed.error().kind(), ErrorKind::Cancelled);
  // Any other name would be a partial archive or a temporary file that was left behind.
  for (const auto& item : std::filesystem::directory_iterator(tree_.root())) {
    EXPECT_EQ(item.path().filename(), "src") << "nothing beside the sources";
  }
}

// A file above the in-memory limit goes through the parallel encoder and a temporary file that
// is gone once the block is appended.
TEST_F(SevenZWriteTest, LargeFileThroughTheParallelEncoderLeavesNoTemporaryFile) {
  std::string large;
  large.reserve(kSevenZBlockMaxBytes + 2);
  // The loop runs until the text is larger than the limit, because a file of exactly the limit
  // would still fit a block in memory. The 32-bit product wraps around, which is well defined for
  // unsigned values and gives the same text on each run.
  for (std::uint32_t i = 0; large.size() <= kSevenZBlockMaxBytes; ++i) large += std::to_string(i * 2654435761u % 100000) + ' ';
  tree_.file("big/large.txt", large);
  tree_.file("big/small.txt", "mały");
  for (const bool password : {false, true}) {
    SCOPED_TRACE(password);
    const std::string name = password ? "big-aes" : "big";
    const auto packed = pack(name + ".7z", options(CompressionLevel::Fast, password, password), "big");
    ASSERT_TRUE(packed.has_value()) << packed.error().message();
    for (const auto& item : std::filesystem::directory_iterator(tree_.root())) {
      EXPECT_FALSE(item.path().filename().string().starts_with(kSevenZSpillPrefix)) << item.path();
    }
    auto archive = open(name + ".7z", password ? std::optional(kPassword) : std::nullopt);
    ASSERT_TRUE(archive.has_value()) << archive.error().message();
    // The large file fills a block by itself, so small.txt needs a second one even though it is a
    // few bytes long.
    EXPECT_EQ(archive->database.folders.size(), 2u);
    const auto unpacked = unpack(name + ".7z", password ? std::optional(kPassword) : std::nullopt, name + "-out");
    ASSERT_TRUE(unpacked.has_value()) << unpacked.error().message();
    expect_same(name + "-out", "big");
  }
}

}  // namespace
}  // namespace kovra
