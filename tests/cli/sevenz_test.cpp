// kovra-cli on 7z archives end to end: list, probe, verify and unpack of an archive made in the
// test (so the runs work under Wine too), and of an encrypted one made by `7z a` natively.
#include <gtest/gtest.h>

#include "cli/environment.hpp"
#include "core/system/win.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/sevenz_builder.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using testing::quoted;

// The tests put the password into this process's environment under this name, and password_env()
// hands the same name to the command, so the password itself stays out of the arguments given to
// kovra-cli.
constexpr std::string_view kPasswordVariable = "KOVRA_CLI_SEVENZ_TEST_PASSWORD";

class CliSevenZTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The third argument makes docs/link a symbolic link, with its target a.txt stored as its
    // content. The tests expect the link to be reported and skipped, so only the other two files
    // count as data.
    tree_.file("x.7z", testing::SevenZBuilder()
                           .dir("docs")
                           .file("docs/a.txt", "alpha")
                           .file("docs/link", "a.txt", 0xA1FF8020)
                           .file("b.bin", std::string(2000, 'b'))
                           .bytes());
  }
  // Runs even after a failed ASSERT, so a password set by one test can't reach the next one in the
  // same process.
  void TearDown() override { set_environment_variable(kPasswordVariable, std::nullopt); }

  testing::CliRun run(const std::string& args) { return testing::run_cli(tree_.root(), args); }
  static std::string password_env() { return " --password-env " + std::string(kPasswordVariable); }

  testing::TempTree tree_{"cli-sevenz"};
};

TEST_F(CliSevenZTest, ListProbeVerifyAndUnpack) {
  const auto listed = run("list --json " + quoted(tree_.at("x.7z")));
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("\"format\":\"seven_z\""), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\"path\":\"docs/link (dowiązanie - pomijane)\""), std::string::npos) << listed.out;

  const auto probed = run("probe " + quoted(tree_.at("x.7z")));
  ASSERT_EQ(probed.exit_code, 0) << probed.err;
  EXPECT_NE(probed.out.find("Szyfrowanie: bez szyfrowania"), std::string::npos) << probed.out;

  const auto verified = run("verify " + quoted(tree_.at("x.7z")));
  ASSERT_EQ(verified.exit_code, 0) << verified.err;
  EXPECT_NE(verified.out.find("Pominieto dowiazanie: docs/link"), std::string::npos) << verified.out;

  const auto unpacked = run("unpack " + quoted(tree_.at("x.7z")) + " -d " + quoted(tree_.at("extracted")));
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err << unpacked.out;
  EXPECT_EQ(testing::tree_of(tree_.at("extracted")), (std::vector<std::string>{"b.bin", "docs/", "docs/a.txt"}));
  EXPECT_EQ(testing::contents(tree_.at("extracted/docs/a.txt")), "alpha");
}

TEST_F(CliSevenZTest, ADataFlipFailsWithTheEntrysName) {
  std::string bytes = testing::contents(tree_.at("x.7z"));
  // The 7z start header takes 32 bytes, so index 32 is the first byte of packed data. That byte
  // belongs to docs/a.txt, the first file with content, and the headers stay whole, so verify can
  // still name the entry.
  bytes[32] = static_cast<char>(bytes[32] ^ 1);
  tree_.file("bad.7z", bytes);
  const auto verified = run("verify --json " + quoted(tree_.at("bad.7z")));
  EXPECT_EQ(verified.exit_code, 4) << verified.out;
  EXPECT_NE(verified.out.find("docs/a.txt: suma kontrolna sie nie zgadza"), std::string::npos) << verified.out;
}

TEST_F(CliSevenZTest, EncryptedHeaderNeedsTheRightPassword) {
  if (running_on_windows()) GTEST_SKIP() << "7z runs natively only";
  // With -mhe=on the names are encrypted as well as the data. echo ends the file with a newline,
  // hence "secret\n" below.
  ASSERT_EQ(testing::run_shell("cd " + quoted(tree_.root()) + " && mkdir s && echo secret > s/f && " +
                               "7z a -t7z -mhe=on '-pHasło 😀' enc.7z s >/dev/null"),
            0);
  ASSERT_TRUE(set_environment_variable(kPasswordVariable, "Hasło 😀"));
  // No password is passed here: probe has to recognise the encryption without one.
  const auto probed = run("probe " + quoted(tree_.at("enc.7z")));
  EXPECT_NE(probed.out.find("7z AES-256"), std::string::npos) << probed.out;
  const auto unpacked = run("unpack " + quoted(tree_.at("enc.7z")) + " -d " + quoted(tree_.at("o")) + password_env());
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.out << unpacked.err;
  EXPECT_EQ(testing::contents(tree_.at("o/s/f")), "secret\n");
  // Differs from the right password in a single letter, l for ł, so folding the name to ASCII on
  // the way would make this run pass.
  ASSERT_TRUE(set_environment_variable(kPasswordVariable, "Haslo 😀"));
  const auto wrong = run("verify " + quoted(tree_.at("enc.7z")) + password_env());
  // A wrong password gives 2, apart from the 4 that damaged data gives.
  EXPECT_EQ(wrong.exit_code, 2) << wrong.out << wrong.err;
}

}  // namespace
}  // namespace kovra
