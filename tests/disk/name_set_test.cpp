#include "core/disk/name_set.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kovra {
namespace {

// Names differing in one byte, in length only, or empty stay apart, through many growths of
// the table; a name given again is found and not added twice.
TEST(NameSetTest, KeepsEveryNameApartThroughGrowth) {
  NameSet set;
  EXPECT_FALSE(set.contains("a"));
  const int count = 100'000;
  for (int i = 0; i < count; ++i) ASSERT_TRUE(set.insert("out/plik-" + std::to_string(i)));
  const std::string_view absent[] = {"", "out/plik-", "out/plik-0 ", "OUT/plik-1", std::string_view("out/plik-1\0", 11)};
  for (const std::string_view name : absent) {
    EXPECT_FALSE(set.contains(name)) << name;
  }
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(set.contains("out/plik-" + std::to_string(i)));
    ASSERT_FALSE(set.insert("out/plik-" + std::to_string(i)));
  }
  EXPECT_EQ(set.size(), static_cast<std::size_t>(count));
  EXPECT_TRUE(set.insert(""));
  EXPECT_TRUE(set.contains(""));
  EXPECT_EQ(set.size(), static_cast<std::size_t>(count) + 1);
}

}  // namespace
}  // namespace kovra
