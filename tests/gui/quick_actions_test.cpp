/*
 * Checks that quick packing derives the archive's name and place from the chosen paths and picks a
 * free name when one is taken. Requests are built by quick_pack_request and run directly through
 * run_background_task, so real archives appear in a scratch folder.
 */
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

// The default flag is a temporary that lives until the call returns, long enough because the
// result comes back from the same call.
TaskResult run_task(TaskRequest request, const CancelFlag& cancel = CancelFlag{0}) {
  return run_background_task(std::move(request), ProgressCallback{}, cancel);
}

// A quick pack of the paths, run as the task engine runs it; the archive written.
std::filesystem::path quick_pack(const std::vector<std::string>& paths) {
  // Uses EXPECT with an early return because ASSERT does not work in a function that returns a
  // value; the empty path then fails the caller's checks.
  auto request = quick_pack_request(paths);
  EXPECT_TRUE(request.has_value());
  if (!request) return {};
  const TaskResult packed = run_task(std::move(*request));
  EXPECT_TRUE(std::holds_alternative<PackResult>(packed));
  return std::holds_alternative<PackResult>(packed) ? std::get<PackResult>(packed).output : std::filesystem::path{};
}

TEST(QuickActions, PackBesideNeverReplacesAnArchive) {
  testing::ScratchDir dir;
  const std::filesystem::path cases = dir.path() / "Sprawy";
  write_text(cases / "a.txt", "pierwszy");
  write_text(cases / "b.txt", "drugi");
  const std::vector<std::string> paths = {path_to_utf8(cases / "a.txt"), path_to_utf8(cases / "b.txt")};

  const auto request = quick_pack_request(paths);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->options.format, ArchiveFormat::Kovra);
  EXPECT_TRUE(request->options.hide_names);
  // The archive is named after the folder holding the files and placed inside it.
  EXPECT_EQ(request->output, cases / "Sprawy.kvip");
  const std::filesystem::path archive = quick_pack(paths);
  EXPECT_TRUE(std::filesystem::is_regular_file(archive));
  // A second quick pack never replaces the first archive.
  EXPECT_EQ(quick_pack(paths), cases / "Sprawy (2).kvip");
}

TEST(QuickActions, EmptyPathsAreRefused) { EXPECT_FALSE(quick_pack_request({}).has_value()); }

}  // namespace
}  // namespace kovra::gui
