#include "core/kvip/extract.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/jobs/pack.hpp"
#include "tests/support/own_archive_fixture.hpp"

namespace kovra {
namespace {

using testing::ArchiveBytes;
using testing::ArchiveItem;
using testing::KeylessForger;
using testing::Layout;
using testing::contents;
using testing::expect_refused;
using testing::is_writable;
using testing::kTime2016;
using testing::layout_of;
using testing::noise;
using testing::rebuilt;
using testing::sample_items;
using testing::stored_len_at;
using testing::tree_of;

class ExtractTest : public testing::OwnArchiveTest {};

TEST_F(ExtractTest, ExtractionReproducesTheTree) {
  const auto anna = testing::test_identity_keys("Anna Nowak", 1);
  auto items = sample_items();
  items.push_back({"wiele/ramek.bin", noise(50'000, 9), false, 0x20, 0, kTime2016});
  const ArchiveBytes archive = testing::build_test_archive(items, {.block_size = 4096, .signer = &anna, .padding = true});
  const auto opened = open(archive);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  ProgressRecorder progress;
  const CancelFlag cancel{0};
  const auto report = kvip_extract_parallel(*opened, out(), 3, ConflictMode::rename, progress.callback(), cancel);
  ASSERT_TRUE(report.has_value()) << report.error().message();

  EXPECT_EQ(tree_of(out()), (std::vector<std::string>{"docs/", "docs/inner/", "docs/inner/dane.bin", "docs/raport.txt",
                                                      "pusty.txt", "wiele/", "wiele/ramek.bin",
                                                      "zażółć gęślą jaźń.txt"}));
  for (const auto& item : items) {
    const auto path = out() / path_from_utf8(item.path);
    if (!item.folder) {
      EXPECT_EQ(contents(path), item.content) << item.path;
      EXPECT_EQ(is_writable(path), (item.attributes & 1u) == 0) << item.path;
    }
    if (item.modified != 0) {
      EXPECT_EQ(file_info(path)->last_write_time, item.modified) << item.path;
    }
  }
  EXPECT_EQ(report->files, 5u);
  EXPECT_EQ(report->dirs, 2u);
  EXPECT_EQ(report->verified, 5u);
  EXPECT_EQ(report->bytes, opened->manifest.total_size);
  EXPECT_EQ(report->destination, out());
  EXPECT_EQ(report->threads, 3u);
  EXPECT_EQ(report->signed_by, describe_signer(anna.public_key));
  EXPECT_TRUE(report->renamed.empty() && report->skipped.empty() && report->mismatched.empty());
  EXPECT_GE(report->seconds, 0.0);

  const auto reports = progress.reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().done, opened->manifest.total_size);
  EXPECT_EQ(reports.back().total, opened->manifest.total_size);
  EXPECT_EQ(reports.back().threads, 3u);
  for (const auto& record : reports) EXPECT_EQ(record.phase, ProgressPhase::Unpacking);
}

// The pack job's archive of a real tree: extraction gives back every byte, time and the
// read-only attribute.
TEST_F(ExtractTest, PackedTreeComesBackWhole) {
  const auto src = tree_.folder("src");
  const std::map<std::string, std::string> files = {
      {"a.txt", "pierwszy plik"},       {"sub/b.bin", noise(300'000, 4)}, {"sub/puste.txt", ""},
      {"tylko do odczytu.txt", "ro"},   {"głęboko/w/środku.txt", std::string(70'000, 'z')},
  };
  std::uint64_t time = kTime2016;
  for (const auto& [name, content] : files) {
    auto file = File::open(tree_.file("src/" + name, content), FileOpen::read_write_existing);
    ASSERT_TRUE(file.has_value());
    set_file_times(*file, 0, time += 10'000'000);
  }
  tree_.folder("src/pusty folder");
  set_read_only(src / path_from_utf8("tylko do odczytu.txt"));
  for (const char* folder : {"sub", "głęboko/w", "pusty folder"}) {
    set_folder_times(src / path_from_utf8(folder), 0, time += 10'000'000);
  }

  const auto sender = std::make_shared<UnlockedIdentity>(testing::test_identity("Anna Nowak", 1));
  PackOptions options;
  options.kdf = testing::kTestArgon2;
  options.password = testing::test_password("hasło");
  options.block_size = 65'536;
  options.threads = 2;
  options.padding = true;
  options.signer = sender;
  const CancelFlag cancel{0};
  const auto packed = run_pack_job({src}, tree_.at("paczka.kvip"), options, ignore_progress(), cancel);
  ASSERT_TRUE(packed.has_value()) << packed.error().message();

  const auto opened = kvip_open_archive(tree_.at("paczka.kvip"), testing::test_password("hasło"), {});
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  const auto report = extract(*opened, ConflictMode::rename, 4);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(report->files, files.size());
  EXPECT_EQ(report->verified, files.size());
  EXPECT_EQ(report->signed_by, describe_signer(sender->keys.public_key));
  EXPECT_EQ(tree_of(out() / "src"), tree_of(src));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    const auto copy = out() / "src" / entry.path().lexically_relative(src);
    SCOPED_TRACE(path_to_utf8(copy));
    EXPECT_EQ(file_info(copy)->last_write_time, file_info(entry.path())->last_write_time);
    if (entry.is_regular_file()) {
      EXPECT_EQ(contents(copy), contents(entry.path()));
      EXPECT_EQ(is_writable(copy), is_writable(entry.path()));
    }
  }
}

TEST_F(ExtractTest, FoldersOnlyAndEmptyFiles) {
  const auto opened = open(testing::build_test_archive({{"a", "", true}, {"a/b", "", true}, {"a/b/c", "", true}}, {}));
  ASSERT_TRUE(opened.has_value());
  auto report = extract(*opened);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(report->dirs, 3u);
  EXPECT_EQ(report->files, 0u);
  EXPECT_EQ(tree_of(out()), (std::vector<std::string>{"a/", "a/b/", "a/b/c/"}));

  const auto empty = open(testing::build_test_archive({{"x/0.txt", ""}, {"1.txt", ""}}, {}));
  ASSERT_TRUE(empty.has_value());
  report = extract(*empty);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(report->verified, 2u);
  EXPECT_EQ(contents(out() / "x" / "0.txt"), "");
}

// Unpacked beside itself, an archive with an entry of its own name keeps the archive: the entry
// gets a new name even in overwrite mode, on one thread and on several.
TEST_F(ExtractTest, OverwriteNeverReplacesTheArchiveBeingRead) {
  for (const std::uint64_t threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    std::filesystem::remove_all(out());
    std::filesystem::create_directories(out());
    const ArchiveBytes bytes = testing::build_test_archive({{"a.kvip", "wpis"}, {"b.txt", "b"}}, {});
    const auto path = write(bytes, "out/a.kvip");
    const auto opened = kvip_open_archive(path, testing::test_password({}), {});
    ASSERT_TRUE(opened.has_value());
    const auto report = extract(*opened, ConflictMode::overwrite, threads);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(tree_of(out()), (std::vector<std::string>{"a (2).kvip", "a.kvip", "b.txt"}));
    EXPECT_EQ(contents(out() / "a (2).kvip"), "wpis");
    EXPECT_EQ(report->renamed, (std::vector<RenamedEntry>{{"a.kvip", out() / "a (2).kvip"}}));
    ASSERT_TRUE(kvip_open_archive(path, testing::test_password({}), {}).has_value());
  }
}

TEST_F(ExtractTest, ConflictModes) {
  const auto opened = open(testing::build_test_archive({{"a.txt", "nowe a"}, {"b.txt", "nowe b"}}, {}));
  ASSERT_TRUE(opened.has_value());
  const auto fresh_destination = [&] {
    std::filesystem::remove_all(out());
    tree_.file("out/a.txt", "stare a");
    tree_.file("out/a (2).txt", "zajete");
  };

  fresh_destination();
  auto report = extract(*opened, ConflictMode::rename);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(contents(out() / "a.txt"), "stare a");
  EXPECT_EQ(contents(out() / "a (3).txt"), "nowe a");
  ASSERT_EQ(report->renamed.size(), 1u);
  EXPECT_EQ(report->renamed[0], (RenamedEntry{"a.txt", out() / "a (3).txt"}));

  fresh_destination();
  report = extract(*opened, ConflictMode::overwrite);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(contents(out() / "a.txt"), "nowe a");
  EXPECT_EQ(contents(out() / "b.txt"), "nowe b");
  EXPECT_TRUE(report->renamed.empty());

  fresh_destination();
  report = extract(*opened, ConflictMode::skip);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(contents(out() / "a.txt"), "stare a");
  EXPECT_EQ(report->skipped, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(report->verified, 2u);  // the skipped file is still checked
  EXPECT_EQ(tree_of(out()), (std::vector<std::string>{"a (2).txt", "a.txt", "b.txt"}));

  // Entries that differ only in letter case never overwrite each other.
  const auto cased = open(testing::build_test_archive({{"R.txt", "pierwszy"}, {"r.txt", "drugi"}}, {}));
  ASSERT_TRUE(cased.has_value());
  std::filesystem::remove_all(out());
  report = extract(*cased, ConflictMode::overwrite);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(contents(out() / "R.txt"), "pierwszy");
  EXPECT_EQ(contents(out() / "r (2).txt"), "drugi");

  // A file and a folder of one name in a new destination: the folder is made first, so the file
  // moves to a numbered name there too.
  const auto shared = open(testing::build_test_archive({{"x", "plik"}, {"x/y.txt", "w folderze"}}, {}));
  ASSERT_TRUE(shared.has_value());
  std::filesystem::remove_all(out());
  report = extract(*shared, ConflictMode::rename);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(tree_of(out()), (std::vector<std::string>{"x (2)", "x/", "x/y.txt"}));
  EXPECT_EQ(contents(out() / "x (2)"), "plik");
}

// "d<folder>/f<file>.txt", one of many files in a few folders. (Built up piece by piece: a
// literal added to a temporary string upsets the Windows compiler's overlap warning.)
std::string spread_name(int folder, int file) {
  std::string name = "d";
  name += std::to_string(folder);
  name += "/f";
  name += std::to_string(file);
  name += ".txt";
  return name;
}

// Planning claims the outputs of different folders side by side once there are enough files,
// and asks about their folders in runs of many files (the taken name in d5 lies in the second);
// names, report and files must be those of one pass in manifest order for any thread count.
TEST_F(ExtractTest, ConflictsSpreadOverFoldersComeOutAsInOnePass) {
  constexpr int kFolders = 6;
  constexpr int kFilesPerFolder = 200;
  std::vector<ArchiveItem> items;
  for (int folder = 0; folder < kFolders; ++folder) {
    for (int file = 0; file < kFilesPerFolder; ++file) {
      const std::string name = spread_name(folder, file);
      items.push_back({name, "nowy " + name});
    }
  }
  // The same name twice, and a name that differs only in case, in one archive.
  items.push_back({"d1/f3.txt", "drugi raz"});
  items.push_back({"d2/F5.txt", "wielkie F"});
  const auto opened = open(testing::build_test_archive(items, {}));
  ASSERT_TRUE(opened.has_value());
  const auto at = [&](std::string_view relative) { return out() / path_from_utf8(relative); };

  struct Case {
    ConflictMode mode;
    std::vector<std::pair<std::string, std::string>> renamed;  // entry, output below out()
    std::vector<std::pair<std::string, std::string>> files;    // output below out(), content
    std::size_t file_count;
  };
  const std::pair<std::string, std::string> common_files[] = {
      {"d0/f1 (2).txt", "stary 2"},      {"d1/f3.txt", "nowy d1/f3.txt"}, {"d1/f3 (2).txt", "drugi raz"},
      {"d2/f5.txt", "nowy d2/f5.txt"}, {"d2/F5 (2).txt", "wielkie F"},
  };
  const Case cases[] = {
      {ConflictMode::rename,
       {{"d0/f1.txt", "d0/f1 (3).txt"}, {"d3/f7.txt", "d3/f7 (2).txt"}, {"d5/f69.txt", "d5/f69 (2).txt"},
        {"d1/f3.txt", "d1/f3 (2).txt"}, {"d2/F5.txt", "d2/F5 (2).txt"}},
       {{"d0/f1.txt", "stary"}, {"d0/f1 (3).txt", "nowy d0/f1.txt"}, {"d3/f7.txt", "stary"},
        {"d3/f7 (2).txt", "nowy d3/f7.txt"}, {"d5/f69.txt", "stary"}, {"d5/f69 (2).txt", "nowy d5/f69.txt"}},
       kFolders * kFilesPerFolder + 2 + 4},
      {ConflictMode::overwrite,
       {{"d1/f3.txt", "d1/f3 (2).txt"}, {"d2/F5.txt", "d2/F5 (2).txt"}},
       {{"d0/f1.txt", "nowy d0/f1.txt"}, {"d3/f7.txt", "nowy d3/f7.txt"}, {"d5/f69.txt", "nowy d5/f69.txt"}},
       kFolders * kFilesPerFolder + 2 + 1},
  };
  for (const Case& c : cases) {
    for (const std::uint64_t threads : {1u, 8u}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + " with " + std::to_string(threads) + " threads");
      std::filesystem::remove_all(out());
      for (const char* taken : {"out/d0/f1.txt", "out/d3/f7.txt", "out/d5/f69.txt"}) tree_.file(taken, "stary");
      tree_.file("out/d0/f1 (2).txt", "stary 2");

      const auto report = extract(*opened, c.mode, threads);
      ASSERT_TRUE(report.has_value()) << report.error().message();
      std::vector<RenamedEntry> renamed;
      for (const auto& [entry, output] : c.renamed) renamed.push_back({entry, at(output)});
      EXPECT_EQ(report->renamed, renamed);
      EXPECT_EQ(report->verified, items.size());
      for (const auto& [output, content] : common_files) EXPECT_EQ(contents(at(output)), content) << output;
      for (const auto& [output, content] : c.files) EXPECT_EQ(contents(at(output)), content) << output;
      // Nothing else: no placeholder, no temporary file.
      EXPECT_EQ(tree_of(out()).size(), c.file_count + kFolders);
    }
  }
}

// A link in the destination can make files of two folders one: the entry that comes first in
// the archive replaces it and the other gets a new name, whatever the number of threads.
TEST_F(ExtractTest, LinkedFilesInTwoFoldersAreSettledInManifestOrder) {
  const ArchiveItem file{"d0/t.txt", "nowe t"};
  const ArchiveItem link{"d1/l.txt", "nowe l"};
  struct Case {
    const char* what;
    bool link_first;
    std::pair<std::string, std::string> renamed;  // entry, output below out()
    std::vector<std::pair<std::string, std::string>> files;
  };
  const Case cases[] = {
      {"the file first", false, {"d1/l.txt", "d1/l (2).txt"}, {{"d0/t.txt", "nowe t"}, {"d1/l (2).txt", "nowe l"}}},
      {"the link first", true, {"d0/t.txt", "d0/t (2).txt"},
       {{"d0/t.txt", "stare t"}, {"d0/t (2).txt", "nowe t"}, {"d1/l.txt", "nowe l"}}},
  };
  for (const Case& c : cases) {
    // Enough files in both folders for planning to use several threads.
    std::vector<ArchiveItem> items{c.link_first ? link : file};
    for (int folder = 0; folder < 2; ++folder) {
      for (int at = 0; at < 70; ++at) items.push_back({spread_name(folder, at), "wypelniacz"});
    }
    items.push_back(c.link_first ? file : link);
    const auto opened = open(testing::build_test_archive(items, {}));
    ASSERT_TRUE(opened.has_value());
    for (const std::uint64_t threads : {1u, 8u}) {
      SCOPED_TRACE(std::string(c.what) + " with " + std::to_string(threads) + " threads");
      std::filesystem::remove_all(out());
      tree_.file("out/d0/t.txt", "stare t");
      tree_.folder("out/d1");
      std::error_code error;
      std::filesystem::create_symlink(std::filesystem::path("..") / "d0" / "t.txt", out() / "d1" / "l.txt", error);
      if (error) GTEST_SKIP() << "no file links here: " << error.message();

      const auto report = extract(*opened, ConflictMode::overwrite, threads);
      ASSERT_TRUE(report.has_value()) << report.error().message();
      EXPECT_EQ(report->renamed,
                (std::vector<RenamedEntry>{{c.renamed.first, out() / path_from_utf8(c.renamed.second)}}));
      for (const auto& [output, content] : c.files) EXPECT_EQ(contents(out() / path_from_utf8(output)), content) << output;
      EXPECT_EQ(std::filesystem::is_symlink(out() / "d1" / "l.txt"), !c.link_first);
    }
  }
}

TEST_F(ExtractTest, MismatchedContentNeverReplacesAFile) {
  const auto wrong_sum = [](Manifest& m) { m.entries[0].sha256 = Sha256Digest{}; };
  const auto opened = open(testing::build_test_archive({{"a.txt", "nowe a"}, {"b.txt", "nowe b"}}, {.edit_manifest = wrong_sum}));
  ASSERT_TRUE(opened.has_value());

  tree_.file("out/a.txt", "stare a");
  auto report = extract(*opened, ConflictMode::overwrite);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(contents(out() / "a.txt"), "stare a");
  EXPECT_EQ(report->mismatched, std::vector<std::string>{"a.txt"});
  ASSERT_EQ(report->warnings.size(), 1u);
  EXPECT_TRUE(report->warnings[0].starts_with("a.txt: "));
  EXPECT_EQ(report->verified, 1u);
  EXPECT_EQ(report->files, 2u);
  EXPECT_EQ(tree_of(out()), (std::vector<std::string>{"a.txt", "b.txt"}));

  // Where it replaces nothing the file is written and listed.
  std::filesystem::remove_all(out());
  report = extract(*opened, ConflictMode::rename);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(contents(out() / "a.txt"), "nowe a");
  EXPECT_EQ(report->mismatched, std::vector<std::string>{"a.txt"});
  EXPECT_TRUE(report->warnings.empty());
}

TEST_F(ExtractTest, DamagedFrameLeavesTheOldFileAndNoTemporaryFile) {
  const ArchiveBytes archive = testing::build_test_archive(
      {{"first.txt", "pierwszy"}, {"big.bin", noise(20'000, 3)}}, {.block_size = 4096, .compress = false});
  const Layout layout = layout_of(archive);
  ArchiveBytes damaged = archive;
  damaged[layout.data_frames[3] + kFrameHeaderSize + 10] ^= std::byte{0x01};  // inside big.bin
  const auto opened = open(damaged);
  ASSERT_TRUE(opened.has_value());
  for (const ConflictMode mode : {ConflictMode::overwrite, ConflictMode::rename}) {
    std::filesystem::remove_all(out());
    tree_.file("out/big.bin", "stare dane");
    const auto report = extract(*opened, mode);
    expect_refused(report, ErrorKind::Corrupted, "suma CRC32C ramki 3 sie nie zgadza (uszkodzony nosnik?)");
    EXPECT_EQ(contents(out() / "big.bin"), "stare dane");
    // Files finished before stay; nothing else is left behind.
    EXPECT_EQ(tree_of(out()), (std::vector<std::string>{"big.bin", "first.txt"}));
  }
}

TEST_F(ExtractTest, CancelLeavesExistingFilesAndNoTemporaryFile) {
  std::vector<ArchiveItem> items = {{"maly.txt", "gotowy"}, {"duzy.bin", noise(400 * 1024, 5)}};
  const auto opened = open(testing::build_test_archive(items, {.block_size = 1024, .compress = false}));
  ASSERT_TRUE(opened.has_value());
  tree_.file("out/duzy.bin", "moje dane");
  CancelFlag cancel{0};
  std::uint64_t reports = 0;
  const ProgressCallback cancel_soon = [&](const Progress&) {
    if (++reports == 3) cancel.store(1);
  };
  // One worker: the reader is at most a few frames ahead, so it sees the flag long before the end.
  const auto report = kvip_extract_parallel(*opened, out(), 1, ConflictMode::overwrite, cancel_soon, cancel);
  expect_refused(report, ErrorKind::Cancelled, "");
  EXPECT_EQ(contents(out() / "duzy.bin"), "moje dane");
  EXPECT_EQ(contents(out() / "maly.txt"), "gotowy");
  EXPECT_EQ(tree_of(out()), (std::vector<std::string>{"duzy.bin", "maly.txt"}));

  // A flag set before the start stops the run before the first frame.
  const auto stopped = kvip_extract_parallel(*opened, std::nullopt, 4, ConflictMode::rename, {}, cancel);
  expect_refused(stopped, ErrorKind::Cancelled, "");
}

// Frames decoded ahead of the cancel must not finish later files: each lane stops at its next
// block, keeps every file it handed out whole and removes only the one it had started. Twelve
// files of four blocks on four workers make four lanes of three files.
TEST_F(ExtractTest, CancelWithSeveralWorkersKeepsTheFinishedFilesOnly) {
  constexpr std::size_t kFileBytes = 4 * 1024;  // four frames each
  constexpr std::size_t kLaneFiles = 3;
  std::vector<ArchiveItem> items;
  for (int n = 1; n <= 12; ++n) items.push_back({"plik" + std::to_string(n / 10) + std::to_string(n % 10) + ".bin",
                                                 noise(kFileBytes, static_cast<std::uint8_t>(n))});
  const auto opened = open(testing::build_test_archive(items, {.block_size = 1024, .compress = false}));
  ASSERT_TRUE(opened.has_value());
  for (const std::size_t finished : {std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
    SCOPED_TRACE(finished);
    std::filesystem::remove_all(out());
    CancelFlag cancel{0};
    const ProgressCallback cancel_after = [&](const Progress& progress) {
      if (progress.done >= finished * kFileBytes) cancel.store(1);
    };
    const auto report = kvip_extract_parallel(*opened, out(), 4, ConflictMode::rename, cancel_after, cancel);
    expect_refused(report, ErrorKind::Cancelled, "");
    std::vector<std::string> expected;
    for (std::size_t lane = 0; lane < items.size() / kLaneFiles; ++lane) {
      bool gap = false;
      for (std::size_t at = lane * kLaneFiles; at < (lane + 1) * kLaneFiles; ++at) {
        const auto path = out() / items[at].path;
        const bool kept = std::filesystem::exists(path);
        EXPECT_FALSE(kept && gap) << items[at].path << " finished after a file before it in its lane was dropped";
        gap = gap || !kept;
        if (!kept) continue;
        expected.push_back(items[at].path);
        EXPECT_EQ(contents(path), items[at].content) << items[at].path;
      }
    }
    EXPECT_LT(expected.size(), items.size());
    EXPECT_EQ(tree_of(out()), expected);  // and no temporary file
  }
}

// Files of many sizes in up to four lanes: every file comes back whole and verified, whatever
// lane it fell in, and the progress counts every byte once.
TEST_F(ExtractTest, LanesGiveBackEveryFileOnce) {
  std::vector<ArchiveItem> items;
  for (int n = 0; n < 40; ++n) {
    const std::size_t size = n % 7 == 0 ? 20'000 : static_cast<std::size_t>(n * 97);
    std::string name = "d0/f" + std::to_string(n) + ".bin";
    name[1] = static_cast<char>('0' + n % 3);
    items.push_back({name, noise(size, static_cast<std::uint8_t>(n))});
  }
  const auto opened = open(testing::build_test_archive(items, {.block_size = 1024}));
  ASSERT_TRUE(opened.has_value());
  for (const std::uint64_t threads : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    std::filesystem::remove_all(out());
    ProgressRecorder progress;
    const CancelFlag cancel{0};
    const auto report = kvip_extract_parallel(*opened, out(), threads, ConflictMode::rename, progress.callback(), cancel);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(report->verified, items.size());
    EXPECT_TRUE(report->mismatched.empty());
    for (const auto& item : items) EXPECT_EQ(contents(out() / item.path), item.content) << item.path;
    EXPECT_EQ(progress.reports().back().done, opened->manifest.total_size);
  }
}

// f0.bin to f7.bin, four 1 KiB blocks each.
std::vector<ArchiveItem> eight_files() {
  std::vector<ArchiveItem> items;
  for (int n = 0; n < 8; ++n) {
    std::string name = "f0.bin";
    name[1] = static_cast<char>('0' + n);
    items.push_back({name, noise(4096, static_cast<std::uint8_t>(n))});
  }
  return items;
}

// A lane begins where the manifest says its first file begins; an offset that is not where the
// frames are, or a lane that ends short of the next one, refuses the archive.
TEST_F(ExtractTest, ALaneMustBeginWhereThePreviousEnds) {
  const std::vector<ArchiveItem> items = eight_files();
  const ArchiveBytes archive = testing::build_test_archive(items, {.block_size = 1024, .compress = false});
  const Layout layout = layout_of(archive);
  const KeylessForger forger(archive);
  const Manifest manifest = open(archive).value().manifest;
  const auto with_offset = [&](std::size_t entry, std::int64_t shift) {
    Manifest changed = manifest;
    changed.entries[entry].offset = static_cast<std::uint64_t>(static_cast<std::int64_t>(changed.entries[entry].offset) + shift);
    return rebuilt(archive, layout.manifest, forger.manifest_frame(changed, changed.data_frames));
  };
  // On four workers the second lane begins at the third file, on two at the fifth.
  for (const auto& [threads, entry] : {std::pair{4u, 2u}, std::pair{2u, 4u}}) {
    // The lanes weigh a file by the bytes its frames take, which the offsets give, and these equal
    // files put the lanes' ends on exact ties: the one-frame shift points back into the file
    // before, since a shift forward would make the file weigh more and move its lane's start.
    for (const std::int64_t shift : {std::int64_t{-1}, std::int64_t{1}, -std::int64_t{kFrameHeaderSize + 1024},
                                     std::int64_t{1'000'000}}) {
      SCOPED_TRACE(::testing::Message() << threads << " workers, offset of entry " << entry << " moved by " << shift);
      const auto opened = open(with_offset(entry, shift));
      ASSERT_TRUE(opened.has_value());
      const auto report = test_run(*opened, threads);
      ASSERT_FALSE(report.has_value());
      EXPECT_EQ(report.error().kind(), ErrorKind::Tampered) << report.error().message();
    }
    // The untouched archive passes with the same lanes.
    const auto opened = open(archive);
    ASSERT_TRUE(opened.has_value());
    const auto report = test_run(*opened, threads);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(report->verified, items.size());
  }
}

// A damaged frame in a later lane fails the run with its own error, not as cancelled, and every
// file before it in the archive is extracted, as without lanes.
TEST_F(ExtractTest, ADamagedFrameInALaterLaneNamesItsFrame) {
  const std::vector<ArchiveItem> items = eight_files();
  ArchiveBytes archive = testing::build_test_archive(items, {.block_size = 1024, .compress = false});
  const Layout layout = layout_of(archive);
  archive[layout.data_frames[29] + kFrameHeaderSize + 10] ^= std::byte{0x01};  // in f7.bin, the last lane
  const auto opened = open(archive);
  ASSERT_TRUE(opened.has_value());
  const auto report = extract(*opened, ConflictMode::rename, 4);
  expect_refused(report, ErrorKind::Corrupted, "suma CRC32C ramki 29 sie nie zgadza (uszkodzony nosnik?)");
  std::vector<std::string> before;
  for (std::size_t at = 0; at < 7; ++at) {
    before.push_back(items[at].path);
    EXPECT_EQ(contents(out() / items[at].path), items[at].content) << items[at].path;
  }
  EXPECT_EQ(tree_of(out()), before);
}

TEST_F(ExtractTest, AnUnsafePathRefusesTheWholeArchiveBeforeAnythingIsWritten) {
  for (const char* unsafe : {"../x.txt", "a/CON.txt", "a/b:c", "/abs.txt", "a\\b.txt"}) {
    SCOPED_TRACE(unsafe);
    const auto opened = open(testing::build_test_archive({{"ok", "", true}, {"ok/first.txt", "1"}, {unsafe, "zly"}}, {}));
    ASSERT_TRUE(opened.has_value());
    expect_refused(extract(*opened), ErrorKind::UnsafePath, unsafe);
    EXPECT_FALSE(std::filesystem::exists(out()));
    EXPECT_FALSE(std::filesystem::exists(tree_.at("x.txt")));
    // Testing writes nothing, so it has nothing to refuse.
    const auto tested = test_run(*opened);
    ASSERT_TRUE(tested.has_value());
    EXPECT_TRUE(tested->unsafe_paths.empty());
  }
}

TEST_F(ExtractTest, HiddenCharactersAreExtractedAndListed) {
  const std::string name = "faktura\u202Etxt.exe";
  const auto opened = open(testing::build_test_archive({{name, "?"}}, {}));
  ASSERT_TRUE(opened.has_value());
  const auto report = extract(*opened);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->suspicious, std::vector<std::string>{name});
  EXPECT_EQ(contents(out() / path_from_utf8(name)), "?");
}

TEST_F(ExtractTest, MarkOfTheWebGoesOnBeforeReadOnly) {
  const std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\n";
  const auto archive_path = write(testing::build_test_archive({{"ro.txt", "r", false, 0x21}, {"rw.txt", "w"}}, {}));
  const auto opened = kvip_open_archive(archive_path, {}, {});
  ASSERT_TRUE(opened.has_value());
  std::map<std::string, std::string> streams = {{path_to_utf8(zone_identifier_path(archive_path)), mark}};
  std::vector<bool> writable_when_marked;
  const ZoneStreamSystem zones{
      [&](const std::filesystem::path& stream) -> std::optional<std::uint64_t> {
        const auto found = streams.find(path_to_utf8(stream));
        if (found == streams.end()) return std::nullopt;
        return found->second.size();
      },
      [&](const std::filesystem::path& stream, std::size_t) -> IoResult<std::string> { return streams.at(path_to_utf8(stream)); },
      [&](const std::filesystem::path& stream, std::string_view content) {
        std::string file = path_to_utf8(stream);
        file.resize(file.size() - std::string_view(":Zone.Identifier").size());
        writable_when_marked.push_back(is_writable(path_from_utf8(file)));
        streams[path_to_utf8(stream)] = std::string(content);
        return std::error_code{};
      }};
  const CancelFlag cancel{0};
  const auto report = kvip_extract_parallel(*opened, out(), 2, ConflictMode::rename, {}, cancel, zones);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->motw_applied, 2u);
  EXPECT_EQ(streams[path_to_utf8(zone_identifier_path(out() / "ro.txt"))], mark);
  EXPECT_EQ(writable_when_marked, (std::vector<bool>{true, true}));
  EXPECT_FALSE(is_writable(out() / "ro.txt"));
}

TEST_F(ExtractTest, DataThatDisagreesWithTheManifestFails) {
  const ArchiveBytes archive = testing::build_test_archive(
      {{"a.bin", noise(3000, 1)}, {"b.bin", noise(3000, 2)}}, {.block_size = 1024, .compress = false});
  const Layout layout = layout_of(archive);
  const KeylessForger forger(archive);
  const Manifest manifest = open(archive).value().manifest;
  const auto with_manifest = [&](const std::function<void(Manifest&)>& edit) {
    Manifest changed = manifest;
    edit(changed);
    return rebuilt(archive, layout.manifest, forger.manifest_frame(changed, changed.data_frames));
  };
  const std::string mismatch = "spis plikow nie zgadza sie z danymi";
  // More data than the listing showed, and less.
  expect_refused(open_and_test(with_manifest([](Manifest& m) { m.entries[0].size = 2000; })), ErrorKind::Tampered, mismatch);
  expect_refused(open_and_test(with_manifest([](Manifest& m) { m.entries[1].size = 3001; })), ErrorKind::Tampered, mismatch);

  // Two data frames swapped: the first out of place is named by the index expected there.
  ArchiveBytes swapped(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(layout.data_frames[1]));
  const auto frame_bytes = [&](std::size_t k) {
    const auto begin = archive.begin() + static_cast<std::ptrdiff_t>(layout.data_frames[k]);
    return ArchiveBytes(begin, begin + static_cast<std::ptrdiff_t>(kFrameHeaderSize + stored_len_at(archive, layout.data_frames[k])));
  };
  for (const std::size_t k : {std::size_t{2}, std::size_t{1}}) {
    const auto frame = frame_bytes(k);
    swapped.insert(swapped.end(), frame.begin(), frame.end());
  }
  swapped.insert(swapped.end(), archive.begin() + static_cast<std::ptrdiff_t>(layout.data_frames[3]), archive.end());
  expect_refused(open_and_test(swapped), ErrorKind::Tampered, "ramka 1 jest nie na swoim miejscu");

  // Foreign bytes between the data and the manifest.
  ArchiveBytes gap(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(layout.manifest));
  gap.insert(gap.end(), 7, std::byte{0x55});
  const auto shifted = rebuilt(gap, gap.size(), forger.manifest_frame(manifest, manifest.data_frames));
  expect_refused(open_and_test(shifted), ErrorKind::Tampered, "miedzy danymi a spisem plikow sa obce bajty");

  // The data cut away under an intact manifest: the archive is re-read from its path.
  const auto opened = open(archive);
  ASSERT_TRUE(opened.has_value());
  testing::write_archive_file(opened->path, std::span(archive).first(layout.data_frames[4] + 10));
  expect_refused(test_run(*opened), ErrorKind::Corrupted, "archiwum jest uciete");
}

TEST_F(ExtractTest, ArchiveBehindAnExecutableAndInParts) {
  const auto items = sample_items();
  const ArchiveBytes archive = testing::build_test_archive(items, {.signer = nullptr, .padding = true});
  ArchiveBytes sfx = {std::byte{'M'}, std::byte{'Z'}};
  sfx.resize(5000, std::byte{0x90});
  sfx.insert(sfx.end(), archive.begin(), archive.end());
  const auto embedded = kvip_open_archive(write(sfx, "setup.exe"), {}, {});
  ASSERT_TRUE(embedded.has_value()) << embedded.error().message();
  const auto report = extract(*embedded, ConflictMode::rename, 2);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(contents(out() / "docs" / "inner" / "dane.bin"), items[3].content);

  const std::size_t half = archive.size() / 2;
  write(ArchiveBytes(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(half)), "p.kvip.001");
  write(ArchiveBytes(archive.begin() + static_cast<std::ptrdiff_t>(half), archive.end()), "p.kvip.002");
  const auto parts = kvip_open_archive(tree_.at("p.kvip.002"), {}, {});
  ASSERT_TRUE(parts.has_value()) << parts.error().message();
  const auto tested = test_run(*parts);
  ASSERT_TRUE(tested.has_value()) << tested.error().message();
  EXPECT_EQ(tested->verified, 4u);
}

}  // namespace
}  // namespace kovra
