#include "core/base/code_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "core/base/text.hpp"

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

// Every character PDFDocEncoding has goes back to its own byte; what it lacks, or what is not
// UTF-8, has none; a text longer than the room is measured whole and written as far as it fits.
TEST(CodePageTest, PdfDocEncodingRoundTripsWhatItHolds) {
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t character = pdf_doc_character(static_cast<unsigned char>(byte));
    if (character == 0xFFFD) continue;
    std::string utf8;
    append_utf8(utf8, character);
    char out = 0;
    ASSERT_EQ(encode_pdf_doc(utf8, std::span(&out, 1)), 1u) << byte;
    EXPECT_EQ(static_cast<unsigned char>(out), byte);
  }
  struct Case {
    std::string_view utf8;
    std::optional<std::size_t> length;
    std::string_view written;
  };
  const Case cases[] = {
      {"Łódka łosia", 11, "\x95\xF3" "dka \x9B" "osi"},
      {"zażółć", std::nullopt, ""},
      {"\xC5", std::nullopt, ""},
      {"\xEF\xBF\xBD", std::nullopt, ""},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    std::string out(10, '\0');
    EXPECT_EQ(encode_pdf_doc(c.utf8, out), c.length) << c.utf8;
    if (c.length) {
      EXPECT_EQ(out.substr(0, std::min<std::size_t>(*c.length, out.size())), c.written) << c.utf8;
    }
  }
}

}  // namespace
}  // namespace kovra
