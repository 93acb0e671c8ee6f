// kovra-cli on archives of the TAR family, single streams and images read through the system's
// archive tool, end to end: list, probe, verify and unpack, with the TAR-family archives made in
// the test so that the same runs work under Wine.
#include <gtest/gtest.h>

#include "cli/exit_codes.hpp"
#include "core/base/error.hpp"
#include "core/formats/system_tool.hpp"
#include "core/formats/tool_read.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/format_samples.hpp"
#include "tests/support/tar_builder.hpp"
#include "tests/support/tar_name_tree.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using testing::quoted;

// Each test gets a fresh tree with two archives: x.tar.gz, which holds a folder, two files and a
// symbolic link, and note.txt.xz, a bare compressed stream with no TAR inside. Tests that need
// other input add it with write() or tree_.file() and run the command through run().
class CliTarFamilyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto tar = testing::TarBuilder()
                         .dir("docs/")
                         .file("docs/a.txt", "alpha")
                         .link("docs/link", kTarTypeSymlink, "a.txt")
                         .file("b.bin", std::string(2000, 'b'))
                         .end()
                         .text();
    // The builder gives text while the compressors take bytes, so the archive is copied across
    // here, and write() turns the result back into a string for the tree.
    const testing::Bytes bytes(tar.begin(), tar.end());
    write("x.tar.gz", testing::gzip(bytes));
    write("note.txt.xz", testing::xz(testing::text_bytes("a single stream")));
  }
  void write(const std::string& name, const testing::Bytes& bytes) {
    tree_.file(name, std::string(bytes.begin(), bytes.end()));
  }
  testing::CliRun run(const std::string& args) { return testing::run_cli(tree_.root(), args); }

  testing::TempTree tree_{"cli-tar"};
};

TEST_F(CliTarFamilyTest, ListProbeVerifyAndUnpack) {
  const auto listed = run("list --json " + quoted(tree_.at("x.tar.gz")));
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("\"format\":\"tar_gz\""), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\"path\":\"docs/link (dowiązanie - pomijane)\""), std::string::npos) << listed.out;
  // 2005 is the 5 bytes of "alpha" plus the 2000 of b.bin; the folder and the link add nothing.
  EXPECT_NE(listed.out.find("\"total_size\":2005"), std::string::npos) << listed.out;

  const auto probed = run("probe " + quoted(tree_.at("x.tar.gz")));
  ASSERT_EQ(probed.exit_code, 0) << probed.err;
  EXPECT_NE(probed.out.find("Format: TAR.GZ"), std::string::npos) << probed.out;

  const auto verified = run("verify " + quoted(tree_.at("x.tar.gz")));
  ASSERT_EQ(verified.exit_code, 0) << verified.err;
  // Two files, docs/a.txt and b.bin. The link isn't counted as checked but gets a line of its own,
  // so a skipped entry doesn't go unnoticed.
  EXPECT_NE(verified.out.find("Integralnosc potwierdzona dla 2 plikow."), std::string::npos) << verified.out;
  EXPECT_NE(verified.out.find("Pominieto dowiazanie: docs/link"), std::string::npos) << verified.out;

  const auto unpacked = run("unpack " + quoted(tree_.at("x.tar.gz")) + " -d " + quoted(tree_.at("extracted")));
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  // docs/link is missing from the tree: a skipped link leaves nothing on disk, and the exit code
  // is still 0.
  EXPECT_EQ(testing::tree_of(tree_.at("extracted")), (std::vector<std::string>{"b.bin", "docs/", "docs/a.txt"}));
  EXPECT_EQ(testing::contents(tree_.at("extracted/docs/a.txt")), "alpha");

  // A single stream has no member list, so the file's name comes from the archive's: note.txt.xz
  // without its last extension gives note.txt.
  const auto single = run("unpack " + quoted(tree_.at("note.txt.xz")) + " -d " + quoted(tree_.at("single")));
  ASSERT_EQ(single.exit_code, 0) << single.err;
  EXPECT_EQ(testing::contents(tree_.at("single/note.txt")), "a single stream");
}

// Every other member of the family and a single stream of every compressor, through all four
// commands: the format each is shown as, a clean test and what lands on disk.
// A TAR that other readers extract with names in Latin-1 and without its end blocks: list names
// the decoded names and the missing end in its notes, as text after the rows and in the JSON
// result's warnings, and unpack extracts both members with the same notes.
TEST_F(CliTarFamilyTest, ListAndUnpackShowWhatWasLetPass) {
  // Leaving out end() is what drops the end blocks. A lone E9 or E8 byte at the end of a name
  // isn't valid UTF-8, so both names have to go through the code page.
  write("latin.tar", testing::text_bytes(testing::TarBuilder().file("caf\xE9", "1").file("caf\xE8", "2").text()));
  const std::string archive = quoted(tree_.at("latin.tar"));
  const std::string decoded = "nazwy spoza UTF-8 odczytano w stronie kodowej Windows-1252: caf\u00E9, caf\u00E8";
  const auto listed = run("list " + archive);
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  // The summary line closes the rows, and its position is the starting point of the two searches
  // below. A note printed before or among the rows would therefore fail the test.
  const auto rows_end = listed.out.find("Razem: 2 plikow");
  ASSERT_NE(rows_end, std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("UWAGA: TAR: " + decoded, rows_end), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("UWAGA: TAR: brak znacznika konca archiwum", rows_end), std::string::npos) << listed.out;
  const auto json = run("list --json " + archive);
  ASSERT_EQ(json.exit_code, 0) << json.err;
  // The missing end comes first in the warnings array; the decoded names are only looked for
  // somewhere in the output, so their place isn't fixed.
  EXPECT_NE(json.out.find("\"warnings\":[\"TAR: brak znacznika konca archiwum"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find(decoded), std::string::npos) << json.out;
  const auto unpacked = run("unpack " + archive + " -d " + quoted(tree_.at("latin-out")));
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  EXPECT_NE(unpacked.out.find("UWAGA: TAR: " + decoded), std::string::npos) << unpacked.out;
  // On disk the names are UTF-8, and the different contents show that the two members weren't
  // swapped or written over each other.
  EXPECT_EQ(testing::contents(tree_.at("latin-out/caf\u00E9")), "1");
  EXPECT_EQ(testing::contents(tree_.at("latin-out/caf\u00E8")), "2");
}

// The input is built once and then wrapped by each compressor, so a failure in one case points at
// that format and not at the data. The TAR has no link here; the fixture's archive covers links.
TEST_F(CliTarFamilyTest, EveryCompressorThroughEveryCommand) {
  const auto tar = testing::TarBuilder().file("docs/a.txt", "alpha").file("b.bin", std::string(2000, 'b')).end().text();
  const testing::Bytes tar_bytes(tar.begin(), tar.end());
  const auto text = testing::text_bytes("a single stream");
  // json_format is the identifier used by list --json and shown_format the label printed by probe.
  // tree is the sorted content expected after unpacking, with folders ending in a slash.
  struct Case {
    std::string archive;
    testing::Bytes bytes;
    std::string json_format;
    std::string shown_format;
    std::vector<std::string> tree;
  };
  // The TAR holds no entry for docs/, so unpack has to create the folder from the path of
  // docs/a.txt.
  const std::vector<std::string> members = {"b.bin", "docs/", "docs/a.txt"};
  const std::vector<Case> cases = {
      {"y.tar", tar_bytes, "tar", "TAR", members},
      {"y.tar.bz2", testing::bzip2(tar_bytes), "tar_bz2", "TAR.BZ2", members},
      {"y.tar.xz", testing::xz(tar_bytes), "tar_xz", "TAR.XZ", members},
      {"y.tar.zst", testing::zstd(tar_bytes), "tar_zst", "TAR.ZST", members},
      {"s.txt.gz", testing::gzip(text), "gz", "GZIP", {"s.txt"}},
      {"s.txt.bz2", testing::bzip2(text), "bz2", "BZIP2", {"s.txt"}},
      {"s.txt.xz", testing::xz(text), "xz", "XZ", {"s.txt"}},
      {"s.txt.zst", testing::zstd(text), "zst", "ZSTD", {"s.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    // All cases share one tree, so the archive names must differ, and the output folders, named
    // after the archives, differ with them.
    write(c.archive, c.bytes);
    const auto archive = quoted(tree_.at(c.archive));
    const auto listed = run("list --json " + archive);
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find("\"format\":\"" + c.json_format + "\""), std::string::npos) << listed.out;
    const auto probed = run("probe " + archive);
    ASSERT_EQ(probed.exit_code, 0) << probed.err;
    // The newline ends the match: without it "Format: TAR" would also be found in "Format: TAR.GZ"
    // and the plain TAR case would prove little.
    EXPECT_NE(probed.out.find("Format: " + c.shown_format + "\n"), std::string::npos) << probed.out;
    const auto verified = run("verify " + archive);
    ASSERT_EQ(verified.exit_code, 0) << verified.err;
    const auto out = "out-" + c.archive;
    const auto unpacked = run("unpack " + archive + " -d " + quoted(tree_.at(out)));
    ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
    EXPECT_EQ(testing::tree_of(tree_.at(out)), c.tree);
    const auto& first = c.tree.back();
    EXPECT_EQ(testing::contents(tree_.at(out + "/" + first)), first == "s.txt" ? "a single stream" : "alpha");
  }
}

// What kovra-cli packs in each format of the family, its own reader tests and unpacks byte for
// byte: names the TAR headers hold differently, empty files and folders, a file of many blocks.
TEST_F(CliTarFamilyTest, OwnReaderRestoresWhatWasPackedInEveryFormat) {
  // The size is 3145851 bytes, 123 past a multiple of the 512-byte TAR block, so the last block is
  // only partly filled and its padding must not end up in the unpacked file.
  testing::make_tar_name_tree(tree_, 3 * 1024 * 1024 + 123);
  // Taken before the first pack and compared after every unpack, so a pack that changed its own
  // source would show up too.
  const auto source = testing::tree_with_contents(tree_.at("zrodlo"));
  struct Case {
    std::string format;
    std::string verified;  // the JSON report's count of files checked against a checksum
  };
  // TAR keeps a checksum of each header but none of the contents, so the plain format can confirm
  // 0 of the 7 files. In the others the checksum of the compressed stream covers all 7.
  const std::vector<Case> cases = {
      {"tar", "0"}, {"tar.gz", "7"}, {"tar.bz2", "7"}, {"tar.xz", "7"}, {"tar.zst", "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const auto archive = quoted(tree_.at("archiwum." + c.format));
    const auto packed = run("pack " + quoted(tree_.at("zrodlo")) + " --format " + c.format + " -o " + archive);
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    const auto verified = run("verify --json " + archive);
    ASSERT_EQ(verified.exit_code, 0) << verified.err;
    // The comma closes the number, so 7 can't match the start of 70. The same goes for the two
    // counts below.
    EXPECT_NE(verified.out.find("\"files\":7,"), std::string::npos) << verified.out;
    EXPECT_NE(verified.out.find("\"dirs\":3,"), std::string::npos) << verified.out;
    EXPECT_NE(verified.out.find("\"verified\":" + c.verified + ","), std::string::npos) << verified.out;
    const auto out = "out-" + c.format;
    const auto unpacked = run("unpack " + archive + " -d " + quoted(tree_.at(out)));
    ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
    // The archive holds the packed folder itself and not just what is in it, so the copy to
    // compare sits one level down, in zrodlo.
    EXPECT_EQ(testing::tree_with_contents(tree_.at(out + "/zrodlo")), source);
  }
}

TEST_F(CliTarFamilyTest, DamagedArchivesNeverEndWithZero) {
  // A gzip stream ends with 4 bytes of CRC-32 and 4 of length. Cutting 3 bytes leaves the CRC
  // whole and the length incomplete, while the compressed data can still be read in full.
  const std::string whole = testing::contents(tree_.at("x.tar.gz"));
  tree_.file("cut.tar.gz", whole.substr(0, whole.size() - 3));
  std::string flipped = whole;
  // Counted from the end, bytes 8 to 5 are the CRC, so this is its second byte. The data and the
  // length stay right, and only a comparison of the checksum finds the damage.
  flipped[flipped.size() - 7] = static_cast<char>(flipped[flipped.size() - 7] ^ 0x40);  // inside the CRC-32
  tree_.file("flipped.tar.gz", flipped);
  for (const std::string name : {"cut.tar.gz", "flipped.tar.gz"}) {
    SCOPED_TRACE(name);
    // list must fail too, though it shows only names and sizes: it has to read the stream to its
    // trailer before reporting success.
    const auto listed = run("list " + quoted(tree_.at(name)));
    EXPECT_EQ(listed.exit_code, exit_code_for(ErrorKind::Corrupted)) << listed.err;
    const auto verified = run("verify " + quoted(tree_.at(name)));
    EXPECT_EQ(verified.exit_code, exit_code_for(ErrorKind::Corrupted)) << verified.err;
  }
}

// ISO and CPIO images go through the system's tool: natively bsdtar lists, tests and extracts
// them; under Wine, which has no tar.exe, every command names the missing tool.
TEST_F(CliTarFamilyTest, ImagesThroughTheSystemTool) {
  tree_.file("src/a.txt", "alpha");
  tree_.file("src/data/b.bin", std::string(5000, 'b'));
  if (testing::kWindowsPaths) {
    // Just enough to be recognised as ISO 9660: the first volume descriptor is in sector 16, at 16
    // * 2048 = 32768, and its identifier CD001 starts one byte later. The content is never needed,
    // as each command stops at the missing tool.
    std::string iso(40'000, '\0');
    iso.replace(32'769, 5, "CD001");
    tree_.file("image.iso", iso);
    for (const std::string command : {"list", "verify", "unpack"}) {
      SCOPED_TRACE(command);
      const auto refused = run(command + " " + quoted(tree_.at("image.iso")));
      EXPECT_EQ(refused.exit_code, exit_code_for(ErrorKind::Unsupported)) << refused.err;
      EXPECT_NE(refused.err.find(kMissingSystemTarText), std::string::npos) << refused.err;
    }
    return;
  }
  const auto src = quoted(tree_.at("src"));
  // -R adds Rock Ridge names, which keep the lower case that the checks below look for.
  ASSERT_EQ(testing::run_shell("xorriso -as mkisofs -quiet -R -o " + quoted(tree_.at("image.iso")) + " " + src +
                               " 2>/dev/null"), 0);
  // find runs inside src so that the stored paths are relative to it, and the image is written one
  // level up so that it doesn't become part of its own input.
  ASSERT_EQ(testing::run_shell("cd " + src + " && find . -type f | cpio --quiet -o -H newc > ../image.cpio"), 0);
  for (const std::string name : {"image.iso", "image.cpio"}) {
    SCOPED_TRACE(name);
    const auto archive = quoted(tree_.at(name));
    const auto listed = run("list --json " + archive);
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find("\"path\":\"data/b.bin\""), std::string::npos) << listed.out;
    // The listing has to warn about the sizes when they come from the system's tool.
    EXPECT_NE(listed.out.find(kToolSizesWarning), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("\"path\":\".\""), std::string::npos) << listed.out;  // the image's root
    const auto probed = run("probe " + archive);
    ASSERT_EQ(probed.exit_code, 0) << probed.err;
    // ISO is named, while CPIO gets only the general label, and the newline again stops a longer
    // name from matching.
    EXPECT_NE(probed.out.find(name.ends_with(".iso") ? "Format: ISO\n" : "Format: archiwum\n"), std::string::npos)
        << probed.out;
    const auto verified = run("verify " + archive);
    ASSERT_EQ(verified.exit_code, 0) << verified.err;
    const auto out = "out-" + name;
    const auto unpacked = run("unpack " + archive + " -d " + quoted(tree_.at(out)));
    ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
    // Both images give the same tree, with no trace of the src folder or of the image's root
    // entry.
    EXPECT_EQ(testing::tree_of(tree_.at(out)), (std::vector<std::string>{"a.txt", "data/", "data/b.bin"}));
    EXPECT_EQ(testing::contents(tree_.at(out + "/data/b.bin")), std::string(5000, 'b'));
  }
}

}  // namespace
}  // namespace kovra
