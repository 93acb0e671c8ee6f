/*
 * Runs an outside tar tool through small commands whose behaviour is known in advance. tool()
 * turns a mode word and its operands into a ToolCommand, run_system_tar starts it under a
 * CancelFlag and a TarLimit, and the tests read back the output, errors, exit code or byte count.
 * A tool that exits with a failure still gives a value, while a failed start, an exceeded limit or
 * a cancel gives an error. Error classification, folder measuring and tool lookup are also tested
 * on their own.
 */
#include "core/formats/system_tool.hpp"

#include <gtest/gtest.h>

#include "cli/environment.hpp"

#include <chrono>
#include <thread>

#include "core/disk/selection.hpp"
#include "core/system/environment.hpp"
#include "core/system/win.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

// The same behaviours from a POSIX shell natively and from the stand-in tar.exe on Windows
// (tests/tools/fake_tar.cpp), so one set of tests shows the runner on both.
ToolCommand tool(std::vector<std::string> words) {
#ifdef KOVRA_FAKE_TAR
  ToolCommand command{std::filesystem::path(KOVRA_FAKE_TAR).make_preferred(), {}};
  for (const auto& word : words) command.arguments.push_back(path_from_utf8(word));
  return command;
#else
  // words must hold at least the mode. An unknown mode leaves the script empty, and a shell given
  // an empty script exits with 0, so a misspelt mode looks like a tool that printed nothing.
  const std::string mode = words.front();
  std::string script;
  // The count becomes part of the script text, so it must be a plain number; the modes that read
  // "$1" or "$@" get their operands unsplit.
  if (mode == "print") script = "head -c " + words[1] + " /dev/zero";
  if (mode == "fail") script = "printf '%s' \"$1\" >&2; exit 2";
  if (mode == "args") script = "printf '%s\\n' \"$@\"";
  if (mode == "env") script = "printenv \"$1\" | tr -d '\\n'; exit 0";
  if (mode == "sleep") script = "exec sleep 30";
  // One block of 3 GiB makes dd ask for a buffer of that size, so a lower memory limit makes it
  // fail.
  if (mode == "grab") script = "exec dd if=/dev/zero of=/dev/null bs=3G count=1 2>/dev/null";
  // The word after the script becomes $0, so words[1] arrives as $1.
  ToolCommand command{"/bin/sh", {"-c", script, "tool"}};
  for (std::size_t i = 1; i < words.size(); ++i) command.arguments.push_back(words[i]);
  return command;
#endif
}

TEST(SystemToolTest, ErrorOutputIsClassified) {
  struct Case {
    std::string text;
    ArchiveFormat format;
    ErrorKind kind;
    std::string detail;
  };
  // Markers match in any letter case. The second text holds both a password marker and the
  // unrecognized-format one, and the password wins. Text with no marker is damage: its first
  // non-blank line, trimmed, follows the format's name, blank text gets a general message, and a
  // byte that is not UTF-8 becomes U+FFFD.
  const std::vector<Case> cases = {
      {"tar.exe: Encrypted file is unsupported\n", ArchiveFormat::Rar, ErrorKind::Unsupported,
       "RAR z hasłem nie jest obsługiwany przez systemowy libarchive"},
      {"PASSPHRASE required; Unrecognized archive format", ArchiveFormat::Cab, ErrorKind::Unsupported,
       "CAB z hasłem nie jest obsługiwany przez systemowy libarchive"},
      {"  tar: Error opening archive: UNRECOGNIZED ARCHIVE FORMAT\r\n", ArchiveFormat::Other, ErrorKind::Unsupported,
       "nierozpoznany format pliku"},
      {"\n tar: Damaged archive\r\nsecond line\n", ArchiveFormat::Iso, ErrorKind::Corrupted,
       "ISO: tar: Damaged archive"},
      {" \r\n", ArchiveFormat::Other, ErrorKind::Corrupted, "archiwum: błąd odczytu"},
      {"bad \xFF byte", ArchiveFormat::Iso, ErrorKind::Corrupted, "ISO: bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const CoreError error = classify_tar_error(c.text, c.format);
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.detail(), c.detail);
  }
}

TEST(SystemToolTest, OutputFolderIsMeasuredWithoutFollowingLinks) {
  testing::TempTree tree("walk");
  tree.file("a", std::string(1000, 'a'));
  tree.file("deep/er/b", std::string(24, 'b'));
  tree.file("elsewhere/big", std::string(100'000, 'c'));
  std::error_code error;
  std::filesystem::create_directory_symlink(tree.at("elsewhere"), tree.at("deep/link"), error);
  // Where links cannot be made (Windows without the privilege) the walk has none to pass over.
  const auto link = read_item_metadata(tree.at("deep/link"), LinkMode::no_follow);
  const std::uint64_t link_size = link && link->is_name_surrogate() ? link->size : 0;
  // Only b (24 bytes) and the link's own size count here; the 100,000 bytes behind the link would
  // show if it were followed. From the root they count once, through elsewhere itself.
  EXPECT_EQ(walk_output_dir(tree.at("deep")), 24 + link_size);
  EXPECT_EQ(walk_output_dir(tree.root()), 1000 + 24 + 100'000 + link_size);
  EXPECT_EQ(walk_output_dir(tree.at("missing")), 0u);
}

TEST(SystemToolTest, AMissingToolIsNamedBeforeAnythingStarts) {
  testing::TempTree tree("tool");
  // A folder with the tool's name must be refused just like a missing file.
  tree.folder("tar.exe");
  for (const auto& name : {"absent.exe", "tar.exe"}) {
    const auto found = find_tool_in(tree.root(), name);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), CoreError::unsupported(std::string(kMissingSystemTarText)));
  }
  if (running_under_wine()) {
    const auto system = find_system_tar();
    ASSERT_FALSE(system.has_value()) << "Wine has no tar.exe";
    EXPECT_EQ(system.error().detail(), kMissingSystemTarText);
  }
}

TEST(SystemToolTest, ArgumentsArriveOneByOneAndSecretsStayBehind) {
  const std::vector<std::string> arguments = {"-xf", "C:\\a folder\\x y.rar", "", "a\"quote", "tail\\", "-C"};
  std::vector<std::string> words = {"args"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const CancelFlag never{0};
  const auto run = run_system_tar(tool(words), never, TarLimit::none());
  ASSERT_TRUE(run.has_value()) << run.error().message();
  std::string expected;
  for (const auto& argument : arguments) expected += argument + "\n";
  std::string output = run->output;
  std::erase(output, '\r');
  EXPECT_EQ(output, expected);

  // The first run shows that the variable does reach a child; without it the empty output after
  // hiding would prove nothing.
  ASSERT_TRUE(set_environment_variable("KOVRA_TOOL_SECRET", "tajne"));
  const auto seen = run_system_tar(tool({"env", "KOVRA_TOOL_SECRET"}), never, TarLimit::none());
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->output, "tajne");
  hide_environment_from_children({"KOVRA_TOOL_SECRET"});
  const auto hidden = run_system_tar(tool({"env", "KOVRA_TOOL_SECRET"}), never, TarLimit::none());
  ASSERT_TRUE(hidden.has_value());
  EXPECT_EQ(hidden->output, "");
}

TEST(SystemToolTest, ExitCodeAndErrorsOfTheTool) {
  const CancelFlag never{0};
  const auto run = run_system_tar(tool({"fail", "Unrecognized archive format"}), never, TarLimit::none());
  ASSERT_TRUE(run.has_value()) << run.error().message();
  EXPECT_EQ(run->exit_code, 2u);
  EXPECT_EQ(classify_tar_error(run->errors, ArchiveFormat::Cab).detail(), "nierozpoznany format pliku");
  const auto missing = run_system_tar({tool({"sleep"}).program.parent_path() / "no-such-tool", {}}, never, TarLimit::none());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
}

TEST(SystemToolTest, StandardOutputLimitIsStrict) {
  const CancelFlag never{0};
  // Exactly the limit is allowed and one byte more is refused. A run under this limit reports the
  // count and leaves output empty.
  const auto exact = run_system_tar(tool({"print", "300000"}), never, TarLimit::stdout_bytes(300'000));
  ASSERT_TRUE(exact.has_value()) << exact.error().message();
  EXPECT_EQ(exact->counted, 300'000u);
  EXPECT_TRUE(exact->output.empty());
  const auto over = run_system_tar(tool({"print", "300001"}), never, TarLimit::stdout_bytes(300'000));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), CoreError::limit(std::string(kToolOutputLimitText)));
}

TEST(SystemToolTest, CancelEndsTheToolWithinAPoll) {
  CancelFlag cancel{0};
  std::chrono::steady_clock::time_point cancelled_at;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    cancelled_at = std::chrono::steady_clock::now();
    cancel.store(1);
  });
  const auto run = run_system_tar(tool({"sleep"}), cancel, TarLimit::none());
  const auto returned = std::chrono::steady_clock::now();
  // cancelled_at is written before the flag is set and read only after this join, so the threads
  // do not race on it. The join must also precede the ASSERT, which leaves the test on failure and
  // would destroy a thread still joinable, ending the program.
  canceller.join();
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().kind(), ErrorKind::Cancelled);
  // One poll of at most 100 ms and the kill: a loaded machine gets ample room, and the tool's
  // own 30 s are far away.
  EXPECT_LT(returned - cancelled_at, std::chrono::seconds(2));
}

TEST(SystemToolTest, MemoryLimitConfinesTheTool) {
  if (running_under_wine()) GTEST_SKIP() << "Wine accepts job memory limits without enforcing them";
  const CancelFlag never{0};
  // TarLimit::none() does not lift the memory limit. The refused allocation is the tool's own
  // failure, so the run has a value and the exit code shows it.
  const auto run = run_system_tar(tool({"grab"}), never, TarLimit::none());
  ASSERT_TRUE(run.has_value()) << run.error().message();
  EXPECT_NE(run->exit_code, 0u) << "3 GiB passed a 2 GiB limit";
}

}  // namespace
}  // namespace kovra
