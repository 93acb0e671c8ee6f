// Character references as the HTML scanner decodes them before it looks for addresses.
#include "core/reports/link_html.hpp"

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(LinkHtmlTest, CharacterReferencesDecodeAsABrowserWould) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a&amp;b&AMP;c", "a&b&c"},
      {"&lt;&gt;&quot;&apos;&colon;&sol;&bsol;&period;&comma;&lpar;&rpar;", "<>\"':/\\.,()"},
      {"&num;&percnt;&quest;&equals;&plus;&excl;&Tab;&NewLine;", "#%?=+!\t\n"},
      {"x&nbsp;y", "x y"},
      {"&#104;&#x74;&#X74;&#112", "http"},
      {"&#0000000065;", "A"},  // leading zeros are not significant digits
      {"&#99999999;", "\xEF\xBF\xBD"},
      {"&#123456789;", "\xEF\xBF\xBD"},
      {"&#0;&#xD800;&#x110000;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&#x1F600;", "😀"},
      {"&#;&#x;&#xg", "&#;&#x;&#xg"},
      {"&foo;&amp &ampx;", "&foo;&amp &ampx;"},
      {"&verylongname;", "&verylongname;"},
      {"&a&amp;", "&a&"},
      {"&", "&"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(decode_html_entities(input), expected) << input;
}

}  // namespace
}  // namespace kovra
