#include "core/base/white_space.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace kovra {
namespace {

TEST(WhiteSpaceTest, TrimsUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b  ", "a b"},
      {"\xC2\xA0" "a\xC2\xA0", "a"},                   // no-break space
      {"\xE3\x80\x80" "a\xE2\x80\xA8", "a"},           // ideographic space, line separator
      {"\xC2\x85" "a\xE2\x80\x8A", "a"},               // next line, hair space
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},        // zero-width space is not white space
      {" \xFF ", "\xFF"},                              // invalid bytes stay
      {" \xA0", "\xA0"},                               // a lone continuation byte is not a space
      {"\xC0\xA0" "a", "\xC0\xA0" "a"},                // overlong encoding of a space
      {"ż ", "ż"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

// Blank lines are left out but still counted, so a number points at the line an editor shows.
TEST(WhiteSpaceTest, NumberedLinesCountTheBlankOnes) {
  const auto lines = numbered_trimmed_lines("a\r\n\n  \n b \nc");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].number, 1u);
  EXPECT_EQ(lines[0].text, "a");
  EXPECT_EQ(lines[1].number, 4u);
  EXPECT_EQ(lines[1].text, "b");
  EXPECT_EQ(lines[2].number, 5u);
  EXPECT_EQ(trimmed_lines("a\r\n\n  \n b \nc"), (std::vector<std::string_view>{"a", "b", "c"}));
}

}  // namespace
}  // namespace kovra
