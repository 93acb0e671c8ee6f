// The README's exit-code table against the program: one real kovra-cli run per code the table
// lists, each an example the table gives.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "tests/support/cli_run.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/zip_builder.hpp"

namespace kovra {
namespace {

using testing::quoted;

constexpr std::string_view kPassword = "Kx7!mQ2#vR9@tL4$";

// The codes in the first column of the table under "## Exit codes".
std::set<int> readme_exit_codes() {
  std::ifstream readme(std::filesystem::path(KOVRA_SOURCE_ROOT) / "README.md");
  std::set<int> codes;
  bool in_section = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("## ")) in_section = line.starts_with("## Exit codes");
    if (in_section && line.size() > 2 && line.starts_with("| ") && std::isdigit(static_cast<unsigned char>(line[2]))) {
      codes.insert(std::stoi(line.substr(2)));
    }
  }
  return codes;
}

class ExitCodeTableTest : public ::testing::Test {
 protected:
  testing::CliRun run(const std::string& args, std::string_view input = "") { return testing::run_cli(dir_, args, input); }
  std::string at(std::string_view name) const { return quoted(dir_ / name); }
  std::string password_line() const { return std::string(kPassword) + "\n"; }

  testing::ScratchDir scratch_;
  const std::filesystem::path& dir_ = scratch_.path();
};

TEST_F(ExitCodeTableTest, EveryCodeOfTheReadmeTableComesFromItsKindOfError) {
  testing::write_whole_file(dir_ / "a.txt", "tresc\n");
  testing::write_whole_file(dir_ / "notes.txt", "zwykly tekst, nie archiwum\n");
  const auto zip_file = [&](std::string_view name, const std::vector<testing::ZipItem>& items) {
    const auto bytes = testing::build_zip(items);
    testing::write_whole_file(dir_ / name, std::string(bytes.begin(), bytes.end()));
  };
  zip_file("crc.zip", {{.name = "a.txt", .data = "tresc", .crc = 1}});
  // What a bomb states of itself is enough: an entry of 2 GB from a file of a few hundred bytes.
  testing::ZipItem bomb = testing::deflated("zera.bin", std::string(64 * 1024, '\0'));
  bomb.stated_size = 2'000'000'000;
  zip_file("bomb.zip", {bomb});
  ASSERT_EQ(run("pack " + at("a.txt") + " -o " + at("a.kvip") + " --password-stdin", password_line()).exit_code, 0);
  testing::write_whole_file(dir_ / "sums.sha256", std::string(64, '0') + "  a.txt\n");
  struct Case {
    int code;
    std::string args;
    std::string input;
  };
  const Case cases[] = {
      {0, "formats", ""},
      {1, "pack " + at("brak") + " -o " + at("b.kvip") + " --no-password", ""},
      {2, "verify " + at("a.kvip") + " --password-stdin", "zle-haslo\n"},
      {3, "check " + at("sums.sha256"), ""},
      {4, "verify " + at("crc.zip"), ""},
      {5, "verify " + at("brak.kvip"), ""},
      {6, "verify " + at("notes.txt"), ""},
      {7, "unpack " + at("bomb.zip") + " -d " + at("bomb"), ""},
      // The listener reads the cancel line while the key is still being derived.
      {8, "pack " + at("a.txt") + " -o " + at("c.kvip") + " --password-stdin --json", password_line() + "cancel\n"},
  };
  std::set<int> covered;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto result = run(c.args, c.input);
    EXPECT_EQ(result.exit_code, c.code) << result.err << result.out;
    covered.insert(c.code);
  }
  EXPECT_EQ(readme_exit_codes(), covered);
}

}  // namespace
}  // namespace kovra
