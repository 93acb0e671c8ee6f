#include "core/disk/internet_copy.hpp"

#include <gtest/gtest.h>

#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

// Files here have no streams: the copy is made and handed back unmarked, with nothing beside it.
TEST(InternetCopyPosixTest, TheCopyIsMadeWithoutAStream) {
  testing::ScratchDir temp;
  const InternetCopyPlace place{temp.path(), default_zone_stream_system()};
  const auto copy = mark_from_internet("a/notatka.docx", testing::bytes_of("PK"), std::nullopt, place);
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_TRUE(std::filesystem::is_regular_file(*copy));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(copy->parent_path()), {}), 1);
}

}  // namespace
}  // namespace kovra
