// ZIP archives made by the real tools (Info-ZIP zip with and without ZipCrypto, symbolic links
// and a stub in front; 7-Zip with each AES strength and method; bsdtar plain and encrypted;
// Python's zipfile with each method and ZIP64 records) listed, tested and extracted by Kovra and
// compared with their sources byte for byte. Native only: under Wine none of the tools exists.
#include <gtest/gtest.h>

#include "core/disk/sink.hpp"
#include "core/jobs/listing.hpp"
#include "core/system/win.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/identity_fixtures.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/support/zip_sources.hpp"

namespace kovra {
namespace {

using testing::run_shell;

constexpr std::string_view kPassword = "tajne-haslo";

class ZipInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (running_on_windows()) GTEST_SKIP() << "zip, 7z, bsdtar and Python run natively only";
    testing::make_zip_sources(tree_);
  }

  void sh(const std::string& command) {
    ASSERT_EQ(run_shell("cd " + testing::quoted(tree_.root()) + " && (" + command + ") >/dev/null 2>&1"), 0) << command;
  }

  Result<ArchiveContents> list(const std::string& archive, std::optional<std::string_view> password) {
    OpenSecrets secrets;
    if (password) secrets.password = testing::test_password(*password);
    return list_archive_entries(tree_.at(archive), secrets);
  }

  void expect_same_files(const std::string& copy, bool times) { testing::expect_same_zip_sources(tree_, copy, times); }

  // Lists, tests and extracts the archive and compares what came out with the sources.
  void expect_round_trip(const std::string& archive, std::optional<std::string_view> password, bool times = true) {
    SCOPED_TRACE(archive);
    const auto listed = list(archive, password);
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    EXPECT_EQ(contents_format(*listed), ArchiveFormat::Zip);
    const auto tested = extract_any_archive(*listed, std::nullopt, {}, {}, cancel_);
    ASSERT_TRUE(tested.has_value()) << tested.error().message();
    EXPECT_EQ(tested->verified, 4u);
    const std::string copy = "out-" + archive;
    const auto report = extract_any_archive(*listed, tree_.at(copy), {}, {}, cancel_);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    expect_same_files(copy, times);
  }

  testing::TempTree tree_{"zip-interop"};
  const CancelFlag cancel_{0};
};

TEST_F(ZipInteropTest, InfoZipArchivesReadByteForByte) {
  sh("zip -r -X zip-deflate.zip src");
  sh("zip -r -0 zip-store.zip src");
  sh("zip -r -P " + std::string(kPassword) + " zip-crypto.zip src");
  expect_round_trip("zip-deflate.zip", std::nullopt);
  expect_round_trip("zip-store.zip", std::nullopt);
  expect_round_trip("zip-crypto.zip", kPassword);
  const auto listed = list("zip-crypto.zip", kPassword);
  ASSERT_TRUE(listed.has_value());
  const auto& listing = std::get<ArchiveListing>(*listed);
  EXPECT_EQ(listing.protection, "ZipCrypto (przestarzałe, łamliwe)");
  ASSERT_EQ(listing.warnings.size(), 1u);
  EXPECT_EQ(list("zip-crypto.zip", "zle-haslo").error().kind(), ErrorKind::WrongPassword);
}

TEST_F(ZipInteropTest, SymbolicLinksAreListedAndSkipped) {
  sh("ln -s plain.txt src/link && zip -r -y links.zip src && rm src/link");
  const auto listed = list("links.zip", std::nullopt);
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  const auto report = extract_any_archive(*listed, tree_.at("out"), {}, {}, cancel_);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(report->links_skipped, std::vector<std::string>{"src/link"});
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tree_.at("out/src/link"))));
}

TEST_F(ZipInteropTest, ArchivesBehindAStubReadWithAndWithoutAdjustedOffsets) {
  sh("zip -r -q inner.zip src && printf MZ > stub.bin && head -c 40000 /dev/urandom >> stub.bin");
  sh("cat stub.bin inner.zip > stub-plain.zip");
  sh("cat stub.bin inner.zip > stub-adjusted.zip && zip -A stub-adjusted.zip");
  expect_round_trip("stub-plain.zip", std::nullopt);
  expect_round_trip("stub-adjusted.zip", std::nullopt);
}

TEST_F(ZipInteropTest, SevenZipAesOfEveryStrengthAndItsMethods) {
  for (const std::string strength : {"AES128", "AES192", "AES256"}) {
    const std::string name = "7z-" + strength + ".zip";
    sh("7z a -tzip -mem=" + strength + " -p" + std::string(kPassword) + " " + name + " src");
    expect_round_trip(name, kPassword);
    EXPECT_EQ(std::get<ArchiveListing>(*list(name, kPassword)).protection, "ZIP AES");
    EXPECT_EQ(list(name, "zle-haslo").error().kind(), ErrorKind::WrongPassword);
  }
  for (const std::string method : {"Deflate", "Deflate64", "BZip2", "LZMA", "Copy"}) {
    const std::string name = "7z-" + method + ".zip";
    sh("7z a -tzip -mm=" + method + " " + name + " src");
    expect_round_trip(name, std::nullopt);
  }
}

TEST_F(ZipInteropTest, MethodsThisBuildLacksAreNamed) {
  for (const std::string method : {"PPMd"}) {
    const std::string name = "7z-" + method + ".zip";
    sh("7z a -tzip -mm=" + method + " " + name + " src");
    const auto listed = list(name, std::nullopt);
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    const auto report = extract_any_archive(*listed, std::nullopt, {}, {}, cancel_);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind(), ErrorKind::Unsupported);
    EXPECT_NE(report.error().message().find(method), std::string::npos) << report.error().message();
  }
}

TEST_F(ZipInteropTest, BsdtarArchivesPlainAndEncrypted) {
  sh("bsdtar --format zip -cf bsdtar.zip src");
  sh("bsdtar --format zip --options zip:encryption=aes256 --passphrase " + std::string(kPassword) + " -cf bsdtar-aes.zip src");
  sh("bsdtar --format zip --options zip:encryption=zipcrypt --passphrase " + std::string(kPassword) +
     " -cf bsdtar-zipcrypto.zip src");
  expect_round_trip("bsdtar.zip", std::nullopt);
  expect_round_trip("bsdtar-aes.zip", kPassword);
  expect_round_trip("bsdtar-zipcrypto.zip", kPassword);
}

TEST_F(ZipInteropTest, PythonZipfileOfEveryMethodAndZip64) {
  const std::string script = testing::quoted(tree_.at("make.py"));
  testing::write_whole_file(tree_.at("make.py"), R"(import os, sys, zipfile
method = {"stored": zipfile.ZIP_STORED, "deflated": zipfile.ZIP_DEFLATED,
          "bzip2": zipfile.ZIP_BZIP2, "lzma": zipfile.ZIP_LZMA}[sys.argv[2]]
with zipfile.ZipFile(sys.argv[1], "w", method) as archive:
    for root, dirs, files in os.walk("src"):
        for name in dirs:
            archive.write(os.path.join(root, name))
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as source, archive.open(path, "w", force_zip64=len(sys.argv) > 3) as entry:
                entry.write(source.read())
)");
  for (const std::string method : {"stored", "deflated", "bzip2", "lzma"}) {
    sh("/usr/bin/python3 " + script + " py-" + method + ".zip " + method);
    expect_round_trip("py-" + method + ".zip", std::nullopt, false);
  }
  sh("/usr/bin/python3 " + script + " py-zip64.zip deflated zip64");
  expect_round_trip("py-zip64.zip", std::nullopt, false);
}

TEST_F(ZipInteropTest, FlippedBytesAreTamperedInAesAndACrcErrorInPlainEntries) {
  sh("7z a -tzip -mm=Copy -mem=AES256 -p" + std::string(kPassword) + " aes.zip src/data/binary.bin");
  sh("7z a -tzip -mm=Copy plain.zip src/data/binary.bin");
  // Inside the data of the one entry: past its local header, well before the directory.
  for (const auto& [archive, kind] : {std::pair{"aes.zip", ErrorKind::Tampered}, std::pair{"plain.zip", ErrorKind::Corrupted}}) {
    SCOPED_TRACE(archive);
    sh(std::string("printf '\\x55' | dd of=") + archive + " bs=1 seek=5000 conv=notrunc");
    const auto listed = list(archive, kPassword);
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    const auto report = extract_any_archive(*listed, std::nullopt, {}, {}, cancel_);
    ASSERT_FALSE(report.has_value());
    EXPECT_EQ(report.error().kind(), kind) << report.error().message();
  }
}

TEST_F(ZipInteropTest, TheProgramAnswersAWrongPasswordWithExitCode2) {
  sh("7z a -tzip -mem=AES256 -p" + std::string(kPassword) + " aes.zip src");
  const auto dir = tree_.at("");
  const auto run = [&](const std::string& command, std::string_view password) {
    return testing::run_cli(dir, command + " " + testing::quoted(tree_.at("aes.zip")) + " --password-stdin", password);
  };
  EXPECT_EQ(run("list", "zle\n").exit_code, 2);
  EXPECT_EQ(run("verify", "zle\n").exit_code, 2);
  const auto verified = run("verify", std::string(kPassword) + "\n");
  EXPECT_EQ(verified.exit_code, 0) << verified.out << verified.err;
  const auto unpacked = testing::run_cli(dir, "unpack " + testing::quoted(tree_.at("aes.zip")) + " -d " +
                                                  testing::quoted(tree_.at("cli-out")) + " --password-stdin",
                                         std::string(kPassword) + "\n");
  EXPECT_EQ(unpacked.exit_code, 0) << unpacked.out << unpacked.err;
  expect_same_files("cli-out", true);
}

}  // namespace
}  // namespace kovra
