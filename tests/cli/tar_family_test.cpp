// kovra-cli on archives of the TAR family and single streams, end to end: list, probe, verify and
// unpack, with the archives made in the test so that the same runs work under Wine.
#include <gtest/gtest.h>

#include "cli/exit_codes.hpp"
#include "core/base/error.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/format_samples.hpp"
#include "tests/support/tar_builder.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using testing::quoted;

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
  EXPECT_NE(listed.out.find("\"total_size\":2005"), std::string::npos) << listed.out;

  const auto probed = run("probe " + quoted(tree_.at("x.tar.gz")));
  ASSERT_EQ(probed.exit_code, 0) << probed.err;
  EXPECT_NE(probed.out.find("Format: TAR.GZ"), std::string::npos) << probed.out;

  const auto verified = run("verify " + quoted(tree_.at("x.tar.gz")));
  ASSERT_EQ(verified.exit_code, 0) << verified.err;
  EXPECT_NE(verified.out.find("Integralnosc potwierdzona dla 2 plikow."), std::string::npos) << verified.out;
  EXPECT_NE(verified.out.find("Pominieto dowiazanie: docs/link"), std::string::npos) << verified.out;

  const auto unpacked = run("unpack " + quoted(tree_.at("x.tar.gz")) + " -d " + quoted(tree_.at("extracted")));
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  EXPECT_EQ(testing::tree_of(tree_.at("extracted")), (std::vector<std::string>{"b.bin", "docs/", "docs/a.txt"}));
  EXPECT_EQ(testing::contents(tree_.at("extracted/docs/a.txt")), "alpha");

  const auto single = run("unpack " + quoted(tree_.at("note.txt.xz")) + " -d " + quoted(tree_.at("single")));
  ASSERT_EQ(single.exit_code, 0) << single.err;
  EXPECT_EQ(testing::contents(tree_.at("single/note.txt")), "a single stream");
}

TEST_F(CliTarFamilyTest, DamagedArchivesNeverEndWithZero) {
  const std::string whole = testing::contents(tree_.at("x.tar.gz"));
  tree_.file("cut.tar.gz", whole.substr(0, whole.size() - 3));
  std::string flipped = whole;
  flipped[flipped.size() - 7] = static_cast<char>(flipped[flipped.size() - 7] ^ 0x40);  // inside the CRC-32
  tree_.file("flipped.tar.gz", flipped);
  for (const std::string name : {"cut.tar.gz", "flipped.tar.gz"}) {
    SCOPED_TRACE(name);
    const auto listed = run("list " + quoted(tree_.at(name)));
    EXPECT_EQ(listed.exit_code, exit_code_for(ErrorKind::Corrupted)) << listed.err;
    const auto verified = run("verify " + quoted(tree_.at(name)));
    EXPECT_EQ(verified.exit_code, exit_code_for(ErrorKind::Corrupted)) << verified.err;
  }
}

}  // namespace
}  // namespace kovra
