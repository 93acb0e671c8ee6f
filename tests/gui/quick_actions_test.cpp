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

TEST(QuickActions, PackBesideThenUnpackBesideGivesTheFilesBack) {
  testing::ScratchDir dir;
  const std::filesystem::path cases = dir.path() / "Sprawy";
  write_text(cases / "a.txt", "pierwszy");
  write_text(cases / "b.txt", "drugi");
  const std::vector<std::string> paths = {path_to_utf8(cases / "a.txt"), path_to_utf8(cases / "b.txt")};

  const QuickOutcome packed = run_quick_pack(paths);
  ASSERT_TRUE(packed.success) << packed.lines.front();
  const std::filesystem::path archive = cases / "Sprawy.kvip";
  EXPECT_TRUE(std::filesystem::is_regular_file(archive));
  // A second quick pack never replaces the first archive.
  ASSERT_TRUE(run_quick_pack(paths).success);
  EXPECT_TRUE(std::filesystem::is_regular_file(cases / "Sprawy (2).kvip"));

  const std::filesystem::path moved = dir.path() / "kopia" / "Sprawy.kvip";
  std::filesystem::create_directories(moved.parent_path());
  std::filesystem::rename(archive, moved);
  const QuickOutcome unpacked = run_unpack_beside(std::vector<std::string>{path_to_utf8(moved)});
  ASSERT_TRUE(unpacked.success) << unpacked.lines.front();
  EXPECT_EQ(read_text(moved.parent_path() / "a.txt"), "pierwszy");
  EXPECT_EQ(read_text(moved.parent_path() / "b.txt"), "drugi");
}

TEST(QuickActions, UnpackGoesOnPastAFailingArchive) {
  testing::ScratchDir dir;
  write_text(dir.path() / "x" / "zepsute.kvip", "to nie jest archiwum");
  write_text(dir.path() / "y" / "plik.txt", "dane");
  ASSERT_TRUE(run_quick_pack(std::vector<std::string>{path_to_utf8(dir.path() / "y" / "plik.txt")}).success);
  const std::vector<std::string> archives = {path_to_utf8(dir.path() / "x" / "zepsute.kvip"),
                                             path_to_utf8(dir.path() / "y" / "plik.kvip")};
  std::filesystem::remove(dir.path() / "y" / "plik.txt");
  const QuickOutcome outcome = run_unpack_beside(archives);
  EXPECT_FALSE(outcome.success);
  ASSERT_EQ(outcome.lines.size(), 2u);
  EXPECT_TRUE(outcome.lines[0].starts_with("– zepsute.kvip: ")) << outcome.lines[0];
  EXPECT_EQ(outcome.lines[1], "+ plik.kvip");
  EXPECT_EQ(read_text(dir.path() / "y" / "plik.txt"), "dane");
}

}  // namespace
}  // namespace kovra::gui
