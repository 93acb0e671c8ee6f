/*
 * Exercises what follows once an archive's bytes are written: cutting it into numbered parts,
 * putting a program stub in front of it, checking it, and deleting or wiping its sources. The
 * split tests call split_into_parts on a generated file, while the fixture tests run a complete
 * pack job and then list both scratch folders to see what remains. Sources and output live in
 * separate folders, so each listing can be compared exactly. Where something has to change in the
 * middle of a job, the progress callback changes it at the first Verifying report, which comes
 * after packing and before any source is removed.
 */
#include "core/jobs/pack_finish.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "core/disk/source_removal.hpp"
#include "core/jobs/listing.hpp"
#include "core/kvip/volumes.hpp"
#include "tests/support/identity_fixtures.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using testing::contents;

// The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0, but byte 256 is (256 *
// 131 + 1) & 0xFF = 1. Blocks of 65,536 bytes therefore start with 0, 5, 10 and 15, so parts that
// were swapped or written twice do not join into the same text.
std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return text;
}

std::vector<std::string> part_files(const fs::path& folder) { return testing::tree_of(folder); }

// New bytes of the same length, and a modification time the file system cannot round away.
void rewrite_same_size(const fs::path& path, std::string_view text) {
  // The old time is read before the write, because writing moves it. Adding to that value gives a
  // difference that does not depend on how fast the test runs.
  const auto before = fs::last_write_time(path);
  // The temporary stream closes at the end of this statement, so its last flush cannot move the
  // time that the next line sets.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
  fs::last_write_time(path, before + std::chrono::seconds(10));
}

TEST(SplitTest, PartsJoinIntoTheArchive) {
  struct Case {
    std::size_t size;
    std::uint64_t volume;
    std::vector<std::size_t> parts;  // empty: the file stays whole
  };
  // A file of exactly one volume is left whole, and one byte more makes a second part of 1 byte.
  // For 200,000 bytes, three full parts take 196,608 and the last holds the remaining 3,392.
  const Case cases[] = {
      {65'536, 65'536, {}},
      {65'537, 65'536, {65'536, 1}},
      {200'000, 65'536, {65'536, 65'536, 65'536, 3'392}},
      {10, kMinVolumeSize, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const testing::TempTree tree("split");
    const std::string data = pattern(c.size);
    const fs::path archive = tree.file("a.kvip", data);
    auto parts = split_into_parts(archive, c.volume);
    ASSERT_TRUE(parts) << parts.error().message();
    // An archive left whole is reported as an empty list, not as a list holding the archive
    // itself. The assertion also guards the indexing of the returned parts below.
    ASSERT_EQ(parts->size(), c.parts.size());
    if (c.parts.empty()) {
      EXPECT_EQ(contents(archive), data);
      continue;
    }
    EXPECT_FALSE(fs::exists(archive));
    std::string joined;
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      // Part numbers start at 1, so the list's index 0 belongs to part 1.
      EXPECT_EQ((*parts)[i], volume_part_path(archive, static_cast<std::uint32_t>(i + 1)));
      const std::string part = contents((*parts)[i]);
      EXPECT_EQ(part.size(), c.parts[i]);
      joined += part;
    }
    EXPECT_EQ(joined, data);
  }
}

TEST(SplitTest, RefusalsKeepTheArchiveWholeAndLeaveNoPartOfOurs) {
  const testing::TempTree tree("split");
  const std::string data = pattern(200'000);
  const fs::path archive = tree.file("a.kvip", data);

  // One byte under the minimum is refused by size alone; the foreign file does not exist yet, so
  // it cannot be the cause.
  auto small = split_into_parts(archive, kMinVolumeSize - 1);
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().message(), "Część musi mieć co najmniej 64 KiB.");

  // Someone else's file where part 2 would go stops the split after part 1, which is removed.
  const fs::path foreign = tree.file("a.kvip.002", "cudzy plik");
  auto clash = split_into_parts(archive, kMinVolumeSize);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), CoreError::invalid_input("Plik " + name_text(foreign) + " już istnieje."));
  EXPECT_EQ(contents(archive), data);
  EXPECT_EQ(contents(foreign), "cudzy plik");
  // Listing the whole folder shows that part 1 is gone and also catches a leftover under any other
  // name.
  EXPECT_EQ(part_files(tree.root()), (std::vector<std::string>{"a.kvip", "a.kvip.002"}));
}

// A pack job that keeps its sources and their tree in one scratch folder.
class PackAfterStepsTest : public ::testing::Test {
 protected:
  PackAfterStepsTest() { write_sources(); }

  // Four files in three nested folders: the source of the counts 4 (deleted files) and 7 (archive
  // entries) expected below. It is separate from the constructor so that a test can put the tree
  // back after a job has removed it.
  void write_sources() {
    tree_.file("dane/a.txt", "pierwszy");
    tree_.file("dane/pod/b.txt", "drugi");
    tree_.file("dane/pod/gleboko/c.txt", "trzeci");
    tree_.file("luzny.txt", "luzny");
  }

  // The selection and output are read at the time of the call, so a test may reassign both members
  // before packing.
  Result<PackResult> pack(const PackOptions& options, const ProgressCallback& progress = {}) {
    return run_pack_job(selection_, output_, options, progress, cancel_);
  }

  // What is left of the sources, and what the archive holds.
  std::vector<std::string> left() const { return testing::tree_of(tree_.root()); }

  Result<std::vector<std::string>> archive_names(const fs::path& path) const {
    auto listed = list_archive_entries(path, {});
    if (!listed) return fail(listed.error());
    std::vector<std::string> names;
    for (const Entry& entry : contents_entries(*listed)) names.push_back(entry.path);
    return names;
  }

  // Members are initialised in this order, and selection_ and output_ are built from the two
  // folders, so the folders have to be declared first.
  testing::TempTree tree_{"sources"};
  testing::ScratchDir out_{"kovra-after-"};
  std::vector<fs::path> selection_ = {tree_.at("dane"), tree_.at("luzny.txt")};
  fs::path output_ = out_.path() / "wynik.kvip";
  CancelFlag cancel_{0};
};

TEST_F(PackAfterStepsTest, DeletingRemovesExactlyWhatTheVerifiedArchiveHolds) {
  for (const ArchiveFormat format : {ArchiveFormat::Kovra, ArchiveFormat::TarGz, ArchiveFormat::Zip, ArchiveFormat::SevenZ}) {
    SCOPED_TRACE(archive_format_label(format));
    // The previous round deleted the sources, so each format starts by writing them again.
    write_sources();
    output_ = out_.path() / ("wynik." + std::string(archive_format_extension(format)));
    PackOptions options;
    options.format = format;
    // A plain delete is needed for the empty warning list below: a wipe adds the flash storage
    // warning, as the read-only test shows.
    options.delete_sources = DeleteSources::Delete;
    auto result = pack(options);
    ASSERT_TRUE(result) << result.error().message();
    // Only files are counted. The three folders disappear as well, which the empty listing shows,
    // but they do not raise the number.
    EXPECT_EQ(result->deleted, 4U);
    EXPECT_EQ(left(), std::vector<std::string>{});
    EXPECT_TRUE(result->warnings.empty()) << result->warnings.front();
  }
}

// Its one container entry stands for every file: the inner ZIP is what is counted and checked.
TEST_F(PackAfterStepsTest, AZipWithHiddenNamesIsVerifiedByItsInnerFiles) {
  output_ = out_.path() / "wynik.zip";
  PackOptions options;
  options.format = ArchiveFormat::Zip;
  options.hide_names = true;
  options.password = testing::test_password("haslo-zip");
  options.delete_sources = DeleteSources::Wipe;
  auto result = pack(options);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->deleted, 4U);
  EXPECT_EQ(left(), std::vector<std::string>{});
  EXPECT_EQ(testing::tree_of(out_.path()), std::vector<std::string>{"wynik.zip"}) << "the inner copy is gone";
}

// Between packing and deleting, the sources move on: nothing the archive does not hold as it is
// now may go.
TEST_F(PackAfterStepsTest, WhatTheArchiveDoesNotHoldStays) {
  const fs::path changed = tree_.at("dane/pod/b.txt");
  const fs::path added = tree_.at("dane/pod/nowy.txt");
  bool touched = false;
  const ProgressCallback meanwhile = [&](const Progress& progress) {
    // The flag limits the change to the first Verifying report; repeated reports would push the
    // file's time further each time.
    if (progress.phase != ProgressPhase::Verifying || touched) return;
    touched = true;
    // Both texts are five bytes long, so the file's size gives no hint that it changed.
    rewrite_same_size(changed, "DRUGI");
    tree_.file("dane/pod/nowy.txt", "dodany w trakcie");
  };
  PackOptions options;
  options.delete_sources = DeleteSources::Delete;
  auto result = pack(options, meanwhile);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->deleted, 3U);
  // The folder "gleboko" goes because its one file went, while "dane" and "dane/pod" stay because
  // they still hold files. The three deleted files are a.txt, c.txt and luzny.txt.
  EXPECT_EQ(left(), (std::vector<std::string>{"dane/", "dane/pod/", "dane/pod/b.txt", "dane/pod/nowy.txt"}));
  EXPECT_EQ(contents(changed), "DRUGI");
  EXPECT_EQ(contents(added), "dodany w trakcie");
  // The added file stays without a warning; only the changed one is named. The path is copied
  // because make_preferred alters its object, and the message uses the platform's own separators.
  EXPECT_EQ(result->warnings, std::vector<std::string>{"Nie usunięto: " + name_text(fs::path(changed).make_preferred()) +
                                                       " (zmienił się w trakcie pakowania - zostawiony)"});
}

// Two selected files of one name are packed as "raport.pdf" and "raport (2).pdf"; both go, by
// their own paths.
TEST_F(PackAfterStepsTest, RenamedTopLevelItemsAreMatchedByTheirSource) {
  selection_ = {tree_.file("x/raport.pdf", "jeden"), tree_.file("y/raport.pdf", "dwa")};
  PackOptions options;
  options.delete_sources = DeleteSources::Wipe;
  auto result = pack(options);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->deleted, 2U);
  EXPECT_FALSE(fs::exists(selection_[0]));
  EXPECT_FALSE(fs::exists(selection_[1]));
  // The name with "(2)" exists only inside the archive. Looking for sources by entry name would
  // miss the second file on disk.
  EXPECT_EQ(archive_names(output_), (std::vector<std::string>{"raport.pdf", "raport (2).pdf"}));
}

TEST_F(PackAfterStepsTest, AFailedVerificationDeletesNothing) {
  bool damaged = false;
  const ProgressCallback damage = [&](const Progress& progress) {
    if (progress.phase != ProgressPhase::Verifying || damaged) return;
    // Flipping the same bit a second time would restore the byte, so the damage must be done once.
    damaged = true;
    auto file = File::open(output_, FileOpen::read_write_existing);
    ASSERT_TRUE(file);
    const auto size = file->size().value();
    std::array<std::byte, 1> byte{};
    ASSERT_TRUE(file->read_at(size / 2, byte));
    byte[0] ^= std::byte{0x20};
    // The write goes to the current position, so the file is placed back on the byte that was
    // read.
    ASSERT_TRUE(file->seek(size / 2));
    ASSERT_TRUE(file->write(byte));
  };
  const std::vector<std::string> before = left();
  PackOptions options;
  options.delete_sources = DeleteSources::Wipe;
  auto result = pack(options, damage);
  ASSERT_FALSE(result);
  EXPECT_EQ(left(), before);
  EXPECT_TRUE(fs::exists(output_)) << "the archive that failed stays where it was written";
}

// Plain TAR carries no checksum of a file's data: the check before deleting finds a damaged
// byte only by the digests taken while packing, and keeps every source.
TEST_F(PackAfterStepsTest, ADamagedByteInAnArchiveWithoutChecksumsKeepsEverySource) {
  for (const DeleteSources removal : {DeleteSources::Delete, DeleteSources::Wipe}) {
    SCOPED_TRACE(static_cast<int>(removal));
    // Each removal mode gets its own output name, so the second round does not meet the first
    // round's archive.
    output_ = out_.path() / ("wynik-" + std::to_string(static_cast<int>(removal)) + ".tar");
    bool damaged = false;
    const ProgressCallback damage = [&](const Progress& progress) {
      if (progress.phase != ProgressPhase::Verifying || damaged) return;
      damaged = true;
      std::string archive = contents(output_);
      // TAR stores file data uncompressed, so the text can be found as it is, and replacing one
      // letter keeps every length and offset.
      const auto at = archive.find("drugi");
      ASSERT_NE(at, std::string::npos);
      archive[at] = 'D';
      std::ofstream(output_, std::ios::binary | std::ios::trunc) << archive;
    };
    const std::vector<std::string> before = left();
    PackOptions options;
    options.format = ArchiveFormat::Tar;
    options.delete_sources = removal;
    auto result = pack(options, damage);
    // Shows that the Verifying phase was reported at all; otherwise a refusal for another reason
    // could pass for a detected change.
    ASSERT_TRUE(damaged);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), CoreError::tampered("archiwum nie przeszło sprawdzenia - pliki źródłowe NIE zostały usunięte"));
    EXPECT_EQ(left(), before);
    // The listing compares names only. Reading the content shows that a wipe had not begun to
    // overwrite the file.
    EXPECT_EQ(contents(tree_.at("dane/pod/b.txt")), "drugi");
  }
}

TEST_F(PackAfterStepsTest, AWipeOverwritesReadOnlyFilesButNotOtherNamesOfAFile) {
  const fs::path read_only = tree_.file("dane/tylko do odczytu.txt", "chronione");
  fs::permissions(read_only, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // This name lies beside the selected items, not inside them, so the job must leave it in place.
  // It shares its data with a.txt, and overwriting that data would destroy both names.
  const fs::path other_name = tree_.at("inna nazwa.txt");
  fs::create_hard_link(tree_.at("dane/a.txt"), other_name);
  PackOptions options;
  options.delete_sources = DeleteSources::Wipe;
  auto result = pack(options);
  ASSERT_TRUE(result) << result.error().message();
  // Four files and the read-only one. The hard-linked a.txt counts as deleted although its content
  // is not overwritten.
  EXPECT_EQ(result->deleted, 5U);
  EXPECT_FALSE(fs::exists(read_only));
  EXPECT_EQ(contents(other_name), "pierwszy") << "a file's other name keeps its content";
  EXPECT_EQ(left(), std::vector<std::string>{"inna nazwa.txt"});
  // No call here tells flash from a rotating disk natively or under Wine: the warning stands.
  ASSERT_EQ(result->warnings.size(), 2U);
  EXPECT_EQ(result->warnings[0], kFlashStorageWarning);
  EXPECT_NE(result->warnings[1].find("twarde dowiązania"), std::string::npos) << result->warnings[1];
}

TEST_F(PackAfterStepsTest, SelfExtractingProgramIsTheStubFollowedByTheArchive) {
  // Two letters and 5,000 bytes make a stub of 5,002 bytes, which is the offset where the embedded
  // archive must be found.
  const std::string stub = "MZ" + pattern(5'000);
  PackOptions options;
  options.sfx_stub = tree_.file("stub.exe", stub);
  output_ = out_.path() / "wynik.exe";
  auto result = pack(options);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->output, output_);
  EXPECT_EQ(result->bytes_out, fs::file_size(output_));
  EXPECT_EQ(contents(output_).substr(0, stub.size()), stub);
  auto embedded = probe_embedded_archive(output_);
  ASSERT_TRUE(embedded);
  EXPECT_EQ(*embedded, (EmbeddedArchive{true, stub.size()}));
  auto names = archive_names(output_);
  ASSERT_TRUE(names) << names.error().message();
  // Three folders and four files. The stub lies next to the selected items, so it is not packed.
  EXPECT_EQ(names->size(), 7U);
  EXPECT_EQ(testing::tree_of(out_.path()), std::vector<std::string>{"wynik.exe"}) << "no temporary file stays";

  // The program is there now: without overwriting it is refused before anything is packed.
  auto again = pack(options);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), CoreError::invalid_input("Plik " + name_text(output_) + " już istnieje."));
}

TEST_F(PackAfterStepsTest, AStubThatIsNoProgramOfOursIsRefusedAndLeavesNothing) {
  auto with_archive = pack(PackOptions{});
  ASSERT_TRUE(with_archive) << with_archive.error().message();
  const std::string archive = contents(output_);
  // The archive is needed only as bytes for the third stub. Removing it empties the output folder,
  // which each round then expects to find empty.
  fs::remove(output_);
  // The first is too short for the two-letter mark, the second has the letters reversed, and the
  // third starts correctly but already carries an archive.
  const std::pair<std::string, std::string> stubs[] = {
      {"one byte", "M"},
      {"not a program", "ZM" + pattern(100)},
      {"already self-extracting", "MZ" + pattern(100) + archive},
  };
  output_ = out_.path() / "wynik.exe";
  for (const auto& [name, bytes] : stubs) {
    SCOPED_TRACE(name);
    PackOptions options;
    options.sfx_stub = tree_.file("stub " + name + ".exe", bytes);
    auto result = pack(options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), CoreError::invalid_input("Niepoprawny modul SFX."));
    EXPECT_EQ(testing::tree_of(out_.path()), std::vector<std::string>{});
  }
}

TEST_F(PackAfterStepsTest, PartsOfAnArchiveOpenAsOne) {
  tree_.file("dane/duzy.bin", pattern(300'000));
  PackOptions options;
  // Without compression the 300,000 bytes stay whole and need at least five parts of 64 KiB, since
  // four hold only 262,144. Compression would shrink the repeating pattern and make the count
  // unpredictable.
  options.level = CompressionLevel::Store;
  options.volume_size = kMinVolumeSize;
  auto result = pack(options);
  ASSERT_TRUE(result) << result.error().message();
  ASSERT_GE(result->parts.size(), 5U);
  // For a split archive the reported output is the first part; the unsplit name no longer exists.
  EXPECT_EQ(result->output, result->parts.front());
  EXPECT_FALSE(fs::exists(output_));
  auto names = archive_names(result->parts.front());
  ASSERT_TRUE(names) << names.error().message();
  EXPECT_EQ(names->size(), 8U);
}

}  // namespace
}  // namespace kovra
