/*
 * Checks the join of an archive entry name onto a base folder: names that could leave the folder
 * or that Windows cannot hold are refused, others come out piece by piece. One table lists refused
 * names with the exact error, another accepted names with their pieces, and long_name() supplies
 * names at the length limit.
 */
#include "core/disk/safe_path.hpp"

#include <gtest/gtest.h>

#include "core/base/text.hpp"

namespace kovra {
namespace {

// A name of the given length made of valid 100-byte pieces "aaa…a/" and a tail.
std::string long_name(std::size_t bytes) {
  // The strict comparison leaves 1 to 100 bytes for the tail, so the name never ends in a slash,
  // which would be refused for another reason. For 32000 bytes there are 319 pieces, 31900 bytes,
  // and a tail of 100.
  std::string name;
  while (name.size() + 100 < bytes) name += std::string(99, 'a') + "/";
  name.append(bytes - name.size(), 'b');
  return name;
}

TEST(SafeJoinTest, RefusedNames) {
  // Device names count in any letter case, in any piece and with any extension, even with spaces
  // before the dot. The name with a zero byte needs its explicit length, or the text would end at
  // the zero and pass as a plain "a".
  const std::string refused[] = {
      "",
      "/abs",
      "/",
      "a//b",
      "a/",
      "./a",
      "a/.",
      "..",
      "a/../b",
      "nul",
      "Nul.txt",
      "CON",
      "prn.x.y",
      "aux",
      "com1",
      "COM9.txt",
      "lpt9.log",
      "a/com1 .x",
      "con  .txt",
      "con\xC2\xA0.txt",
      "x/LpT5",
      "file.",
      "file ",
      "a/b./c",
      "a\\b",
      "c:x",
      "C:",
      "file.txt:stream",
      "x?y",
      "x*y",
      "x<y",
      "x>y",
      "x|y",
      "x\"y",
      std::string("a\0b", 3),
      "a\x01" "b",
      "a\tb",
      "a\nb",
      "\x1f",
      // Superscript one, two and three after COM or LPT are devices as well.
      "COM\xC2\xB9",
      "com\xC2\xB2.txt",
      "LpT\xC2\xB3",
      "a/lpt\xC2\xB9.log",
      "cOm\xC2\xB3 .x",
      // Not UTF-8.
      "\xFF",
      "a/\xC3",
      "\xC0\xAF",
      long_name(kMaxRelativeNameBytes + 1),
  };
  const std::filesystem::path base = path_from_utf8("cel");
  for (const auto& name : refused) {
    const auto joined = safe_join_relative(base, name);
    ASSERT_FALSE(joined.has_value()) << name.substr(0, 40);
    // The error carries the whole name; it is shortened only in the test output, as one name is
    // over 32000 bytes long.
    EXPECT_EQ(joined.error(), CoreError::unsafe_path(name)) << name.substr(0, 40);
  }
}

TEST(SafeJoinTest, AcceptedNames) {
  struct Case {
    std::string name;
    std::vector<std::string> pieces;
  };
  // Near misses of the refused names: com10.txt and lpt0 are no devices, "...a" is no parent step,
  // a leading space is allowed where a trailing one is not, and 0x7F passes though lower control
  // bytes do not.
  const Case accepted[] = {
      {"a/b.txt", {"a", "b.txt"}},
      {"con2", {"con2"}},
      {"com10.txt", {"com10.txt"}},
      {"lpt0", {"lpt0"}},
      {"com0.log", {"com0.log"}},
      {"...a", {"...a"}},
      {".hidden", {".hidden"}},
      {"conx/nul_", {"conx", "nul_"}},
      {"a.b.c", {"a.b.c"}},
      {" a", {" a"}},
      {"a b/c", {"a b", "c"}},
      {"zażółć/Ślęża.txt", {"zażółć", "Ślęża.txt"}},
      // Only one, two and three have superscript device forms.
      {"COM\xE2\x81\xB4", {"COM\xE2\x81\xB4"}},
      {"com\xC2\xB9" "0", {"com\xC2\xB9" "0"}},
      {"x\x7Fy", {"x\x7Fy"}},
  };
  const std::filesystem::path base = path_from_utf8("cel");
  for (const auto& c : accepted) {
    std::filesystem::path expected = base;
    for (const auto& piece : c.pieces) expected /= path_from_utf8(piece);
    const auto joined = safe_join_relative(base, c.name);
    ASSERT_TRUE(joined.has_value()) << c.name;
    // The same text, not only the same parts: names on disk and in reports are made from it.
    EXPECT_EQ(joined->native(), expected.native()) << c.name;
  }
}

TEST(SafeJoinTest, LengthLimitIsInclusive) {
  const std::string longest = long_name(kMaxRelativeNameBytes);
  // Fixes the limit as a number, so that changing the constant makes the test fail.
  ASSERT_EQ(longest.size(), 32000u);
  const auto joined = safe_join_relative(path_from_utf8("cel"), longest);
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(path_to_utf8(joined->filename()), std::string(100, 'b'));
  EXPECT_FALSE(safe_join_relative(path_from_utf8("cel"), longest + "b").has_value());
}

TEST(SafeJoinTest, JoinsOntoAnyBase) {
  // The rules bind the name and not the base: an absolute base is fine, although an absolute name
  // is refused. With an empty base the result is the name alone.
  const std::filesystem::path base = std::filesystem::temp_directory_path() / path_from_utf8("ąę");
  const auto joined = safe_join_relative(base, "x/y");
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(*joined, base / "x" / "y");
  EXPECT_EQ(safe_join_relative({}, "x").value(), std::filesystem::path("x"));
}

}  // namespace
}  // namespace kovra
