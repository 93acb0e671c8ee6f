// The source tree the TAR-writing tests pack: names the TAR headers hold differently, empty files
// and folders and a file of many blocks; and the comparison of an extracted tree with it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_tree.hpp"

namespace kovra::testing {

// The folder "zrodlo" with names not ASCII, exactly 100 and 101 bytes as archive names (the
// folder's name and "/" count), longer than 100 bytes and not ASCII, an empty file, an empty
// folder, and a file of `big_bytes` bytes that compress only in part. 7 files and 3 folders.
inline void make_tar_name_tree(const TempTree& tree, std::size_t big_bytes) {
  const std::string prefix = "zrodlo/";
  tree.file(prefix + "zażółć gęślą jaźń.txt", "treść");
  tree.file(prefix + "日本語/ファイル.txt", "データ");
  tree.file(prefix + std::string(100 - prefix.size(), 'a'), "sto bajtow");
  tree.file(prefix + std::string(101 - prefix.size(), 'b'), "sto jeden bajtow");
  std::string polish;
  for (int i = 0; i < 50; ++i) polish += "ż";
  tree.file(prefix + polish, "dluga nazwa spoza ASCII");
  tree.file(prefix + "pusty.txt");
  tree.folder(prefix + "pusty folder");
  std::string big(big_bytes, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  tree.file(prefix + "duzy.bin", big);
}

// Every name below the folder with the file's bytes, "<dir>" for a folder.
inline std::vector<std::pair<std::string, std::string>> tree_with_contents(const std::filesystem::path& folder) {
  std::vector<std::pair<std::string, std::string>> listed;
  for (const std::string& name : tree_of(folder)) {
    listed.emplace_back(name, name.ends_with('/') ? "<dir>" : contents(folder / path_from_utf8(name)));
  }
  return listed;
}

}  // namespace kovra::testing
