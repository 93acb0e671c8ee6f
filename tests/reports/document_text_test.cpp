// The candidate readings of text bytes: byte-order marks, the zero-byte test at its
// boundaries, and the lossy decodings.
#include "core/reports/document_text.hpp"

#include <gtest/gtest.h>

namespace kovra {
namespace {

using namespace std::string_literals;

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(DocumentTextTest, ByteOrderMarksAndZeroBytesChooseTheReadings) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"utf-16le mark", "\xFF\xFEh\0i\0"s, {"hi"}},
      {"utf-16be mark", "\xFE\xFF\0h\0i"s, {"hi"}},
      {"odd byte dropped", "\xFF\xFE" "A\0B"s, {"A"}},
      {"unpaired surrogate", "\xFF\xFE\x00\xD8" "A\0"s, {kReplacement + "A"}},
      {"utf-8 mark", "\xEF\xBB\xBFżaba", {"żaba"}},
      {"invalid utf-8", "a\xFF" "b", {"a" + kReplacement + "b"}},
      {"utf-16le without mark", "a\0b\0c\0d\0"s, {"abcd", "a\0b\0c\0d\0"s}},
      {"utf-16be without mark", "\0a\0b\0c\0d"s, {"abcd", "\0a\0b\0c\0d"s}},
      {"seven bytes are too few to judge", "a\0b\0c\0d"s, {"a\0b\0c\0d"s, "abc", "\xE6\x84\x80\xE6\x88\x80\xE6\x8C\x80"}},
      {"zeros at both offsets", "a\0\0bc\0\0d"s,
       {"a\0\0bc\0\0d"s, "a\xE6\x88\x80" "c\xE6\x90\x80", "\xE6\x84\x80" "b\xE6\x8C\x80" "d"}},
      {"plain text", "no zeros here", {"no zeros here"}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_text_bytes(c.bytes), c.expected) << c.name;
}

TEST(DocumentTextTest, ZeroByteShareDecidesAtItsBoundaries) {
  // 20 pairs: UTF-16LE needs zeros at odd offsets in at least 6 pairs and at even offsets in at
  // most 1.
  const auto sample = [](std::size_t odd_zeros, std::size_t even_zeros) {
    std::string bytes(40, 'x');
    for (std::size_t i = 0; i < odd_zeros; ++i) bytes[2 * i + 1] = '\0';
    for (std::size_t i = 0; i < even_zeros; ++i) bytes[38 - 2 * i] = '\0';
    return decode_text_bytes(bytes).size();
  };
  EXPECT_EQ(sample(6, 1), 2u);
  EXPECT_EQ(sample(5, 0), 3u);
  EXPECT_EQ(sample(6, 2), 3u);
  EXPECT_EQ(sample(0, 0), 1u);
}

}  // namespace
}  // namespace kovra
