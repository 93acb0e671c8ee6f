// Which texts count as an address of their own, and which a special address starts with.
#include "core/reports/link_scan.hpp"

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(LinkScanTest, AddressTestAcceptsSchemesAndNetworkPaths) {
  // Blanks before the scheme are skipped, and a scheme must begin with an ASCII letter, so "1ab:x"
  // and ":x" fail. A drive path such as C:\x.ico passes like a one-letter scheme.
  const std::pair<std::string_view, bool> cases[] = {
      {"https://a", true},   {"  mailto:x", true}, {"C:\\x.ico", true}, {"web+cal:x", true},
      {"a.b-c:x", true},     {"//host/p", true},   {"/\\host", true},   {"\\\\srv\\s", true},
      {"/relative", false},  {"page.html", false}, {":x", false},       {"1ab:x", false},
      {"a b:x", false},      {"", false},          {"ą:x", false},      {"a_b:x", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(looks_like_address(text), expected) << text;
}

TEST(LinkScanTest, SpecialPrefixSizeIgnoresLetterCase) {
  // The size includes the closing colon: ten letters and the colon make 11.
  EXPECT_EQ(special_link_prefix_size("JavaScript:x"), 11u);
  EXPECT_EQ(special_link_prefix_size("VBSCRIPT:x"), 9u);
  EXPECT_EQ(special_link_prefix_size("Data:,"), 5u);
  EXPECT_EQ(special_link_prefix_size("file:/x"), 5u);
  // Only "MS-" is matched, so the rest of the scheme is not counted.
  EXPECT_EQ(special_link_prefix_size("MS-word:x"), 3u);
  EXPECT_EQ(special_link_prefix_size("\\\\srv\\x"), 2u);
  EXPECT_EQ(special_link_prefix_size("https://x"), 0u);
  // A text that ends inside a prefix gives 0.
  EXPECT_EQ(special_link_prefix_size("java"), 0u);
}

}  // namespace
}  // namespace kovra
