// kovra-cli's checksums beside the standard tools: sha256sum, sha512sum, b3sum and Python's
// hashlib give the same digests for the same files, the lists hash --write makes pass their
// checks, and check reads the lists they make, in the GNU and the BSD (--tag) layout. Natively
// only: the Windows build has none of these tools.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "core/system/win.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using nlohmann::json;
using testing::CliRun;
using testing::quoted;

// The file sizes that cross BLAKE3's block, chunk and subtree boundaries and the checksum
// workers' read pieces.
const std::vector<std::size_t> kSizes = {0,    1,    63,   64,   65,    1023,  1024,  1025,   2047,    2048,   2049,
                                         3072, 4097, 8193, 65535, 65536, 65537, 131073, 1048575, 1048577, 3145728 + 7};

bool tool_exists(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

// The tool's standard output, run in `dir`; `streams` holds the file it is caught in.
std::string tool_output(const std::filesystem::path& dir, const std::filesystem::path& streams, const std::string& command) {
  const auto out = streams / "tool.out";
  const int status = std::system(("cd " + quoted(dir) + " && (" + command + ") > " + quoted(out) + " 2>&1").c_str());
  EXPECT_EQ(testing::exit_code_of(status), 0) << command << "\n" << testing::read_whole_file(out);
  return testing::read_whole_file(out);
}

// "digest  name" lines of a tool, by name.
std::map<std::string, std::string> digests_by_name(const std::string& listing) {
  std::map<std::string, std::string> digests;
  std::size_t at = 0;
  while (at < listing.size()) {
    const std::size_t end = listing.find('\n', at);
    const std::string line = listing.substr(at, end - at);
    at = end == std::string::npos ? listing.size() : end + 1;
    const std::size_t gap = line.find("  ");
    if (gap != std::string::npos) digests[line.substr(gap + 2)] = line.substr(0, gap);
  }
  return digests;
}

constexpr std::string_view kSha3Script =
    "python3 -c \"import hashlib,sys\nfor n in sys.argv[1:]:\n h=hashlib.sha3_256()\n f=open(n,'rb')\n"
    " for b in iter(lambda: f.read(1<<20), b''): h.update(b)\n print(h.hexdigest()+'  '+n)\"";

class ChecksumInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (running_on_windows()) GTEST_SKIP() << "the standard checksum tools run natively only";
    for (const char* tool : {"sha256sum", "sha512sum", "b3sum", "python3"}) {
      if (!tool_exists(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh installs it)";
    }
  }

  // kovra-cli hash with every algorithm over the files, as "digest  name" maps per algorithm.
  std::map<std::string, std::map<std::string, std::string>> kovra_digests(const std::vector<std::string>& names,
                                                                           const std::string& algos = "sha512,sha3,blake3") {
    std::string args = "hash --json --algo " + algos;
    for (const std::string& name : names) {
      args += ' ';
      args += quoted(tree_.at(name));
    }
    const CliRun run = testing::run_cli(streams_.root(), args);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::map<std::string, std::map<std::string, std::string>> digests;
    const json event = json::parse(run.out);
    for (const json& file : event["files"]) {
      const std::string name = path_to_utf8(path_from_utf8(file["path"].get<std::string>()).filename());
      digests["SHA-256"][name] = file["sha256"];
      for (const json& other : file["others"]) digests[other[0].get<std::string>()][name] = other[1];
    }
    return digests;
  }

  std::vector<std::string> boundary_files() {
    std::vector<std::string> names;
    for (const std::size_t size : kSizes) {
      std::string content(size, '\0');
      for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
      names.emplace_back("f");  // appended: g++ 12 warns falsely about "f" + text at -O3
      names.back() += std::to_string(size);
      tree_.file(names.back(), content);
    }
    return names;
  }

  static std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += " " + name;
    return text;
  }

  std::string run_tool(const std::string& command) { return tool_output(tree_.root(), streams_.root(), command); }
  CliRun cli(const std::string& args) { return testing::run_cli(streams_.root(), args); }

  testing::TempTree tree_{"checksum-interop"};
  testing::TempTree streams_{"checksum-interop-streams"};
};

TEST_F(ChecksumInteropTest, DigestsMatchTheStandardToolsAroundEveryBoundary) {
  const std::vector<std::string> names = boundary_files();
  const auto ours = kovra_digests(names);
  EXPECT_EQ(ours.at("SHA-256"), digests_by_name(run_tool("sha256sum" + joined(names))));
  EXPECT_EQ(ours.at("SHA-512"), digests_by_name(run_tool("sha512sum" + joined(names))));
  EXPECT_EQ(ours.at("BLAKE3"), digests_by_name(run_tool("b3sum" + joined(names))));
  EXPECT_EQ(ours.at("SHA3-256"), digests_by_name(run_tool(std::string(kSha3Script) + joined(names))));
}

TEST_F(ChecksumInteropTest, WrittenListsPassTheToolsAndToolListsPassCheck) {
  boundary_files();
  tree_.file("sub dir/x (1).txt", "abc");
  for (const auto& [algo, list, tool] : {std::tuple{"sha256", "SHA256SUMS", "sha256sum"}, {"blake3", "B3SUMS", "b3sum"},
                                         {"sha512", "x.sha512", "sha512sum"}}) {
    const CliRun hashed = cli("hash " + quoted(tree_.root()) + " --algo " + algo +
                                                                    " --write " + quoted(tree_.at(list)));
    ASSERT_EQ(hashed.exit_code, 0) << hashed.err;
    run_tool(std::string(tool) + " -c " + list);
  }
  // The tools' own lists: GNU layout from each, the BSD layout from coreutils' --tag.
  const std::string everything = " f0 f1 f65537 'sub dir/x (1).txt'";
  for (const auto& [list, command] : {std::pair{"tools.sha256", "sha256sum"}, {"tools.b3", "b3sum"},
                                      {"tools-tag.txt", "sha512sum --tag"}, {"SHA256SUMS.tag", "sha256sum --tag"}}) {
    run_tool(std::string(command) + everything + " > " + list);
    const CliRun checked = cli("check " + quoted(tree_.at(list)) + " --json");
    EXPECT_EQ(checked.exit_code, 0) << list << "\n" << checked.out;
    EXPECT_EQ(json::parse(checked.out)["report"]["ok"].size(), 4U) << list;
  }
  testing::write_whole_file(tree_.at("f1"), "X");
  const CliRun changed = cli("check " + quoted(tree_.at("tools.b3")));
  EXPECT_EQ(changed.exit_code, 3);
  EXPECT_NE(changed.out.find("NIEZGODNY f1\n"), std::string::npos) << changed.out;
}

// A file past 4 GiB, mostly a hole: every length and offset of the readers must hold 64 bits.
// The readers are the same for every algorithm, so two of them (one from the library, ours) do.
TEST_F(ChecksumInteropTest, MultiGibSparseFile) {
  const auto sparse = tree_.at("sparse.bin");
  {
    std::ofstream out(sparse, std::ios::binary);
    out << "start";
  }
  std::filesystem::resize_file(sparse, (std::uint64_t{4} << 30) + 1'048'576 + 1);
  {
    std::fstream out(sparse, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>((std::uint64_t{4} << 30) - 2));
    out << "middle";
  }
  const auto ours = kovra_digests({"sparse.bin"}, "blake3");
  EXPECT_EQ(ours.at("SHA-256"), digests_by_name(run_tool("sha256sum sparse.bin")));
  EXPECT_EQ(ours.at("BLAKE3"), digests_by_name(run_tool("b3sum sparse.bin")));
}

}  // namespace
}  // namespace kovra
