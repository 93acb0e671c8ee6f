#include "core/base/code_page.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kovra {
namespace {

TEST(CodePageTest, Windows1252ReadsLatin1AndItsOwnUpperControls) {
  EXPECT_EQ(utf8_from_cp1252("caf\xE9 \xFF"), "café ÿ");
  EXPECT_EQ(utf8_from_cp1252("\x80\x8A\x9F"), "€ŠŸ");
  EXPECT_EQ(utf8_from_cp1252("\x81\x8D\x8F\x90\x9D"), "\u0081\u008D\u008F\u0090\u009D");  // undefined
}

// Two names that differ in one byte must not become one name.
TEST(CodePageTest, EveryByteDecodesToItsOwnCharacter) {
  for (const auto decode : {&utf8_from_cp437, &utf8_from_cp1252}) {
    std::set<std::string> seen;
    for (int byte = 0; byte < 256; ++byte) seen.insert(decode(std::string(1, static_cast<char>(byte))));
    EXPECT_EQ(seen.size(), 256u);
  }
}

}  // namespace
}  // namespace kovra
