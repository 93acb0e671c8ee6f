#include "core/disk/internet_copy.hpp"

#include <gtest/gtest.h>

#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

// The real zone stream (under Wine a sibling file of the same name, read back the same way).
TEST(InternetCopyWindowsTest, TheCopyCarriesItsZoneStream) {
  testing::ScratchDir temp;
  const InternetCopyPlace place{temp.path(), default_zone_stream_system()};
  const auto copy = mark_from_internet("a/b/notatka.docx", testing::bytes_of("PK"), std::nullopt, place);
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(read_zone_identifier(*copy), std::string(kDefaultZoneIdentifier));

  const std::string archive_mark = "[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://example.invalid/\r\n";
  const auto marked = mark_from_internet("c.docx", testing::bytes_of("PK"), archive_mark, place);
  ASSERT_TRUE(marked) << marked.error();
  EXPECT_EQ(read_zone_identifier(*marked), archive_mark);
}

}  // namespace
}  // namespace kovra
