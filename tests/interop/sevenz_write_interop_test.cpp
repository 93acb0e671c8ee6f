// 7z archives written by Kovra's pack job opened by 7-Zip: every level tests clean and lists
// LZMA2, a password gives 7zAES with 2^19 rounds, hidden names keep even the listing behind
// the password, a wrong password is refused, and what 7-Zip extracts equals the sources.
// Native only: under Wine the tool does not exist.
#include <gtest/gtest.h>

#include "core/jobs/pack.hpp"
#include "core/system/win.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/identity_fixtures.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/support/zip_sources.hpp"

namespace kovra {
namespace {

using testing::run_shell;

constexpr std::string_view kPassword = "tajne-haslo";

class SevenZWriteInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (running_on_windows()) GTEST_SKIP() << "7z runs natively only";
    testing::make_zip_sources(tree_);
  }

  void pack(const std::string& output, CompressionLevel level, bool password, bool hide) {
    PackOptions options;
    options.format = ArchiveFormat::SevenZ;
    options.level = level;
    options.hide_names = hide;
    if (password) options.password = testing::test_password(kPassword);
    const auto packed = run_pack_job({tree_.at("src")}, tree_.at(output), options, {}, cancel_);
    ASSERT_TRUE(packed.has_value()) << packed.error().message();
  }

  int sh(const std::string& command) {
    return run_shell("cd " + testing::quoted(tree_.root()) + " && (" + command + ") </dev/null >/dev/null 2>&1");
  }

  std::string out_of(const std::string& command) {
    const auto dir = tree_.at("");
    return testing::run_program(dir, "sh", "-c " + testing::enclosed("cd " + tree_.root().string() + " && " + command + " </dev/null")).out;
  }

  testing::TempTree tree_{"sevenz-write-interop"};
  const CancelFlag cancel_{0};
};

TEST_F(SevenZWriteInteropTest, EveryLevelTestsCleanWithLzma2) {
  for (const auto level : {CompressionLevel::Store, CompressionLevel::Fast, CompressionLevel::Normal, CompressionLevel::Max}) {
    std::string name = "l";  // appended, not "l" + ...: g++ 12 warns falsely about that form
    name += std::to_string(static_cast<int>(level));
    SCOPED_TRACE(name);
    pack(name + ".7z", level, false, false);
    EXPECT_EQ(sh("7z t " + name + ".7z"), 0);
    const std::string listing = out_of("7z l -slt " + name + ".7z");
    EXPECT_NE(listing.find("Method = LZMA2:"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Path = src/zażółć.txt"), std::string::npos) << listing;
    EXPECT_EQ(sh("mkdir " + name + " && cd " + name + " && 7z x ../" + name + ".7z"), 0);
    testing::expect_same_zip_sources(tree_, name, true);
  }
}

TEST_F(SevenZWriteInteropTest, PasswordGives7zAesAndHiddenNamesHideTheListing) {
  const std::string p = " -p" + std::string(kPassword);
  for (const bool hide : {false, true}) {
    SCOPED_TRACE(hide);
    const std::string name = hide ? "hidden" : "shown";
    pack(name + ".7z", CompressionLevel::Normal, true, hide);
    EXPECT_EQ(sh("7z t" + p + " " + name + ".7z"), 0);
    EXPECT_NE(sh("7z t -pzle " + name + ".7z"), 0);
    const std::string listing = out_of("7z l -slt" + p + " " + name + ".7z");
    EXPECT_NE(listing.find("Method = LZMA2:"), std::string::npos) << listing;
    EXPECT_NE(listing.find(" 7zAES:19\n"), std::string::npos) << listing;
    const std::string without = out_of("7z l -slt -pzle " + name + ".7z");
    EXPECT_EQ(without.find("plain.txt") == std::string::npos, hide) << without;
    EXPECT_EQ(sh("mkdir " + name + " && cd " + name + " && 7z x" + p + " ../" + name + ".7z"), 0);
    testing::expect_same_zip_sources(tree_, name, true);
  }
}

}  // namespace
}  // namespace kovra
