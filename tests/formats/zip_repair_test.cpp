/*
 * Builds small ZIP archives in memory, damages them in a chosen way and checks what
 * repair_zip_archive writes out and reports. The tests hand their bytes to the fixture's repair(),
 * which stores them in the temp tree as dowody.zip, clears the out folder and runs the repair;
 * output() then reads a recovered file from that same folder. Damage is placed by searching the
 * bytes for a signature or a name, so it follows the layout the builder produces. Recovered names
 * are compared exactly and in archive order, lost entries by how their text begins.
 */
#include "core/formats/zip_repair.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/cli_run.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/support/zip_builder.hpp"

namespace kovra {
namespace {

using testing::ZipItem;

const std::string kReport = "Raport z zabezpieczenia nośnika.\n";
// 20,006 bytes, nearly all alike, so the deflated entry is far shorter than its text. The
// different ending shows that unpacking reached the last bytes.
const std::string kLog = std::string(20'000, 'x') + "koniec";

std::vector<ZipItem> sample_items() {
  return {{.name = "raport.txt", .data = kReport},
          {.name = "logi/"},
          testing::deflated("logi/system.log", kLog),
          {.name = "zdjecie.jpg", .data = "JFIF-dane"}};
}

// Offset of the first central directory record, found by its signature; resizing to it keeps the
// local headers and their data. The first match counts, so entry data must not hold these four
// bytes. Without a match the result is npos, and a resize to that throws.
std::size_t central_directory(const testing::Bytes& zip) {
  const std::string text(zip.begin(), zip.end());
  return text.find("PK\x01\x02");
}

class ZipRepairTest : public ::testing::Test {
 protected:
  Result<RepairReport> repair(const testing::Bytes& zip) {
    const auto path = tree_.at("dowody.zip");
    testing::write_whole_file(path, std::string(zip.begin(), zip.end()));
    // The cases of one test share the tree. A file left by an earlier case would pass for a
    // recovered one, or break the check that a lost entry leaves no file.
    std::filesystem::remove_all(tree_.at("out"));
    const CancelFlag cancel{0};
    return repair_zip_archive(path, tree_.at("out"), {}, cancel);
  }

  std::string output(std::string_view name) const { return testing::read_whole_file(tree_.at("out") / name); }

  testing::TempTree tree_{"zip-repair"};
};

TEST_F(ZipRepairTest, EveryEntryItsLocalHeaderDescribesComesBack) {
  struct Case {
    std::string name;
    std::function<void(testing::Bytes&)> damage;
    std::vector<std::string> recovered;
    // Beginnings of the expected texts: the entry's name and an opening bracket, after which the
    // reason follows.
    std::vector<std::string> lost;
  };
  // The folder logi/ is not among the recovered names; it is looked for on disk instead.
  const std::vector<std::string> all = {"raport.txt", "logi/system.log", "zdjecie.jpg"};
  const std::vector<Case> cases = {
      {"intact", [](testing::Bytes&) {}, all, {}},
      {"central directory gone", [](testing::Bytes& zip) { zip.resize(central_directory(zip)); }, all, {}},
      {"garbage in front, central directory cut",
       [](testing::Bytes& zip) {
         // Keeps the signature and six more bytes of the first directory record, too few for a
         // whole record.
         zip.resize(central_directory(zip) + 10);
         // 0x50 is 'P', the first byte of a ZIP signature, so the search meets 3,000 false starts,
         // the last one directly before the true header. Every entry also moves 3,000 bytes along.
         zip.insert(zip.begin(), 3000, 0x50);
       },
       all,
       {}},
      {"deflated data damaged",
       [](testing::Bytes& zip) {
         const std::string text(zip.begin(), zip.end());
         // The first match is the name in the local header. It has 15 characters, so offset 40
         // lies 25 bytes past its end. XOR with a value other than zero is sure to change the
         // byte.
         zip[text.find("logi/system.log") + 40] ^= 0x55;
       },
       {"raport.txt", "zdjecie.jpg"},
       {"logi/system.log ("}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    testing::Bytes zip = testing::build_zip(sample_items());
    test.damage(zip);
    const auto report = repair(zip);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(report->format, "ZIP");
    EXPECT_EQ(report->recovered, test.recovered);
    ASSERT_EQ(report->lost.size(), test.lost.size());
    for (std::size_t i = 0; i < test.lost.size(); ++i) EXPECT_TRUE(report->lost[i].starts_with(test.lost[i]));
    EXPECT_TRUE(report->damaged.empty() && report->fragments.empty() && report->notes.empty());
    EXPECT_TRUE(std::filesystem::is_directory(tree_.at("out/logi")));
    EXPECT_EQ(output("raport.txt"), kReport);
    EXPECT_EQ(output("zdjecie.jpg"), "JFIF-dane");
    if (test.lost.empty()) {
      EXPECT_EQ(output("logi/system.log"), kLog);
    } else {
      EXPECT_FALSE(std::filesystem::exists(tree_.at("out/logi/system.log")));
    }
  }
}

// One entry has the encryption bit set, the other names method 98 (PPMd). With no entry recovered,
// the repair returns an error and not an empty report.
TEST_F(ZipRepairTest, EntriesThatCannotBeReadAloneLeaveNothingToRecover) {
  const std::vector<std::vector<ZipItem>> archives = {
      {{.name = "tajne.txt", .data = "zaszyfrowane", .flags = 0x0001}},
      {{.name = "ppmd.txt", .data = "dane", .method = 98}},
  };
  for (const auto& items : archives) {
    SCOPED_TRACE(items.front().name);
    const auto report = repair(testing::build_zip(items));
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind(), ErrorKind::Corrupted);
    EXPECT_EQ(report.error().detail(), "nie znaleziono żadnego pliku do odzyskania");
    EXPECT_FALSE(std::filesystem::exists(tree_.at("out/tajne.txt")));
  }
}

// Sizes after the data (flag bit 3), as a streaming writer leaves them: an entry is read up to
// the data descriptor that fits it and checked against it.
TEST_F(ZipRepairTest, EntriesWithTheirSizesBehindTheDataComeBackByTheirDescriptors) {
  const std::string log_deflated = testing::raw_deflate(kLog);
  const auto streamed = [&](std::string stored_text, std::optional<std::uint32_t> stored_crc) {
    // The log's data is already a raw deflate stream, so plain carries the text it unpacks to. The
    // last entry is 20 bytes: its inner descriptor would declare zero sizes, but two bytes stand
    // before it, so it does not fit.
    return std::vector<ZipItem>{
        {.name = "raport.txt", .data = std::move(stored_text), .crc = stored_crc, .descriptor = true},
        {.name = "logi/system.log", .data = log_deflated, .method = 8, .plain = kLog, .descriptor = true},
        // A stored entry holding what looks like a descriptor that is not its own.
        {.name = "zagniezdzone.bin", .data = "ab\x50\x4B\x07\x08" + std::string(12, '\0') + "cd", .descriptor = true},
    };
  };
  struct Case {
    std::string name;
    testing::Bytes zip;
    std::vector<std::string> recovered;
    std::vector<std::string> lost;
  };
  // Cuts before_directory bytes ahead of the directory. With 30, more goes than the 16 bytes of a
  // signed descriptor with 32-bit sizes, so the last entry loses part of its data as well.
  const auto cut = [](testing::Bytes zip, std::size_t before_directory) {
    zip.resize(central_directory(zip) - before_directory);
    return zip;
  };
  const testing::Bytes whole = testing::build_zip(streamed(kReport, std::nullopt));
  const std::vector<Case> cases = {
      {"central directory gone", cut(whole, 0), {"raport.txt", "logi/system.log", "zagniezdzone.bin"}, {}},
      {"stored data that do not match the descriptor's CRC-32", cut(testing::build_zip(streamed(kReport, 1)), 0),
       {"logi/system.log", "zagniezdzone.bin"}, {"raport.txt ("}},
      {"cut inside the last entry", cut(whole, 30), {"raport.txt", "logi/system.log"},
       {"zagniezdzone.bin (rozmiar zapisany dopiero za danymi, a za nimi nie znaleziono pasującego opisu danych)"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const auto report = repair(test.zip);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(report->recovered, test.recovered);
    ASSERT_EQ(report->lost.size(), test.lost.size());
    for (std::size_t i = 0; i < test.lost.size(); ++i) EXPECT_TRUE(report->lost[i].starts_with(test.lost[i])) << report->lost[i];
    // The nested entry has no text here, so it is checked by its name in the report alone.
    const std::map<std::string, std::string> contents = {{"raport.txt", kReport}, {"logi/system.log", kLog}};
    for (const auto& name : test.recovered) {
      if (contents.contains(name)) {
        EXPECT_EQ(output(name), contents.at(name)) << name;
      }
    }
  }
}

// A good entry, then a run of local headers, each claiming more stored data than the file holds
// and so read to the file's end without matching its CRC: the search ends on the read budget,
// says so, and the report is partial.
TEST_F(ZipRepairTest, EndlessFalseHeadersEndOnTheReadBudget) {
  testing::Bytes zip = testing::build_zip({{.name = "dobry.txt", .data = "ok"}});
  zip.resize(central_directory(zip));
  const auto header = testing::build_zip({{.name = "a", .data = std::string(1'000'000, 'a'), .crc = 1}});
  // A local header is 30 fixed bytes plus the name, here one letter, so 31 bytes are copied
  // without any data.
  for (std::size_t i = 0; i < 300; ++i) zip.insert(zip.end(), header.begin(), header.begin() + 31);
  // Half of the million bytes claimed, shared by all 300 headers: trying each to the end would
  // read about 150 MB.
  zip.insert(zip.end(), header.begin() + 31, header.begin() + 31 + 500'000);
  const auto report = repair(zip);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(report->recovered, std::vector<std::string>{"dobry.txt"});
  EXPECT_FALSE(report->lost.empty());
  // Fewer losses than headers shows that the search stopped before it had tried them all.
  EXPECT_LT(report->lost.size(), 300u);
  ASSERT_EQ(report->notes.size(), 1u);
  EXPECT_TRUE(report->notes[0].starts_with("Przerwano przeszukiwanie archiwum po odczytaniu "));
  EXPECT_FALSE(repair_is_complete(*report));
}

}  // namespace
}  // namespace kovra
