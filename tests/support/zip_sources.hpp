// The source tree the ZIP interop tests pack and unpack with the real tools: text with Polish
// letters, a 300 KB binary, an empty file, a Polish name and an old time; and the check that a
// copy extracted somewhere holds the same files with the same times.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/disk/sink.hpp"
#include "core/system/win.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra::testing {

inline constexpr std::int64_t kZipSourceOldTime = 631'152'000;  // 1990-01-01

inline void make_zip_sources(const TempTree& tree) {
  tree.file("src/plain.txt", "zażółć gęślą jaźń\n");
  std::string binary;
  for (std::uint32_t i = 0; i < 300'000; ++i) binary.push_back(static_cast<char>((i * 7919u) >> 3));
  tree.file("src/data/binary.bin", binary);
  tree.file("src/data/empty");
  tree.file("src/zażółć.txt", "unicode name");
  auto file = File::open(tree.at("src/plain.txt"), FileOpen::read_write_existing);
  ASSERT_TRUE(file.has_value());
  EXPECT_FALSE(set_file_times(*file, 0, file_time_from_unix(kZipSourceOldTime)));
}

// Every file of src is under copy/src with the same bytes and, when asked, the same time within
// the two seconds a DOS time keeps (writers round it either way).
inline void expect_same_zip_sources(const TempTree& tree, const std::string& copy, bool times) {
  for (const auto& name : tree_of(tree.at("src"))) {
    SCOPED_TRACE(copy + ": " + name);
    const auto extracted = tree.at(copy + "/src/" + name);
    if (name.ends_with('/')) {
      EXPECT_TRUE(std::filesystem::is_directory(extracted));
      continue;
    }
    ASSERT_EQ(contents(extracted), contents(tree.at("src/" + name)));
    if (times) {
      const auto copied = static_cast<std::int64_t>(file_info(extracted)->last_write_time);
      const auto original = static_cast<std::int64_t>(file_info(tree.at("src/" + name))->last_write_time);
      EXPECT_LE(std::llabs(copied - original), 20'000'000) << copied << " " << original;
    }
  }
}

}  // namespace kovra::testing
