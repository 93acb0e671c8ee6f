// ZIPs written by Kovra's pack job opened by the real tools: 7-Zip tests every level, AES-256
// and the hidden-names container (which shows only its container without the password), unzip
// and Python's zipfile test the unencrypted ones and the outer container, bsdtar reads them with
// the passphrase, and the times come out right in the other tools. ZIP64 is shown with a sparse
// file of more than 4 GiB that costs no disk. Native only: under Wine none of the tools exists.
#include <gtest/gtest.h>

#include "core/jobs/pack.hpp"
#include "core/jobs/pack_finish.hpp"
#include "core/system/win.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/identity_fixtures.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/support/zip_sources.hpp"

namespace kovra {
namespace {

using testing::run_shell;

// Goes unquoted into the shell commands below, glued to 7-Zip's -p, so it must hold no spaces or
// shell characters.
constexpr std::string_view kPassword = "tajne-haslo";

// Each test gets a new fixture and so its own tree: it packs a source folder into the tree's root,
// then runs the tools from that root, which is why archive names are relative and every mkdir must
// succeed.
class ZipWriteInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no tool is called.
    if (running_on_windows()) GTEST_SKIP() << "7z, unzip, bsdtar and Python run natively only";
    testing::make_zip_sources(tree_);
  }

  // The ASSERT here leaves only this helper: after a failed pack the calling test goes on, and its
  // tool checks fail as well.
  void pack(const std::string& output, CompressionLevel level, bool password, bool hide, const std::string& source = "src") {
    PackOptions options;
    options.format = ArchiveFormat::Zip;
    options.level = level;
    options.hide_names = hide;
    if (password) options.password = testing::test_password(kPassword);
    const auto packed = run_pack_job({tree_.at(source)}, tree_.at(output), options, {}, cancel_);
    ASSERT_TRUE(packed.has_value()) << packed.error().message();
  }

  // The parentheses make the redirection cover the whole chain, not just its last command. The
  // result is the chain's status, so a failed mkdir or cd counts as a failure too.
  int sh(const std::string& command) {
    return run_shell("cd " + testing::quoted(tree_.root()) + " && (" + command + ") >/dev/null 2>&1");
  }

  // The exit status is dropped: a tool that fails shows up only as unexpected text.
  std::string out_of(const std::string& command) {
    const auto dir = tree_.at("");
    return testing::run_program(dir, "sh", "-c " + testing::enclosed("cd " + tree_.root().string() + " && " + command)).out;
  }

  void expect_same_files(const std::string& copy) { testing::expect_same_zip_sources(tree_, copy, true); }

  testing::TempTree tree_{"zip-write-interop"};
  const CancelFlag cancel_{0};
};

TEST_F(ZipWriteInteropTest, EveryLevelPassesTheOtherToolsWithTimes) {
  for (const auto level : {CompressionLevel::Store, CompressionLevel::Fast, CompressionLevel::Normal, CompressionLevel::Max}) {
    // The level's number keeps the archives and folders of the four rounds apart in the one tree.
    const std::string name = std::string(1, 'l') += std::to_string(static_cast<int>(level));
    SCOPED_TRACE(name);
    pack(name + ".zip", level, false, false);
    EXPECT_EQ(sh("7z t " + name + ".zip"), 0);
    EXPECT_EQ(sh("unzip -t " + name + ".zip"), 0);
    // testzip() returns None when every checksum matches, so the script exits with False, which is
    // 0; the name of a bad member gives True, which is 1.
    EXPECT_EQ(sh("/usr/bin/python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
                 name + ".zip"), 0);
    EXPECT_EQ(sh("mkdir " + name + "-7z && cd " + name + "-7z && 7z x ../" + name + ".zip"), 0);
    expect_same_files(name + "-7z");
    EXPECT_EQ(sh("mkdir " + name + "-bsdtar && cd " + name + "-bsdtar && bsdtar -xf ../" + name + ".zip"), 0);
    expect_same_files(name + "-bsdtar");
    EXPECT_EQ(sh("mkdir " + name + "-unzip && cd " + name + "-unzip && unzip ../" + name + ".zip"), 0);
    expect_same_files(name + "-unzip");
  }
}

TEST_F(ZipWriteInteropTest, Aes256OpensWithThePasswordInOtherTools) {
  pack("aes.zip", CompressionLevel::Normal, true, false);
  EXPECT_EQ(sh("7z t -p" + std::string(kPassword) + " aes.zip"), 0);
  // Shows that the password matters; the success just above rules out a 7z that fails for any
  // password.
  EXPECT_NE(sh("7z t -pzle aes.zip"), 0);
  EXPECT_EQ(sh("bsdtar -tf aes.zip --passphrase " + std::string(kPassword)), 0);
  EXPECT_EQ(sh("mkdir aes-7z && cd aes-7z && 7z x -p" + std::string(kPassword) + " ../aes.zip"), 0);
  expect_same_files("aes-7z");
  EXPECT_EQ(sh("mkdir aes-bsdtar && cd aes-bsdtar && bsdtar -xf ../aes.zip --passphrase " + std::string(kPassword)), 0);
  expect_same_files("aes-bsdtar");
}

// 7-Zip joins numbered parts itself when it is given the first one.
TEST_F(ZipWriteInteropTest, PartsOpenInSevenZipFromTheFirstPart) {
  PackOptions options;
  options.format = ArchiveFormat::Zip;
  options.level = CompressionLevel::Store;
  options.password = testing::test_password(kPassword);
  // Stored data does not shrink, so with the smallest part size the sources fill the four or more
  // parts asserted below.
  options.volume_size = kMinVolumeSize;
  const auto packed = run_pack_job({tree_.at("src")}, tree_.at("parts.zip"), options, {}, cancel_);
  ASSERT_TRUE(packed.has_value()) << packed.error().message();
  ASSERT_GE(packed->parts.size(), 4u);
  EXPECT_EQ(sh("7z t -p" + std::string(kPassword) + " parts.zip.001"), 0);
  EXPECT_EQ(sh("mkdir parts-7z && cd parts-7z && 7z x -p" + std::string(kPassword) + " ../parts.zip.001"), 0);
  expect_same_files("parts-7z");
}

TEST_F(ZipWriteInteropTest, HiddenNamesShowOnlyTheContainerWithoutThePassword) {
  pack("hidden.zip", CompressionLevel::Normal, true, true);
  const std::string listing = out_of("7z l -slt hidden.zip");
  EXPECT_NE(listing.find("Path = zawartosc.zip"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("plain.txt"), std::string::npos) << listing;
  // Equality with the whole printed list proves that the container is the only entry, which the
  // two searches above do not.
  EXPECT_EQ(out_of("/usr/bin/python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).namelist())' hidden.zip"),
            "['zawartosc.zip']\n");
  EXPECT_EQ(sh("7z t -p" + std::string(kPassword) + " hidden.zip"), 0);
  EXPECT_EQ(sh("mkdir outer && cd outer && 7z x -p" + std::string(kPassword) + " ../hidden.zip"), 0);
  // No password here: only the outer archive is encrypted, and the one inside opens as a plain
  // ZIP.
  EXPECT_EQ(sh("unzip -t outer/zawartosc.zip"), 0);
  EXPECT_EQ(sh("mkdir inner && cd inner && 7z x ../outer/zawartosc.zip"), 0);
  expect_same_files("inner");
}

TEST_F(ZipWriteInteropTest, Zip64PastTheThresholdFromASparseFile) {
  // truncate sets the length without writing data, and echo appends 5 bytes ("tail" and a
  // newline): 4400000005 in all, past the 4294967295 that a 32-bit size field can hold.
  ASSERT_EQ(sh("mkdir big && truncate -s 4400000000 big/sparse.bin && echo tail >> big/sparse.bin"), 0);
  pack("big.zip", CompressionLevel::Fast, false, false, "big");
  EXPECT_EQ(sh("7z t big.zip"), 0);
  EXPECT_EQ(sh("unzip -t big.zip"), 0);
  // The last entry is read because the folder may have one of its own before the file. A size cut
  // to 32 bits would print 105032709 instead.
  EXPECT_EQ(out_of("/usr/bin/python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).infolist()[-1].file_size)' big.zip"),
            "4400000005\n");
}

}  // namespace
}  // namespace kovra
