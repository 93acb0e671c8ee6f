/*
 * Builds small archives with known contents, breaks chosen bytes, runs the command-line `repair`
 * on them and compares the exit code, the report and the files on disk with what that damage
 * should leave. The fixture's temporary folder holds both the archive and the output folder.
 * Own-format archives are damaged at offsets taken from their layout, ZIP archives by editing
 * their bytes or building odd entries. Recovered files stay on disk between runs, so a test that
 * recovers more than once uses another folder, clears the old one or expects renamed files.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/system/win.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/format_samples.hpp"
#include "tests/support/own_archive_fixture.hpp"
#include "tests/support/zip_builder.hpp"

namespace kovra {
namespace {

using json = nlohmann::json;
using testing::ArchiveBytes;
using testing::CliRun;
using testing::quoted;
using testing::read_whole_file;

constexpr std::string_view kPassword = "haslo-naprawy";

// googletest makes a new fixture object for each test, so tree_ is built anew and no test may
// count on files left by another.
class CliRepairTest : public ::testing::Test {
 protected:
  CliRun run(const std::string& args, std::string_view input = "") { return testing::run_cli(tree_.root(), args, input); }

  // Three files of two frames each, behind a password.
  std::filesystem::path archive(const std::function<void(ArchiveBytes&, const testing::Layout&)>& damage = {}) {
    // With 4096-byte blocks, 5000 bytes split into 4096 + 904, hence two frames a file:
    // data_frames 0 and 1 belong to a.txt, 2 and 3 to b.txt, 4 and 5 to c.txt. The tests index
    // frames by this order, so changing a size or the block size moves their damage to other
    // files. The second argument of noise() differs per file, and the same arguments give the same
    // bytes again when a result is compared.
    ArchiveBytes bytes = testing::build_test_archive(
        {{"a.txt", testing::noise(5000, 1)}, {"b.txt", testing::noise(5000, 2)}, {"c.txt", testing::noise(5000, 3)}},
        {.protection = testing::Protection::password, .block_size = 4096, .password = std::string(kPassword)});
    // The layout is computed from the intact bytes before the callback runs, so its offsets stay
    // usable while the callback overwrites or cuts the archive. Without a callback the archive is
    // written undamaged.
    if (damage) damage(bytes, testing::layout_of(bytes));
    const auto path = tree_.at("dowod.kvip");
    testing::write_archive_file(path, bytes);
    return path;
  }

  // `more` is appended straight after the last option, so it must begin with a space, as in "
  // --json". The password is sent even when the archive is a ZIP that needs none.
  CliRun repair(const std::filesystem::path& path, const std::string& more = "") {
    return run("repair " + quoted(path) + " -d " + quoted(tree_.at("wynik")) + " --password-stdin" + more,
               std::string(kPassword) + "\n");
  }

  testing::TempTree tree_{"cli-repair"};
};

TEST_F(CliRepairTest, RefusalsComeBeforeAnythingIsWritten) {
  struct Case {
    std::string args;
    std::string message;
  };
  // The first two cases give a wrong number of archives. The third names x.kvip, which is not
  // created here, so the missing -d has to be reported before the archive is looked for.
  const std::vector<Case> cases = {
      {"repair", "Podaj archiwum."},
      {"repair a.kvip b.kvip -d wynik", "Podaj dokladnie jedno archiwum."},
      {"repair " + quoted(tree_.at("x.kvip")), "Podaj folder na odzyskane dane: -d <folder>."},
  };
  for (const Case& test : cases) {
    const CliRun refused = run(test.args);
    EXPECT_EQ(refused.exit_code, 1) << test.args;
    EXPECT_NE(refused.err.find(test.message), std::string::npos) << refused.err;
  }
  // None of the refused commands may leave the output folder behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(tree_.at("wynik")));
}

TEST_F(CliRepairTest, AnIntactArchiveIsRecoveredWholeWithExitCodeZero) {
  const CliRun whole = repair(archive());
  EXPECT_EQ(whole.exit_code, 0) << whole.err;
  // Three files of 5000 bytes give 15,000. The size goes through format_size so that the expected
  // text follows the program's own number format.
  EXPECT_EQ(whole.out, "Odzyskano w calosci: 3 plikow (" + format_size(15'000) + ")\n");
  EXPECT_EQ(read_whole_file(tree_.at("wynik/b.txt")), testing::noise(5000, 2));
}

TEST_F(CliRepairTest, DamageIsListedAndEndsWithExitCodeFour) {
  // One flipped bit spoils a single frame of b.txt, which leaves its second frame readable.
  // Zeroing from frame 4 up to the manifest removes both frames of c.txt but keeps the manifest,
  // so the repair still knows the file's name and can list it as lost.
  const auto path = archive([](ArchiveBytes& bytes, const testing::Layout& layout) {
    bytes[layout.data_frames[2] + 100] ^= std::byte{1};                                    // b.txt, first frame
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(layout.data_frames[4]),          // all of c.txt
              bytes.begin() + static_cast<std::ptrdiff_t>(layout.manifest), std::byte{0});
  });
  const CliRun text = repair(path);
  EXPECT_EQ(text.exit_code, 4) << text.err;
  // The count and the size cover different things: one file is whole, but 10,000 bytes are 5000 of
  // a.txt plus the full 5000 of b.txt, damaged frame included.
  EXPECT_EQ(text.out, "Odzyskano w calosci: 1 plikow (" + format_size(10'000) +
                          ")\nOdzyskano czesciowo: b.txt (uszkodzone ramki: 1)\nNie odzyskano: c.txt (brak danych w archiwum)\n");

  const CliRun as_json = repair(path, " --json");
  EXPECT_EQ(as_json.exit_code, 4);
  EXPECT_EQ(as_json.err, "");
  // Progress events come first; the result is the last line.
  const std::string last = as_json.out.substr(as_json.out.rfind('\n', as_json.out.size() - 2) + 1);
  // The search for the last line break starts at size - 2 to step over the final one: in "x\ny\n"
  // it starts at index 2, finds the break at 1 and yields "y\n". With a single line nothing is
  // found, npos + 1 wraps to 0 and the whole output is taken.
  const json event = json::parse(last);
  EXPECT_EQ(event["command"], "repair");
  EXPECT_EQ(event["ok"], false);
  // The whole report is compared, so a new or missing key fails the test. Empty lists are written
  // as json::array() because bare braces would not make an array.
  EXPECT_EQ(event["report"], json({{"format", "Kovra"},
                                   {"recovered", {"a.txt"}},
                                   {"damaged", {"b.txt (uszkodzone ramki: 1)"}},
                                   {"lost", {"c.txt (brak danych w archiwum)"}},
                                   {"fragments", json::array()},
                                   {"bytes", 10'000},
                                   {"notes", json::array()}}));
  // The second run found the first one's files and wrote beside them.
  EXPECT_TRUE(std::filesystem::exists(tree_.at("wynik/a (2).txt")));
}

TEST_F(CliRepairTest, AnUnreadableManifestGivesFragmentsAndANote) {
  // Cutting at the footer's offset drops the end of the archive and leaves the frames before it
  // untouched. The data can then still be read, but without file names or boundaries.
  const auto path = archive([](ArchiveBytes& bytes, const testing::Layout& layout) { bytes.resize(layout.footer); });
  const CliRun text = repair(path);
  EXPECT_EQ(text.exit_code, 4) << text.err;
  // The path is compared as text inside the output, so its separators must be the platform's own.
  const std::string fragment = (tree_.at("wynik") / "odzyskane" / "fragment_0001.bin").make_preferred().string();
  EXPECT_NE(text.out.find("\nFragment danych: " + fragment + "\nSpis plików nieczytelny ("), std::string::npos)
      << text.out;
  // The three files come back as one 15,000-byte fragment, joined in archive order.
  EXPECT_EQ(read_whole_file(fragment), testing::noise(5000, 1) + testing::noise(5000, 2) + testing::noise(5000, 3));
}

TEST_F(CliRepairTest, AZipArchiveIsSalvagedFromItsLocalHeaders) {
  const std::vector<testing::ZipItem> items = {{.name = "a.txt", .data = "pierwszy"},
                                               {.name = "b.txt", .data = "drugi"},
                                               {.name = "c.txt", .data = "trzeci"}};
  const auto zip = tree_.at("dowody.zip");
  testing::Bytes bytes = testing::build_zip(items);
  testing::write_whole_file(zip, std::string(bytes.begin(), bytes.end()));
  const CliRun whole = run("repair " + quoted(zip) + " -d " + quoted(tree_.at("wynik")));
  EXPECT_EQ(whole.exit_code, 0) << whole.err;
  // "pierwszy", "drugi" and "trzeci" have 8, 5 and 6 bytes, together 19. Losing b.txt below leaves
  // 14.
  EXPECT_EQ(whole.out, "Odzyskano w calosci: 3 plikow (" + format_size(19) + ")\n");

  const std::string text(bytes.begin(), bytes.end());
  // The flip turns "drugi" into "Drugi": the length and the headers stay valid, so only the
  // checksum can reveal the change. Finding the word in the archive relies on the entry being
  // stored uncompressed.
  bytes[text.find("drugi")] ^= 0x20;  // its CRC-32 no longer matches
  testing::write_whole_file(zip, std::string(bytes.begin(), bytes.end()));
  const CliRun damaged = run("repair " + quoted(zip) + " -d " + quoted(tree_.at("wynik2")));
  EXPECT_EQ(damaged.exit_code, 4) << damaged.err;
  EXPECT_TRUE(damaged.out.starts_with("Odzyskano w calosci: 2 plikow (" + format_size(14) + ")\nNie odzyskano: b.txt ("))
      << damaged.out;
  // A third output folder keeps this run clear of the files recovered by the previous two.
  const CliRun as_json = run("repair " + quoted(zip) + " -d " + quoted(tree_.at("wynik3")) + " --json");
  EXPECT_EQ(as_json.exit_code, 4);
  const json event = json::parse(as_json.out.substr(as_json.out.rfind('\n', as_json.out.size() - 2) + 1));
  EXPECT_EQ(event["ok"], false);
  EXPECT_EQ(event["report"]["format"], "ZIP");
}

testing::Bytes zip_without_central_directory(const std::vector<testing::ZipItem>& items) {
  testing::Bytes zip = testing::build_zip(items);
  const std::string text(zip.begin(), zip.end());
  // "PK\x01\x02" begins a central directory record, so the cut removes the directory and the end
  // record and leaves only local headers with their data. The items must not contain these four
  // bytes themselves, or the cut would come too early.
  zip.resize(text.find("PK\x01\x02"));
  return zip;
}

std::vector<testing::ZipItem> many_small_files(std::size_t count) {
  std::vector<testing::ZipItem> items;
  // Item i is named "m/i" and holds i in decimal, for example "m/1999" with the four bytes "1999".
  // The digits cannot be mistaken for a ZIP signature.
  for (std::size_t i = 0; i < count; ++i) items.push_back({.name = "m/" + std::to_string(i), .data = std::to_string(i)});
  return items;
}

// Damaged and hostile archives, each with what the repair must say and leave on disk: the exit
// code is 0 only when every file came back whole, every entry found is in one of the lists, and
// nothing is written where the report does not say so.
TEST_F(CliRepairTest, TheReportAndTheExitCodeSayExactlyWhatWasSaved) {
  struct Case {
    std::string name;
    std::function<testing::Bytes()> zip;  // none: the own archive, damaged below
    int exit_code;
    std::vector<std::string> recovered;
    std::vector<std::string> lost;  // the start of each entry, up to the reason
    std::vector<std::string> on_disk;
    std::vector<std::string> not_on_disk;
  };
  // Stored inside another ZIP, this archive puts real local headers in the middle of an entry's
  // data. A scan that went on into a failed entry would find wewn1.txt and wewn2.txt and report
  // them as files of the outer archive.
  const std::string inner_zip = [] {
    const testing::Bytes inner = testing::build_zip({{.name = "wewn1.txt", .data = "a"}, {.name = "wewn2.txt", .data = "b"}});
    return std::string(inner.begin(), inner.end());
  }();
  std::vector<std::string> many;
  for (std::size_t i = 0; i < 2000; ++i) many.push_back("m/" + std::to_string(i));
  // Names that are absolute or climb out of the folder are listed as lost, not renamed:
  // "a/../../wyzej.txt" enters one folder and leaves two. In the next ZIP case flag 0x0008 says
  // the size follows the data and 0x0001 marks encryption, and the plain entry after both must
  // still be found. Setting .crc = 1 forces a checksum mismatch on the inner archive.
  const std::vector<Case> cases = {
      {"own archive, file list and every frame damaged", nullptr, 4, {}, {}, {}, {"a.txt", "odzyskane"}},
      {"unsafe names",
       [] {
         return testing::build_zip({{.name = "../poza.txt", .data = "x"},
                                    {.name = "/bezwzgledna.txt", .data = "x"},
                                    {.name = "a/../../wyzej.txt", .data = "x"},
                                    {.name = "C:\\dysk.txt", .data = "x"},
                                    {.name = "dobry.txt", .data = "x"}});
       },
       4,
       {"dobry.txt"},
       {"../poza.txt (niebezpieczna", "/bezwzgledna.txt (niebezpieczna", "a/../../wyzej.txt (niebezpieczna",
        "C:\\dysk.txt (niebezpieczna"},
       {"dobry.txt"},
       {"poza.txt", "bezwzgledna.txt", "wyzej.txt", "dysk.txt"}},
      {"a data-descriptor entry and an encrypted one beside plain ones",
       [] {
         return testing::build_zip({{.name = "jeden.txt", .data = "1"},
                                    {.name = "strumien.txt", .data = "2", .flags = 0x0008},
                                    {.name = "aes.txt", .data = std::string(40, 'z'), .method = 99, .flags = 0x0001},
                                    {.name = "dwa.txt", .data = "3"}});
       },
       4,
       {"jeden.txt", "dwa.txt"},
       {"strumien.txt (rozmiar zapisany dopiero za danymi", "aes.txt (zaszyfrowany"},
       {"jeden.txt", "dwa.txt"},
       {"strumien.txt", "aes.txt"}},
      {"a stored inner archive whose entry fails its CRC",
       [&] {
         return testing::build_zip({{.name = "srodek.zip", .data = inner_zip, .crc = 1}, {.name = "po.txt", .data = "p"}});
       },
       4,
       {"po.txt"},
       {"srodek.zip ("},
       {"po.txt"},
       {"srodek.zip", "wewn1.txt", "wewn2.txt"}},
      {"many small files, central directory cut", [] { return zip_without_central_directory(many_small_files(2000)); },
       0, many, {}, {"m/0", "m/1999"}, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Without this, files from the previous case would satisfy on_disk, break not_on_disk or push
    // new files to names such as "a (2).txt".
    std::filesystem::remove_all(tree_.at("wynik"));
    std::filesystem::path path;
    if (test.zip) {
      path = tree_.at("dowody.zip");
      const testing::Bytes bytes = test.zip();
      testing::write_whole_file(path, std::string(bytes.begin(), bytes.end()));
    } else {
      path = archive([](ArchiveBytes& bytes, const testing::Layout& layout) {
        // XOR with a nonzero mask is certain to change a byte, whatever it held. The manifest is
        // hit at 30 places, 0 to 145 bytes past its frame header in steps of 5, and each data
        // frame once past its own header, so neither names nor contents survive.
        for (std::size_t i = 0; i < 30; ++i) bytes[layout.manifest + kFrameHeaderSize + 5 * i] ^= std::byte{0x08};
        for (const std::size_t frame : layout.data_frames) bytes[frame + kFrameHeaderSize + 3] ^= std::byte{0x01};
      });
    }
    const CliRun run = repair(path, " --json");
    EXPECT_EQ(run.exit_code, test.exit_code) << run.err;
    // Exit code 4 with no recovered file occurs only in the first case. There the repair ends with
    // a message and the test expects no report, so the message is looked for in both streams.
    if (test.exit_code == 4 && test.recovered.empty()) {
      EXPECT_NE((run.out + run.err).find("nie znaleziono żadnego pliku do odzyskania"), std::string::npos) << run.err;
    } else {
      const json event = json::parse(run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1));
      EXPECT_EQ(event["ok"], test.exit_code == 0);
      // Lists are compared in order, so recovered names must come in the order of the entries in
      // the archive.
      EXPECT_EQ(event["report"]["recovered"], json(test.recovered));
      const json& lost = event["report"]["lost"];
      // The fatal assertion protects the loop below from indexing past the end of a shorter list.
      ASSERT_EQ(lost.size(), test.lost.size()) << lost.dump();
      for (std::size_t i = 0; i < test.lost.size(); ++i) {
        EXPECT_TRUE(lost[i].get<std::string>().starts_with(test.lost[i])) << lost[i];
      }
    }
    for (const std::string& name : test.on_disk) EXPECT_TRUE(std::filesystem::exists(tree_.at("wynik") / name)) << name;
    for (const std::string& name : test.not_on_disk) {
      EXPECT_FALSE(std::filesystem::exists(tree_.at("wynik") / name)) << name;
      // The root is the parent of `wynik`, so this is where "../poza.txt" and "a/../../wyzej.txt"
      // would land if their names were followed.
      EXPECT_FALSE(std::filesystem::exists(tree_.root() / name)) << name;
    }
  }
}

TEST_F(CliRepairTest, SecretsAndFormatsThatStopTheRepair) {
  const auto path = archive();
  // A wrong password and a missing one must give the same exit code, and both must stop before the
  // output folder is made.
  const CliRun wrong = run("repair " + quoted(path) + " -d " + quoted(tree_.at("wynik")) + " --password-stdin", "inne\n");
  EXPECT_EQ(wrong.exit_code, 2);
  const CliRun none = run("repair " + quoted(path) + " -d " + quoted(tree_.at("wynik")));
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_FALSE(std::filesystem::exists(tree_.at("wynik")));

  const auto tar = tree_.at("dane.tar");
  const auto tar_bytes = testing::tar_archive();
  testing::write_archive_file(tar, std::as_bytes(std::span(tar_bytes)));
  const CliRun refused = run("repair " + quoted(tar) + " -d " + quoted(tree_.at("wynik")));
  // An unsupported format has its own exit code, and the message points to ordinary extraction
  // instead.
  EXPECT_EQ(refused.exit_code, 6);
  EXPECT_NE(refused.err.find("naprawa archiwów TAR - obsługiwane są .kvip i ZIP; dla innych spróbuj zwykłego "
                             "rozpakowania"),
            std::string::npos)
      << refused.err;
}

}  // namespace
}  // namespace kovra
