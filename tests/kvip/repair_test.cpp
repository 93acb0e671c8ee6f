/*
 * Damages small archives in known places, runs repair_own_archive on them and checks the report
 * against the files left in the output folder. Damage functions take byte offsets from layout_of,
 * and the expected contents are rebuilt from the item list that made the archive. With a readable
 * manifest, files come back under their names as recovered, damaged or lost; without one, runs of
 * intact frames become numbered fragments. Loops over repairs clear the output folder before each
 * run, because a repair picks new names around files already there. The last tests cover the frame
 * search, the read budget and fragment names.
 */
#include "core/kvip/repair.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/base/le_bytes.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/own_archive_fixture.hpp"

namespace kovra {
namespace {

using testing::ArchiveBytes;
using testing::ArchiveItem;
using testing::Layout;
using testing::layout_of;
using testing::noise;
using testing::read_whole_file;

// Changes the bytes of an archive, whose layout is given, the way a disk or a download does.
using Damage = std::function<void(ArchiveBytes&, const Layout&)>;

constexpr std::uint32_t kBlock = 4096;
constexpr std::string_view kPassword = "haslo-do-naprawy";
constexpr std::size_t kSector = 512;

// Four files over twelve data frames: a.txt frames 0-3, dir/b.bin 4-5, c.dat 6-11, and an empty
// file without frames.
std::vector<ArchiveItem> damage_items() {
  // The sizes fix the frame numbers used below: 12,388 bytes make four frames, 5,000 make two
  // (4096 + 904) and 24,576 make exactly six. Changing a size or the order shifts offsets and
  // messages in the cases. noise has to return the same bytes for the same arguments, since
  // expected contents are generated anew on each call.
  return {{"a.txt", noise(3 * kBlock + 100, 1)},
          {"dir", "", true},
          {"dir/b.bin", noise(5000, 2)},
          {"c.dat", noise(6 * kBlock, 3)},
          {"empty", ""}};
}

// Joins the contents in item order, which is also the order of the frames; the directory and the
// empty file add nothing. The total is 12,388 + 5,000 + 24,576 = 41,964 bytes, the size of a
// fragment without gaps.
std::string all_data() {
  std::string data;
  for (const ArchiveItem& item : damage_items()) data += item.content;
  return data;
}

std::string content_of(std::string_view path) {
  for (const ArchiveItem& item : damage_items()) {
    if (item.path == path) return item.content;
  }
  // An unknown path gives the same result as the empty file, so a misspelt path does not fail
  // here.
  return {};
}

// Works on its own copy of the text. The range must lie inside it, as fill_n checks no bounds.
std::string zeroed(std::string text, std::size_t from, std::size_t count) {
  std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(from), count, '\0');
  return text;
}

ArchiveBytes damage_archive() {
  return testing::build_test_archive(
      damage_items(), {.protection = testing::Protection::password, .block_size = kBlock, .password = std::string(kPassword)});
}

// The end is exclusive: from data_frames[4] to data_frames[6] wipes frames 4 and 5 and leaves
// frame 6 whole.
void zero_range(ArchiveBytes& bytes, std::size_t from, std::size_t to) {
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to),
            std::byte{0});
}

class RepairTest : public testing::OwnArchiveTest {
 protected:
  // The cancel flag stays 0, so no run is cancelled. An empty password stands for none given,
  // which the "no password" case uses.
  Result<RepairReport> repair(const std::filesystem::path& archive, std::string_view password = kPassword) {
    const CancelFlag cancel{0};
    return repair_own_archive(archive, testing::test_password(password), {}, out(), {}, cancel);
  }

  // The test archive with the damage done, repaired into an empty output folder.
  Result<RepairReport> repair_damaged(const Damage& damage) {
    ArchiveBytes bytes = damage_archive();
    // The layout is taken from the intact bytes before the damage runs, so a damage function may
    // shorten the archive and its offsets still mean the original places.
    damage(bytes, layout_of(bytes));
    // Files left by an earlier case would push new output to names with "(2)" and could satisfy a
    // check by mistake.
    std::filesystem::remove_all(out());
    return repair(write(bytes));
  }

  std::string output(std::string_view relative) const { return read_whole_file(out() / path_from_utf8(relative)); }

  std::string fragments_text(const RepairReport& report) const {
    std::string joined;
    for (const auto& path : report.fragments) joined += read_whole_file(path);
    return joined;
  }

  // A refused repair may leave the folder absent or present but empty; both count as nothing
  // written.
  bool output_is_empty() const { return !std::filesystem::exists(out()) || std::filesystem::is_empty(out()); }
};

// One damage with its full expected outcome. The damaged and lost strings hold the path and the
// reason in brackets, and are compared as whole texts in the archive's order.
struct DamageCase {
  std::string name;
  Damage damage;
  std::vector<std::string> recovered;
  std::vector<std::string> damaged;
  std::vector<std::string> lost;
  // The damaged files as they must come out: path and content.
  std::vector<std::pair<std::string, std::string>> contents;
};

std::vector<DamageCase> damage_cases() {
  const std::string a = content_of("a.txt");
  const std::string c = content_of("c.dat");
  const std::vector<std::string> all = {"a.txt", "dir/b.bin", "c.dat", "empty"};
  // The cases follow three rules. A bad frame with a good later frame of the same file becomes
  // zeros, which keeps later bytes at their offsets; a destroyed tail shortens the file; a file
  // with no frame left is lost. To get the block, subtract the file's first frame: c.dat starts at
  // frame 6, so frame 7 is its block 1 and bytes 4096 to 8191 are zeroed.
  return {
      {"intact", [](ArchiveBytes&, const Layout&) {}, all, {}, {}, {}},
      {"flipped byte in a payload",
       [](ArchiveBytes& bytes, const Layout& layout) { bytes[layout.data_frames[1] + kFrameHeaderSize + 700] ^= std::byte{0x10}; },
       {"dir/b.bin", "c.dat", "empty"},
       {"a.txt (uszkodzone ramki: 1)"},
       {},
       {{"a.txt", zeroed(a, kBlock, kBlock)}}},
      {"flipped byte in a frame header's index",
       [](ArchiveBytes& bytes, const Layout& layout) { bytes[layout.data_frames[7] + 4] ^= std::byte{0x02}; },
       {"a.txt", "dir/b.bin", "empty"},
       {"c.dat (uszkodzone ramki: 1)"},
       {},
       {{"c.dat", zeroed(c, kBlock, kBlock)}}},
      {"flipped byte in a frame header's stored length",
       [](ArchiveBytes& bytes, const Layout& layout) { bytes[layout.data_frames[8] + 17] ^= std::byte{0x01}; },
       {"a.txt", "dir/b.bin", "empty"},
       {"c.dat (uszkodzone ramki: 1)"},
       {},
       {{"c.dat", zeroed(c, 2 * kBlock, kBlock)}}},
      {"run of zeroed sectors across two frames",
       [](ArchiveBytes& bytes, const Layout& layout) {
         // Rounds up to the next sector boundary after the frame's start. A frame at 30,000 gives
         // (58 + 1) * 512 = 30,208, and the run of 5,120 bytes ends at 35,328. That is longer than
         // one 4096-byte block and shorter than two, so frames 7 and 8 are hit and frame 9 is not.
         const std::size_t from = (layout.data_frames[7] / kSector + 1) * kSector;
         zero_range(bytes, from, from + 2 * kSector + kBlock);
       },
       {"a.txt", "dir/b.bin", "empty"},
       {"c.dat (uszkodzone ramki: 2)"},
       {},
       {{"c.dat", zeroed(c, kBlock, 2 * kBlock)}}},
      {"last frames of the last file destroyed",
       [](ArchiveBytes& bytes, const Layout& layout) { zero_range(bytes, layout.data_frames[10], layout.manifest); },
       {"a.txt", "dir/b.bin", "empty"},
       {"c.dat (uszkodzone ramki: 0; brak dalszych danych w archiwum - zapisano 16384 z 24576 B)"},
       {},
       {{"c.dat", c.substr(0, 4 * kBlock)}}},
      {"every frame of a file destroyed",
       [](ArchiveBytes& bytes, const Layout& layout) { zero_range(bytes, layout.data_frames[4], layout.data_frames[6]); },
       {"a.txt", "c.dat", "empty"},
       {},
       {"dir/b.bin (brak danych w archiwum)"},
       {}},
      {"first frame of a file destroyed",
       [](ArchiveBytes& bytes, const Layout& layout) { zero_range(bytes, layout.data_frames[0], layout.data_frames[1]); },
       {"dir/b.bin", "c.dat", "empty"},
       {"a.txt (uszkodzone ramki: 1)"},
       {},
       {{"a.txt", zeroed(a, 0, kBlock)}}},
  };
}

TEST_F(RepairTest, EveryIntactFileComesBackAndEveryDamagedOneIsNamed) {
  for (const DamageCase& test : damage_cases()) {
    SCOPED_TRACE(test.name);
    const auto report = repair_damaged(test.damage);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(report->format, "Kovra");
    EXPECT_EQ(report->recovered, test.recovered);
    EXPECT_EQ(report->damaged, test.damaged);
    EXPECT_EQ(report->lost, test.lost);
    EXPECT_TRUE(report->fragments.empty());
    EXPECT_TRUE(report->notes.empty());
    // Adds up the sizes as written: zero-filled blocks count, while a cut-off tail and lost files
    // do not.
    std::uint64_t bytes_out = 0;
    for (const std::string& path : test.recovered) {
      EXPECT_EQ(output(path), content_of(path)) << path;
      bytes_out += content_of(path).size();
    }
    for (const auto& [path, content] : test.contents) {
      EXPECT_EQ(output(path), content) << path;
      bytes_out += content.size();
    }
    // The path is taken as the text before the first space, which works because no path in the
    // test archive contains one.
    for (const std::string& lost : test.lost) EXPECT_FALSE(std::filesystem::exists(out() / lost.substr(0, lost.find(' '))));
    EXPECT_EQ(report->bytes, bytes_out);
    // The directory is an item of its own and must appear even in the case where its one file is
    // lost.
    EXPECT_TRUE(std::filesystem::is_directory(out() / "dir"));
  }
}

TEST_F(RepairTest, WithoutTheManifestTheFramesBecomeFragments) {
  struct Case {
    std::string name;
    Damage damage;
    std::vector<std::string> fragments;
  };
  const std::string data = all_data();
  // In the joined data dir/b.bin starts at 12,388 and c.dat at 17,388. Fragments run across file
  // borders, so they are described by positions in that text.
  const std::size_t b_start = content_of("a.txt").size();
  const std::size_t c_start = b_start + content_of("dir/b.bin").size();
  const std::vector<Case> cases = {
      {"manifest byte flipped",
       [](ArchiveBytes& bytes, const Layout& layout) { bytes[layout.manifest + kFrameHeaderSize + 3] ^= std::byte{1}; },
       {data}},
      {"footer gone",
       [](ArchiveBytes& bytes, const Layout& layout) { bytes.resize(layout.footer); },
       {data}},
      {"manifest and a middle frame damaged",
       [](ArchiveBytes& bytes, const Layout& layout) {
         // Frame 5 holds the last 904 bytes of dir/b.bin. Losing it splits the data in two: the
         // first 12,388 + 4,096 = 16,484 bytes and the 24,576 bytes of c.dat. Unlike a named file,
         // a fragment gets no zeros for the gap; a new one begins after it.
         bytes[layout.manifest + kFrameHeaderSize + 3] ^= std::byte{1};
         bytes[layout.data_frames[5] + kFrameHeaderSize + 9] ^= std::byte{1};
       },
       {data.substr(0, b_start + kBlock), data.substr(c_start)}},
      {"cut inside the sixth frame",
       [](ArchiveBytes& bytes, const Layout& layout) { bytes.resize(layout.data_frames[5] + 100); },
       {data.substr(0, b_start + kBlock)}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const auto report = repair_damaged(test.damage);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    // The text between the brackets is left open; the checks below pin the start and the end of
    // the note.
    ASSERT_EQ(report->notes.size(), 1u);
    EXPECT_TRUE(report->notes[0].starts_with("Spis plików nieczytelny (")) << report->notes[0];
    EXPECT_TRUE(report->notes[0].ends_with(") - odzyskano fragmenty danych bez nazw."));
    EXPECT_TRUE(report->recovered.empty() && report->damaged.empty() && report->lost.empty());
    ASSERT_EQ(report->fragments.size(), test.fragments.size());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < test.fragments.size(); ++i) {
      // Fragment numbers start at 1, and the fixed "000" suits numbers up to 9. make_preferred
      // brings the separators to the platform's form so that the paths compare equal.
      EXPECT_EQ(report->fragments[i], (out() / "odzyskane" / ("fragment_000" + std::to_string(i + 1) + ".bin")).make_preferred());
      EXPECT_EQ(read_whole_file(report->fragments[i]), test.fragments[i]);
      total += test.fragments[i].size();
    }
    EXPECT_EQ(report->bytes, total);
  }
}

// Wherever a download stops, what comes back is exactly the data of the frames before the cut.
TEST_F(RepairTest, AnArchiveCutAnywhereGivesBackTheFramesBeforeTheCut) {
  const ArchiveBytes whole = damage_archive();
  const Layout layout = layout_of(whole);
  const std::string data = all_data();
  std::vector<std::size_t> frame_ends;  // data bytes behind each frame
  std::size_t behind = 0;
  for (const ArchiveItem& item : damage_items()) {
    // Splits the contents into blocks and keeps running totals: 4096, 8192, 12,288, 12,388, then
    // 16,484 for the first frame of dir/b.bin. Items without content add no total, so frame_ends
    // and layout.data_frames share their index.
    for (std::size_t at = 0; at < item.content.size(); at += kBlock) {
      behind += std::min<std::size_t>(kBlock, item.content.size() - at);
      frame_ends.push_back(behind);
    }
  }
  // The first cut keeps the header and nothing more, and the uncut archive is left out. As 331
  // does not divide the block size, the cuts fall at shifting places within the frames.
  for (std::size_t cut = layout.header_size; cut < whole.size(); cut += 331) {
    SCOPED_TRACE(cut);
    const ArchiveBytes bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    std::filesystem::remove_all(out());
    const auto report = repair(write(bytes));
    std::size_t complete = 0;
    for (std::size_t i = 0; i < layout.data_frames.size(); ++i) {
      // A frame ends where the next one starts, the last one where the manifest starts. Ends rise
      // with i, so the last match wins: a cut inside frame 3 leaves 12,288 bytes.
      const std::size_t end = i + 1 < layout.data_frames.size() ? layout.data_frames[i + 1] : layout.manifest;
      if (end <= cut) complete = frame_ends[i];
    }
    if (complete == 0) {
      // Not one frame before the cut: there is nothing to report as saved.
      ASSERT_FALSE(report.has_value());
      EXPECT_EQ(report.error().detail(), "nie znaleziono żadnego pliku do odzyskania");
      EXPECT_TRUE(output_is_empty());
      continue;
    }
    ASSERT_TRUE(report.has_value()) << report.error().message();
    // Holds even for a cut behind the last data frame: the data is all there, but the file names
    // are gone.
    EXPECT_FALSE(repair_is_complete(*report));
    EXPECT_EQ(fragments_text(*report), data.substr(0, complete));
    EXPECT_EQ(report->fragments.size(), 1u);
  }
}

// The parts after a missing one still hold the manifest and their frames: only the files with a
// frame in the missing part come back damaged, whichever part the repair is given.
TEST_F(RepairTest, AMissingMiddlePartCostsOnlyTheFramesItHeld) {
  const ArchiveBytes whole = damage_archive();
  const std::size_t part = 10'000;
  const auto base = tree_.at("split.kvip");
  for (std::uint32_t n = 0; n * part < whole.size(); ++n) {
    // Part n + 1 starts at n * 10,000, so part 2 covers bytes 10,000 to 19,999. The minimum
    // shortens the last part to what is left.
    const auto end = std::min(whole.size(), (n + 1) * part);
    testing::write_archive_file(volume_part_path(base, n + 1),
                                std::span(whole).subspan(n * part, end - n * part));
  }
  std::filesystem::remove(volume_part_path(base, 2));
  // Part 2 holds the end of a.txt's third frame, its fourth, all of dir/b.bin and the start of
  // c.dat's first frame; the rest of c.dat lies in part 3.
  const Layout layout = layout_of(whole);
  // Pins the frame positions that the expected texts depend on. If the header or frame size
  // changes, the test stops here and not at a puzzling difference in the report.
  ASSERT_TRUE(layout.data_frames[2] < part && layout.data_frames[3] > part && layout.data_frames[4] > part &&
              layout.data_frames[6] < 2 * part && layout.data_frames[7] > 2 * part);
  // Starts once from a part before the gap and once from a part behind it; both runs must give the
  // same report.
  for (const std::uint32_t given : {1u, 3u}) {
    SCOPED_TRACE(given);
    std::filesystem::remove_all(out());
    const auto report = repair(volume_part_path(base, given));
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(report->notes, std::vector<std::string>{"Brak części archiwum split.kvip.002 - jej dane zastąpiono "
                                                      "zerami, pliki z niej są uszkodzone albo utracone."});
    EXPECT_EQ(report->recovered, std::vector<std::string>{"empty"});
    // The third frame of a.txt starts in part 1 and counts as damaged, with zeros for its block.
    // The fourth lies wholly in the gap with no later frame of the file behind it, so the file
    // ends at 3 * 4096 = 12,288 of 12,388 bytes. The first block of c.dat is zeroed and the blocks
    // after it keep their offsets.
    EXPECT_EQ(report->damaged,
              (std::vector<std::string>{
                  "a.txt (uszkodzone ramki: 1; brak dalszych danych w archiwum - zapisano 12288 z 12388 B)",
                  "c.dat (uszkodzone ramki: 1)"}));
    EXPECT_EQ(report->lost, std::vector<std::string>{"dir/b.bin (brak danych w archiwum)"});
    EXPECT_EQ(output("a.txt"), zeroed(content_of("a.txt").substr(0, 3 * kBlock), 2 * kBlock, kBlock));
    EXPECT_EQ(output("c.dat"), zeroed(content_of("c.dat"), 0, kBlock));
    EXPECT_TRUE(report->fragments.empty());
  }
}

TEST_F(RepairTest, DamageThatTheSecretsCannotGetPastWritesNothing) {
  struct Case {
    std::string name;
    // Damage here gets the bytes alone; the one case that needs frame positions calls layout_of
    // itself.
    std::function<void(ArchiveBytes&)> damage;
    std::string_view password;
    ErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"no password", [](ArchiveBytes&) {}, "", ErrorKind::PasswordRequired},
      {"wrong password", [](ArchiveBytes&) {}, "inne-haslo", ErrorKind::WrongPassword},
      // The salt takes part in the key: a damaged header cannot be told from another password.
      {"salt damaged", [](ArchiveBytes& bytes) { bytes[40] ^= std::byte{1}; }, kPassword, ErrorKind::WrongPassword},
      {"magic damaged", [](ArchiveBytes& bytes) { bytes[0] ^= std::byte{1}; }, kPassword, ErrorKind::NotKovra},
      {"block size damaged", [](ArchiveBytes& bytes) { bytes[19] = std::byte{0x7F}; }, kPassword, ErrorKind::Corrupted},
      // Bits flipped in the file list and in every frame: no file and no fragment to speak of, so
      // no report that would read as a salvage.
      {"file list and every frame damaged",
       [](ArchiveBytes& bytes) {
         // The offsets have to be read before the first flip, while the archive is still intact.
         const Layout layout = layout_of(bytes);
         // Touches payload offsets 0, 7 and so on up to 203, so the manifest's payload must have
         // at least 204 bytes. The flips here and in the frames start behind the frame headers,
         // which stay readable: the contents fail, not the search for frames.
         for (std::size_t i = 0; i < 30; ++i) bytes[layout.manifest + kFrameHeaderSize + i * 7] ^= std::byte{0x04};
         for (const std::size_t frame : layout.data_frames) bytes[frame + kFrameHeaderSize + 1] ^= std::byte{0x40};
       },
       kPassword, ErrorKind::Corrupted},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ArchiveBytes bytes = damage_archive();
    test.damage(bytes);
    std::filesystem::remove_all(out());
    const auto report = repair(write(bytes), test.password);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind(), test.kind) << report.error().message();
    EXPECT_TRUE(output_is_empty());
  }
}

TEST_F(RepairTest, NothingInTheOutputFolderIsOverwritten) {
  ArchiveBytes bytes = damage_archive();
  const auto archive = write(bytes);
  // The output folder is not cleared in this test. A file with an expected name is put there
  // first, and the second repair runs on top of the first one's output.
  tree_.file("out/a.txt", "keep");
  auto report = repair(archive);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(output("a.txt"), "keep");
  EXPECT_EQ(output("a (2).txt"), content_of("a.txt"));

  // Without the footer the repair writes fragments, so the same renaming is checked for them: the
  // "(2)" goes before the extension there too.
  bytes.resize(layout_of(bytes).footer);
  tree_.file("out/odzyskane/fragment_0001.bin", "keep");
  report = repair(write(bytes));
  ASSERT_TRUE(report.has_value());
  ASSERT_EQ(report->fragments.size(), 1u);
  EXPECT_EQ(output("odzyskane/fragment_0001.bin"), "keep");
  EXPECT_EQ(report->fragments[0].filename(), "fragment_0001 (2).bin");
  EXPECT_EQ(read_whole_file(report->fragments[0]), all_data());
}

// The manifest's second of three files has no name: it has nowhere to go, and the third file
// still comes back.
TEST_F(RepairTest, AFileWithoutANameIsLostAndTheRepairGoesOn) {
  const std::vector<ArchiveItem> items = {{"a.txt", "first"}, {"b.txt", "second"}, {"c.txt", "third"}};
  const ArchiveBytes bytes = testing::build_test_archive(
      items, {.protection = testing::Protection::password,
              .block_size = kBlock,
              .password = std::string(kPassword),
              .edit_manifest = [](Manifest& manifest) { manifest.entries[1].path.clear(); }});
  const auto report = repair(write(bytes));
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(report->recovered, (std::vector<std::string>{"a.txt", "c.txt"}));
  // The position in the message counts from one, so entries[1] is item 2.
  EXPECT_EQ(report->lost, (std::vector<std::string>{"pozycja 2 spisu (plik bez nazwy w archiwum)"}));
  EXPECT_EQ(output("c.txt"), "third");
}

// ---- The search ----

std::vector<std::byte> candidate(std::uint64_t index, std::uint32_t plain, std::uint32_t stored) {
  // Sets four fields in a zeroed header: the kind at byte 0, the index at 4 to 11, the plain
  // length at 12 to 15 and the stored length at 16 to 19, the numbers little-endian. No valid
  // payload belongs to it, so it merely looks like a frame.
  std::vector<std::byte> header(kFrameHeaderSize);
  header[0] = std::byte{kFrameKindData};
  store_le<std::uint64_t>(std::span(header).subspan(4, 8), index);
  store_le<std::uint32_t>(std::span(header).subspan(12, 4), plain);
  store_le<std::uint32_t>(std::span(header).subspan(16, 4), stored);
  return header;
}

TEST_F(RepairTest, TheSearchFindsOnlyPlausibleHeadersWithinReach) {
  struct Case {
    std::string name;
    std::size_t at;  // where the candidate goes in 20 MiB of zeros
    std::vector<std::byte> header;
    bool found;
  };
  // A header takes at least 20 bytes, as its last field ends there, so one that starts ten bytes
  // before the edge spills over it. A search that handled windows separately would miss it.
  const std::size_t window_edge = kRepairScanFirstWindow - 10;  // cut by the first window's end
  // The search below expects index 50. It accepts indexes from 50 up to, but not including, 50 +
  // kRepairIndexReach, and both limits are tried from inside and outside. The last two cases keep
  // a good index and spoil one length.
  const std::vector<Case> cases = {
      {"lowest index", 100, candidate(50, 10, 26), true},
      {"across a window edge", window_edge, candidate(60, 10, 26), true},
      {"far on", 17'000'000, candidate(51, 10, 26), true},
      {"last index within reach", 100, candidate(50 + kRepairIndexReach - 1, 10, 26), true},
      {"index below", 100, candidate(49, 10, 26), false},
      {"index a million on", 100, candidate(50 + kRepairIndexReach, 10, 26), false},
      {"plain length above the largest block", 100, candidate(50, kMaxBlockSize + 1, 26), false},
      {"stored length zero", 100, candidate(50, 10, 0), false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The zeros around the candidate cannot match by themselves: read as a header they give index
    // 0, which is below 50.
    std::vector<std::byte> bytes(20'000'000);
    std::copy(test.header.begin(), test.header.end(), bytes.begin() + static_cast<std::ptrdiff_t>(test.at));
    auto volume = open_volume_parts(write(bytes, "scan.bin"));
    ASSERT_TRUE(volume.has_value());
    RepairStream stream(std::move(*volume));
    // Starting at 1 and not 0 shows that the position checked below is absolute in the file and
    // not counted from where the search began.
    stream.seek(1);
    const auto search = scan_for_frame(stream, 50);
    // Finding nothing is an ordinary result and not an error, so a value is required in the cases
    // without a match too.
    ASSERT_TRUE(search.has_value());
    EXPECT_EQ(*search == FrameSearch::found, test.found);
    if (test.found) {
      // The stream must be left on the first byte of the header, so that the frame can be read
      // from there.
      EXPECT_EQ(stream.position(), test.at);
    }
  }
}

// Headers that all look like frames, each claiming a whole block of payload that never
// authenticates: the repair ends on its read budget with a note, whatever the file holds, and the
// report is partial.
TEST_F(RepairTest, EndlessCandidateFramesEndOnTheReadBudget) {
  const ArchiveBytes good = testing::build_test_archive({{"a", "x"}}, {.block_size = 65'536});
  const Layout good_layout = layout_of(good);
  // Keeps the header and the one genuine data frame, and drops the manifest and the footer. That
  // frame holds the "x" that must still be saved.
  ArchiveBytes bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good_layout.manifest));
  for (std::uint64_t i = 0; bytes.size() < 3'000'000; ++i) {
    // The headers stand back to back while each claims 65,552 bytes of payload, so the claimed
    // payloads overlap. Reading them one by one would go over the same bytes again and again, far
    // beyond the 3 MB of the file.
    const auto header = candidate(i + 1, 65'536, 65'536 + 16);
    bytes.insert(bytes.end(), header.begin(), header.end());
  }
  const auto report = repair(write(bytes), "");
  ASSERT_TRUE(report.has_value()) << report.error().message();
  ASSERT_EQ(report->fragments.size(), 1u);
  EXPECT_EQ(read_whole_file(report->fragments[0]), "x");
  EXPECT_FALSE(repair_is_complete(*report));
  ASSERT_EQ(report->notes.size(), 2u);
  // The budget grows with the file: its size times the number of passes, plus a fixed floor.
  const std::string budget = std::to_string(bytes.size() * kRepairReadPasses + kRepairReadFloor);
  EXPECT_TRUE(report->notes[1].starts_with("Przerwano przeszukiwanie archiwum po odczytaniu ")) << report->notes[1];
  // Compares the number of digits, not the value: the count of bytes read ends at " B - " and may
  // be no longer than the budget written out. If that marker were absent, find would return npos
  // and the check would fail.
  EXPECT_LE(report->notes[1].find(" B - "), std::string("Przerwano przeszukiwanie archiwum po odczytaniu ").size() + budget.size());
}

TEST(RepairFragmentName, HasAtLeastFourDigits) {
  EXPECT_EQ(repair_fragment_name(1), "odzyskane/fragment_0001.bin");
  // Four digits are a minimum width, so a longer number is kept whole.
  EXPECT_EQ(repair_fragment_name(12'345), "odzyskane/fragment_12345.bin");
}

}  // namespace
}  // namespace kovra
