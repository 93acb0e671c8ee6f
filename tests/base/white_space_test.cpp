#include "core/base/white_space.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kovra
