/*
 * Checks the conversions between code points, UTF-8, UTF-16 and file system paths. Most cases are
 * tables of input and exact expected bytes, chosen at the limits of each encoding. Malformed input
 * must turn into U+FFFD instead of failing, except that path_to_utf8 keeps the raw bytes of a name
 * outside Windows.
 */
#include "core/base/text.hpp"

#include <gtest/gtest.h>

#include "core/system/win.hpp"

namespace kovra {
namespace {

TEST(Utf8Test, AppendedCodePointsDecodeBack) {
  // Each pair sits at an edge where the encoded length changes or the range ends: 0x7F takes one
  // byte, 0x80 two. 0xD7FF is the last code point before the surrogates.
  const std::pair<char32_t, std::size_t> cases[] = {
      {0x00, 1},   {0x7F, 1},    {0x80, 2},     {0x7FF, 2},     {0x800, 3},
      {0xD7FF, 3}, {0xFFFF, 3},  {0x10000, 4},  {0x10FFFF, 4},
  };
  for (const auto& [code, length] : cases) {
    std::string text;
    append_utf8(text, code);
    ASSERT_EQ(text.size(), length) << std::hex << static_cast<std::uint32_t>(code);
    const auto decoded = decode_utf8_at(text, 0);
    ASSERT_TRUE(decoded) << std::hex << static_cast<std::uint32_t>(code);
    EXPECT_EQ(decoded->code_point, code);
    EXPECT_EQ(decoded->length, length);
  }
}

// One U+FFFD stands for each bad byte, not for each bad sequence: the cut-short E2 80 becomes two
// of them, the surrogate ED A0 80 three.
TEST(Utf8Test, EachByteThatStartsNoCharacterIsReplaced) {
  // U+FFFD is EF BF BD.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"raport ż\xF0\x9F\x98\x80.pdf", "raport ż\xF0\x9F\x98\x80.pdf"},
      {"a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
      {"\xE2\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut short
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\x80\xC3\xB3", "\xEF\xBF\xBDó"},
  };
  for (const auto& [text, replaced] : cases) {
    EXPECT_EQ(replace_invalid_utf8(text), replaced) << text;
    EXPECT_TRUE(is_valid_utf8(replace_invalid_utf8(text))) << text;
    // Valid text must come back unchanged, so a text is valid exactly when it equals its
    // replacement.
    EXPECT_EQ(is_valid_utf8(text), text == replaced) << text;
  }
}

TEST(Utf16Test, PairsJoinAndLoneSurrogatesAreReplaced) {
  const std::pair<std::u16string, std::string_view> cases[] = {
      {u"Łódź", "Łódź"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {std::u16string{u'a', 0xD800}, "a\xEF\xBF\xBD"},  // high surrogate at the end
      {std::u16string{0xDC00, u'a'}, "\xEF\xBF\xBD" "a"},  // low surrogate first
      {std::u16string{0xD83D, u'x', 0xDE00}, "\xEF\xBF\xBD" "x\xEF\xBF\xBD"},  // pair split by another unit
      {std::u16string{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  // In the last case the first D83D meets another high surrogate and is replaced alone; the second
  // must still join DE00 into U+1F600, so a failed pair may not swallow the unit after it.
  for (const auto& [units, utf8] : cases) EXPECT_EQ(utf16_to_utf8_lossy(units), utf8);
}

// Names come from the file system as they are: neither conversion may fail on a name that is not
// valid Unicode.
TEST(PathTextTest, InvalidNamesBecomeText) {
  if (running_on_windows()) {
    // Windows paths hold UTF-16 units, so the invalid name here is a lone surrogate; elsewhere it
    // is a stray byte.
    const std::filesystem::path lone(std::wstring{L'a', wchar_t(0xD800), L'b'});
    EXPECT_EQ(path_to_utf8(lone), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(name_text(lone), "a\xEF\xBF\xBD" "b");
  } else {
    const std::filesystem::path stray("a\xFF" "b");
    // The raw FF survives here, so this result is not always valid UTF-8; name_text replaces the
    // byte.
    EXPECT_EQ(path_to_utf8(stray), "a\xFF" "b");
    EXPECT_EQ(name_text(stray), "a\xEF\xBF\xBD" "b");
  }
  EXPECT_EQ(path_to_utf8(path_from_utf8("dir/żółw \xF0\x9F\x98\x80.txt")), "dir/żółw \xF0\x9F\x98\x80.txt");
}

}  // namespace
}  // namespace kovra
