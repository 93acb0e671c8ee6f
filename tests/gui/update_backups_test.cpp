/*
 * Fills a scratch directory with look-alike names and checks that remove_update_backups deletes
 * just two of them, one at the top and one in a subfolder.
 */
#include "gui/flows/update_backups.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/scratch.hpp"

namespace kovra::gui {
namespace {

TEST(UpdateBackups, OnlyTheBackupsOfPackageFilesGo) {
  testing::ScratchDir dir;
  // The parent folder has to exist first, since std::ofstream creates no directories and would
  // fail without a word.
  const auto touch = [&](const std::filesystem::path& name) {
    std::filesystem::create_directories((dir.path() / name).parent_path());
    std::ofstream(dir.path() / name) << "x";
  };
  touch("kovra.exe.old");
  touch("tools/kovra_ref.py.old");
  touch("notatki.old");          // the user's own file
  touch(".old");
  touch("kovra.exe");
  std::filesystem::create_directories(dir.path() / "kovra-cli.exe.old");  // a folder stays

  EXPECT_EQ(remove_update_backups(dir.path()), 2u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "kovra.exe.old"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "tools/kovra_ref.py.old"));
  for (const char* kept : {"notatki.old", ".old", "kovra.exe", "kovra-cli.exe.old"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.path() / kept)) << kept;
  }
  // A directory that does not exist counts as nothing removed, not as an error.
  EXPECT_EQ(remove_update_backups(dir.path() / "brak"), 0u);
}

}  // namespace
}  // namespace kovra::gui
