/*
 * Turns a mix of files and folders into one flat list of files and adds up their sizes. The
 * arguments keep their order, each folder is replaced in place by its sorted contents, and a path
 * that does not exist stays in the list so that a later step can report it. Symbolic links are
 * dropped, whether given directly or found inside a folder.
 */
#include "core/services/file_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using testing::TempTree;

// Makes paths comparable across systems by removing the tree's root and turning backslashes into
// slashes. The order is left as it came, since order is what the tests check.
std::vector<std::string> relative_names(const std::vector<std::filesystem::path>& files, const TempTree& tree) {
  std::vector<std::string> names;
  for (const auto& file : files) {
    std::string name = path_to_utf8(file.lexically_relative(tree.root()));
    std::replace(name.begin(), name.end(), '\\', '/');
    names.push_back(name);
  }
  return names;
}

TEST(FileListTest, FoldersInTheGivenOrderEachInPathOrder) {
  TempTree tree("file-list");
  // Names sort as text, not as numbers, so 10 precedes 2. The folder sub comes before the file
  // sub2, which puts a/sub/x between a/2 and a/sub2.
  for (const char* name : {"b/2", "b/10", "a/2", "a/10", "a/sub/x", "a/sub2", "c.txt"}) tree.file(name, "x");
  tree.folder("empty");
  const auto files = expand_to_file_list({tree.at("b"), tree.at("a"), tree.at("empty"), tree.at("c.txt")});
  EXPECT_EQ(relative_names(files, tree),
            (std::vector<std::string>{"b/10", "b/2", "a/10", "a/2", "a/sub/x", "a/sub2", "c.txt"}));
  // Files given one by one keep the order they were given in.
  EXPECT_EQ(relative_names(expand_to_file_list({tree.at("c.txt"), tree.at("b/2"), tree.at("a/10")}), tree),
            (std::vector<std::string>{"c.txt", "b/2", "a/10"}));
}

TEST(FileListTest, MissingPathsStayAndSizesAddUp) {
  TempTree tree("file-list");
  tree.file("d/one", "12345");
  tree.file("d/two", "123");
  const auto missing = tree.at("missing");
  EXPECT_EQ(expand_to_file_list({missing, tree.at("d")}),
            (std::vector<std::filesystem::path>{missing, tree.at("d/one"), tree.at("d/two")}));
  // The missing path counts as zero instead of failing the sum: 5 + 3 = 8.
  EXPECT_EQ(total_size_of_paths({missing, tree.at("d")}), 8U);
  EXPECT_TRUE(expand_to_file_list({}).empty());
  EXPECT_EQ(total_size_of_paths({}), 0U);
}

TEST(FileListTest, LinksAreNeitherListedNorFollowed) {
  TempTree tree("file-list");
  tree.file("real/inside", "x");
  tree.file("d/file", "x");
  std::error_code error;
  std::filesystem::create_directory_symlink(tree.at("real"), tree.at("d/folder-link"), error);
  // Tried only if the first link worked, so the error from either attempt reaches the skip below.
  if (!error) std::filesystem::create_symlink(tree.at("real/inside"), tree.at("d/file-link"), error);
  if (error) GTEST_SKIP() << "this system does not let the test make links: " << error.message();
  EXPECT_EQ(relative_names(expand_to_file_list({tree.at("d")}), tree), std::vector<std::string>{"d/file"});
  EXPECT_TRUE(expand_to_file_list({tree.at("d/file-link"), tree.at("d/folder-link")}).empty());
}

}  // namespace
}  // namespace kovra
