#include "gui/flows/quick_actions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/base/text.hpp"
#include "tests/support/scratch.hpp"

namespace kovra::gui {
namespace {

void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TaskResult run_task(TaskRequest request, const CancelFlag& cancel = CancelFlag{0}) {
  return run_background_task(std::move(request), ProgressCallback{}, cancel);
}

// A quick pack of the paths, run as the task engine runs it; the archive written.
std::filesystem::path quick_pack(const std::vector<std::string>& paths) {
  auto request = quick_pack_request(paths);
  EXPECT_TRUE(request.has_value());
  if (!request) return {};
  const TaskResult packed = run_task(std::move(*request));
  EXPECT_TRUE(std::holds_alternative<PackResult>(packed));
  return std::holds_alternative<PackResult>(packed) ? std::get<PackResult>(packed).output : std::filesystem::path{};
}

BatchExtractResult batch_result(const TaskResult& result) {
  EXPECT_TRUE(std::holds_alternative<BatchExtractResult>(result));
  return std::holds_alternative<BatchExtractResult>(result) ? std::get<BatchExtractResult>(result)
                                                            : BatchExtractResult{};
}

TEST(QuickActions, PackBesideThenUnpackBesideGivesTheFilesBack) {
  testing::ScratchDir dir;
  const std::filesystem::path cases = dir.path() / "Sprawy";
  write_text(cases / "a.txt", "pierwszy");
  write_text(cases / "b.txt", "drugi");
  const std::vector<std::string> paths = {path_to_utf8(cases / "a.txt"), path_to_utf8(cases / "b.txt")};

  const auto request = quick_pack_request(paths);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->options.format, ArchiveFormat::Kovra);
  EXPECT_TRUE(request->options.hide_names);
  EXPECT_EQ(request->output, cases / "Sprawy.kvip");
  const std::filesystem::path archive = quick_pack(paths);
  EXPECT_TRUE(std::filesystem::is_regular_file(archive));
  // A second quick pack never replaces the first archive.
  EXPECT_EQ(quick_pack(paths), cases / "Sprawy (2).kvip");

  const std::filesystem::path moved = dir.path() / "kopia" / "Sprawy.kvip";
  std::filesystem::create_directories(moved.parent_path());
  std::filesystem::rename(archive, moved);
  const BatchExtractResult unpacked = batch_result(run_task(BatchExtractRequest{{moved}, std::nullopt}));
  EXPECT_EQ(unpacked.failed, 0u);
  EXPECT_EQ(unpacked.lines, std::vector<std::string>{"+ Sprawy.kvip"});
  EXPECT_EQ(read_text(moved.parent_path() / "a.txt"), "pierwszy");
  EXPECT_EQ(read_text(moved.parent_path() / "b.txt"), "drugi");
  EXPECT_EQ(task_outcome_text(unpacked).text, "Rozpakowano archiwa: 1.\n+ Sprawy.kvip");
}

TEST(QuickActions, BatchGoesOnPastAFailingArchiveAndIntoOneFolder) {
  testing::ScratchDir dir;
  write_text(dir.path() / "x" / "zepsute.kvip", "to nie jest archiwum");
  write_text(dir.path() / "y" / "plik.txt", "dane");
  const std::filesystem::path good = quick_pack({path_to_utf8(dir.path() / "y" / "plik.txt")});
  std::filesystem::remove(dir.path() / "y" / "plik.txt");
  const std::vector<std::filesystem::path> archives = {dir.path() / "x" / "zepsute.kvip", good};

  const BatchExtractResult beside = batch_result(run_task(BatchExtractRequest{archives, std::nullopt}));
  EXPECT_EQ(beside.failed, 1u);
  ASSERT_EQ(beside.lines.size(), 2u);
  EXPECT_TRUE(beside.lines[0].starts_with("– zepsute.kvip: ")) << beside.lines[0];
  EXPECT_EQ(beside.lines[1], "+ plik.kvip");
  EXPECT_EQ(read_text(dir.path() / "y" / "plik.txt"), "dane");
  const TaskOutcomeText text = task_outcome_text(beside);
  EXPECT_TRUE(text.failed);
  EXPECT_TRUE(text.text.starts_with("Rozpakowano w całości archiwa: 1, z problemami: 1.\n")) << text.text;

  const std::filesystem::path folder = dir.path() / "cel";
  std::filesystem::create_directories(folder);
  const BatchExtractResult into = batch_result(run_task(BatchExtractRequest{{good}, folder}));
  EXPECT_EQ(into.failed, 0u);
  EXPECT_EQ(read_text(folder / "plik.txt"), "dane");
}

TEST(QuickActions, CancelStopsTheBatchAndEmptyPathsAreRefused) {
  testing::ScratchDir dir;
  write_text(dir.path() / "y" / "plik.txt", "dane");
  const std::filesystem::path good = quick_pack({path_to_utf8(dir.path() / "y" / "plik.txt")});
  const CancelFlag cancel{1};
  const TaskResult cancelled = run_task(BatchExtractRequest{{good, good}, dir.path()}, cancel);
  ASSERT_TRUE(std::holds_alternative<CoreError>(cancelled));
  EXPECT_EQ(std::get<CoreError>(cancelled).kind(), ErrorKind::Cancelled);
  EXPECT_FALSE(quick_pack_request({}).has_value());
}

}  // namespace
}  // namespace kovra::gui
