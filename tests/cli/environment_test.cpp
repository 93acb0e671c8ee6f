/*
 * Checks how the program hands its environment to child processes and reads secrets from it. The
 * fixture puts three variables into the real environment of the test process, the tests look for
 * them in the list built for a child, and TearDown clears them again because that environment
 * outlives each test. The last test needs no variables and pins the layout of the finished block.
 */
#include "cli/environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/text.hpp"

namespace kovra {
namespace {

// On Windows the preferred separator is a backslash, so the platform is known at compile time
// without a macro.
constexpr bool kWindows = std::filesystem::path::preferred_separator == '\\';

// Compares name and value exactly, in the system's own string type.
bool has_entry(const std::vector<OsString>& entries, std::string_view entry) {
  const OsString wanted = path_from_utf8(entry).native();
  return std::ranges::find(entries, wanted) != entries.end();
}

bool has_name(const std::vector<OsString>& entries, std::string_view name) {
  // The "=" closes the name, so KOVRA_CLI_TEST_SECRET does not match KOVRA_CLI_TEST_SECRET_NOT.
  // Case is ignored on every platform, which makes the absence check stricter.
  const std::string prefix = std::string(name) + "=";
  return std::ranges::any_of(entries, [&](const OsString& entry) {
    return ascii_lower(path_to_utf8(std::filesystem::path(entry))).starts_with(ascii_lower(prefix));
  });
}

class CliEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(set_environment_variable("KOVRA_CLI_TEST_SECRET", "tajne"));
    ASSERT_TRUE(set_environment_variable("KOVRA_CLI_TEST_SECRET_NOT", "jawne"));
    ASSERT_TRUE(set_environment_variable("KOVRA_CLI_TEST_KEEP", "zostaje"));
  }
  void TearDown() override {
    for (const auto* name : {"KOVRA_CLI_TEST_SECRET", "KOVRA_CLI_TEST_SECRET_NOT", "KOVRA_CLI_TEST_KEEP"}) {
      set_environment_variable(name, std::nullopt);
    }
  }
};

TEST_F(CliEnvironmentTest, ChildEnvironmentLeavesOutTheNamedVariables) {
  // The second name is not set anywhere; asking to remove it must do no harm.
  const std::vector<std::string> removed = {"KOVRA_CLI_TEST_SECRET", "KOVRA_CLI_TEST_NEVER_SET"};
  const auto entries = child_environment(removed);
  EXPECT_FALSE(has_name(entries, "KOVRA_CLI_TEST_SECRET"));
  EXPECT_TRUE(has_entry(entries, "KOVRA_CLI_TEST_SECRET_NOT=jawne"));
  EXPECT_TRUE(has_entry(entries, "KOVRA_CLI_TEST_KEEP=zostaje"));
  // The process itself keeps it: only children go without.
  EXPECT_TRUE(has_entry(child_environment({}), "KOVRA_CLI_TEST_SECRET=tajne"));
  // The value must not turn up under another name either. The other two values, "jawne" and
  // "zostaje", do not contain it.
  for (const OsString& entry : entries) {
    EXPECT_EQ(path_to_utf8(std::filesystem::path(entry)).find("tajne"), std::string::npos);
  }
}

TEST_F(CliEnvironmentTest, NamesCompareAsTheSystemComparesThem) {
  const std::vector<std::string> removed = {"kovra_cli_test_secret"};
  const auto entries = child_environment(removed);
  // Windows variable names ignore case, so the differently written name still names it.
  EXPECT_EQ(has_entry(entries, "KOVRA_CLI_TEST_SECRET=tajne"), !kWindows);
}

TEST_F(CliEnvironmentTest, SecretValuesAreReadIntoProtectedMemory) {
  const auto secret = secret_from_environment("KOVRA_CLI_TEST_SECRET");
  ASSERT_TRUE(secret.has_value());
  const ExposedSecret use(*secret);
  // Built from pointer and length, so a stray terminator or extra byte would make the comparison
  // fail.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(use.bytes().data()), use.bytes().size()), "tajne");
  EXPECT_FALSE(secret_from_environment("KOVRA_CLI_TEST_NEVER_SET").has_value());
}

TEST(CliEnvironmentBlockTest, EntriesEndInNulAndTheBlockInAnotherOne) {
  const std::vector<OsString> entries = {path_from_utf8("A=1").native(), path_from_utf8("B=2").native()};
  const OsString block = environment_block(entries);
  // For A=1 and B=2 that is 3 + 1 + 3 + 1 + 1 = 9 characters.
  EXPECT_EQ(block, path_from_utf8("A=1").native() + OsChar(0) + path_from_utf8("B=2").native() + OsChar(0) +
                       OsChar(0));
  // Without entries there is no entry terminator to build on, yet the block must still hold two
  // NULs.
  EXPECT_EQ(environment_block({}), OsString(2, OsChar(0)));
}

}  // namespace
}  // namespace kovra
