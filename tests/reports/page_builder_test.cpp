// The page builder: the text sanitiser, wrapping by the fonts' advances, the content encoding of
// the primitives, and where each layout operation breaks the page.
#include "core/reports/page_builder.hpp"

#include <gtest/gtest.h>

#include "tests/support/report_fonts.hpp"

namespace kovra {
namespace {

class PageBuilderTest : public ::testing::Test {
 protected:
  PdfReport fresh() { return testing::new_report(fonts_); }
  float width(std::string_view text, float size, ReportFont font = ReportFont::Regular) {
    return pdf_text_width(report_.faces, text, size, font);
  }
  std::vector<std::string> wrap(std::string_view text, float line_width, ReportFont font = ReportFont::Regular) {
    return wrap_report_text(report_.faces, text, line_width, 10, font);
  }
  // Everything drawn so far, finished pages and the current one.
  std::string drawn() const {
    // Finished pages are stored as encoded content, while the current page is still a list of
    // operations and is encoded here without being finished.
    std::string all;
    for (const std::string& page : report_.pages) all += page + "\n";
    return all + encode_pdf_content(report_.current);
  }
  // The search goes on one byte after each match, so overlapping matches are counted too.
  static std::size_t count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  // The order of these three members matters, because they are initialised from top to bottom: the
  // folder has to exist before the fonts are loaded from it, and fresh() needs the loaded fonts to
  // make the report.
  testing::ReportFontFolder folder_;
  ReportFonts fonts_ = folder_.load();
  PdfReport report_ = fresh();
};

TEST_F(PageBuilderTest, SanitiserShowsHiddenCharacters) {
  // Hidden characters appear as their code in at least four hex digits. Some literals are split in
  // two because a hex escape takes in every hex digit after it: \xAE directly followed by "exe"
  // would swallow the first "e".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a\tb", "a\\u{0009}b"},
      {"\xEF\xBB\xBF" "x", "\\u{FEFF}x"},
      {"\xE2\x80\x8B", "\\u{200B}"},
      {"\xE2\x80\xAE" "exe.txt", "\\u{202E}exe.txt"},
      {"\x7F\xC2\x9F", "\\u{007F}\\u{009F}"},
      {"\xE2\x81\xA0\xE2\x81\xAF", "\\u{2060}\\u{206F}"},
      {"Zażółć gęślą jaźń", "Zażółć gęślą jaźń"},
      {"\xE2\x80\xAA\xE2\x80\xA9", "\\u{202A}\xE2\x80\xA9"},  // U+2029 is not in the report set
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(sanitize_report_text(text), shown) << text;
}

TEST_F(PageBuilderTest, WrapsAtTheLastSpaceThatFits) {
  // The added 0.01 keeps rounding in the sum of advances from deciding the result. Here "ab c"
  // fits, but the line goes back to the last blank, and that blank is dropped.
  EXPECT_EQ(wrap("ab cd", width("ab c", 10) + 0.01f), (std::vector<std::string>{"ab", "cd"}));
  EXPECT_EQ(wrap("abcdefghij", width("abcde", 10) + 0.01f), (std::vector<std::string>{"abcde", "fghij"}));
  // The only blank is at the start, and a break there would leave an empty first line, so the word
  // itself is cut.
  EXPECT_EQ(wrap(" abcdef", width(" abc", 10) + 0.01f), (std::vector<std::string>{" abc", "def"}));
  EXPECT_EQ(wrap("ab cd", width("ab cd", 10) + 0.01f), (std::vector<std::string>{"ab cd"}));
  // A character wider than the line still gets a line of its own.
  EXPECT_EQ(wrap("WW", 1), (std::vector<std::string>{"W", "W"}));
}

TEST_F(PageBuilderTest, MonospaceBreaksAnywhere) {
  const std::string digest(64, 'a');
  const float twenty = width(std::string(20, 'a'), 10, ReportFont::Mono) + 0.01f;
  const auto lines = wrap(digest, twenty, ReportFont::Mono);
  // 64 letters at 20 to a line give three full lines and a rest of four.
  EXPECT_EQ(lines, (std::vector<std::string>{std::string(20, 'a'), std::string(20, 'a'), std::string(20, 'a'),
                                             std::string(4, 'a')}));
  // Monospace text is cut by width alone, and the blank stays at the end of its line, so joining
  // the lines gives the text back unchanged.
  EXPECT_EQ(wrap("ab cd", width("abc", 10, ReportFont::Mono) + 0.01f, ReportFont::Mono),
            (std::vector<std::string>{"ab ", "cd"}));
  // A digest fits one line of the 475 pt box at 10 pt.
  EXPECT_EQ(wrap_report_text(report_.faces, digest, 475, 10, ReportFont::Mono).size(), 1u);
}

TEST_F(PageBuilderTest, LineFeedsCarriageReturnsAndMissingGlyphs) {
  // An empty text is one empty line, and a line feed at the end opens another. Carriage returns at
  // the end of a line are removed, however many there are; one inside a line is shown as its code,
  // as are characters the font has no glyph for.
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {"", {""}},
      {"a\n", {"a", ""}},
      {"a\r\nb\r\r", {"a", "b"}},
      {"a\rb", {"a\\u{000D}b"}},
      {"\t", {"\\u{0009}"}},
      {"\xE4\xB8\xAD", {"\\u{4E2D}"}},          // no CJK glyphs in the font
      {"\xF0\x9F\xA6\xA0", {"\\u{1F9A0}"}},     // above U+FFFF: no leading zeros
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(wrap(text, 499), lines) << text;
}

TEST_F(PageBuilderTest, PrimitivesEncodeTheirOperations) {
  pdf_text_at(report_, 48, 172.75f, 9.5f, "AB", ReportFont::Regular);
  pdf_text_at(report_, 60, 100, 10, "BAC", ReportFont::Regular);
  pdf_line(report_, 48, 804, 547, 804, 0.55f);
  pdf_box(report_, 700, 50);
  // Glyphs are numbered from 1 in the order of first use, so "BAC" reuses 2 and 1 and adds 3. The
  // box is given by its top and height, but the PDF rectangle starts at its lower corner: 700 - 50
  // = 650.
  EXPECT_EQ(encode_pdf_content(report_.current),
            "BT\n0 g\n/F1 9.5 Tf\n1 0 0 1 48 172.75 Tm\n<00010002> Tj\nET\n"
            "BT\n0 g\n/F1 10 Tf\n1 0 0 1 60 100 Tm\n<000200010003> Tj\nET\n"
            "0 G\n0.55 w\n48 804 m\n547 804 l\nS\n"
            "0 G\n0.65 w\n48 650 499 50 re\nS");
  EXPECT_EQ(report_.used[0], (std::map<char32_t, std::uint16_t>{{U'A', 1}, {U'B', 2}, {U'C', 3}}));
  EXPECT_TRUE(report_.used[1].empty());
  // Primitives draw at the given place and leave the cursor alone; only the layout operations move
  // it.
  EXPECT_EQ(report_.cursor, kBodyTop);
}

TEST_F(PageBuilderTest, TextWidthSumsAdvances) {
  const TrueTypeFace& face = report_.faces[0];
  // Both lookups are dereferenced without a check, so this works only for characters the font
  // contains.
  const auto advance = [&face](char32_t c) { return *face.glyph_advance(*face.glyph_index(c)); };
  EXPECT_FLOAT_EQ(width("Ab", 12), static_cast<float>(advance(U'A') + advance(U'b')) / 2048.0f * 12);
  // A character without a glyph adds no width.
  EXPECT_FLOAT_EQ(width("\xE4\xB8\xAD", 12), 0);
}

TEST_F(PageBuilderTest, LinesBreakThePageAtTheBottomLimit) {
  struct Case {
    float cursor;
    bool new_page;
  };
  // A 12.5 pt heading line needs 18.75 pt; headings first want 60 pt, so they are drawn as paragraphs.
  for (const Case c : {Case{80, true}, Case{81, false}}) {
    report_ = fresh();
    // Something has to be drawn first, since a page without content is not stored and the break
    // would not show in `pages`.
    pdf_text_at(report_, 0, 0, 1, "x", ReportFont::Regular);
    // The bottom limit is 62: from 80 the line would end at 61.25 and moves to a new page, from 81
    // it ends at 62.25 and stays.
    report_.cursor = c.cursor;
    ASSERT_TRUE(pdf_paragraph(report_, "Tekst", 12.5f, ReportFont::Bold, 0));
    EXPECT_EQ(report_.pages.size(), c.new_page ? 1u : 0u) << c.cursor;
    EXPECT_FLOAT_EQ(report_.cursor, (c.new_page ? kBodyTop : c.cursor) - 18.75f);
  }
  for (const Case c : {Case{75.9f, true}, Case{76, false}}) {
    report_ = fresh();
    pdf_text_at(report_, 0, 0, 1, "x", ReportFont::Regular);
    // A row line needs 14 pt: 75.9 would end at 61.9, just below the limit of 62, while 76 ends
    // exactly on it and stays.
    report_.cursor = c.cursor;
    ASSERT_TRUE(pdf_key_value_row(report_, "Etykieta", "Wartość"));
    EXPECT_EQ(report_.pages.size(), c.new_page ? 1u : 0u) << c.cursor;
  }
}

TEST_F(PageBuilderTest, KeyValueRowsAndHeadingsMoveTheCursor) {
  ASSERT_TRUE(pdf_key_value_row(report_, "Etykieta", "wartość " + std::string(300, 'w')));
  const std::size_t value_lines = wrap_report_text(report_.faces, "wartość " + std::string(300, 'w'), 350, 9.5f,
                                                   ReportFont::Regular).size();
  ASSERT_GT(value_lines, 1u);
  // The row is as tall as its longer side, here the value: 14 pt for each wrapped line and 5 pt
  // after the last.
  EXPECT_FLOAT_EQ(report_.cursor, kBodyTop - 14.0f * static_cast<float>(value_lines) - 5);
  EXPECT_NE(drawn().find("1 0 0 1 193 766 Tm"), std::string::npos);
  report_ = fresh();
  ASSERT_TRUE(pdf_section_heading(report_, "01  Dane"));
  // A heading takes 12 pt above, one line of 1.5 × 12.5 = 18.75 pt and 6 pt below.
  EXPECT_FLOAT_EQ(report_.cursor, kBodyTop - 12 - 18.75f - 6);
  EXPECT_NE(drawn().find("/F2 12.5 Tf\n1 0 0 1 48 751.5 Tm"), std::string::npos);
}

TEST_F(PageBuilderTest, NewPageFinishesOnlyPagesWithContent) {
  // A lowered cursor does not count as content: the call below resets it to the top but stores no
  // page.
  report_.cursor = 300;
  ASSERT_TRUE(pdf_new_page(report_));
  EXPECT_TRUE(report_.pages.empty());
  EXPECT_EQ(report_.cursor, kBodyTop);
  pdf_text_at(report_, 0, 0, 1, "x", ReportFont::Regular);
  ASSERT_TRUE(pdf_new_page(report_));
  // The second call in a row finds an empty page and adds nothing.
  ASSERT_TRUE(pdf_new_page(report_));
  EXPECT_EQ(report_.pages.size(), 1u);
}

TEST_F(PageBuilderTest, BoxedTextFlowsOverPagesWithContinuationHeadings) {
  std::string text;
  // The last line gets no line feed, which would add an empty line and make 101.
  for (int i = 0; i < 100; ++i) text += "linia " + std::to_string(i) + (i < 99 ? "\n" : "");
  ASSERT_TRUE(pdf_boxed_text(report_, text, ReportFont::Mono, 10));
  // 46 lines fill the first page's box, 44 the second, the last 10 the third.
  EXPECT_EQ(report_.pages.size(), 2u);
  const std::string all = drawn();
  EXPECT_EQ(count(all, " re\n"), 3u);
  // The continuation heading stands on the second and third pages only. It takes 18.5 pt, which is
  // why their boxes hold fewer lines.
  EXPECT_EQ(count(all, "/F2 9 Tf"), 2u);
  // The first box holds 46 × 15 pt of text and 24 pt of padding, 714 pt in all, and ends on the
  // bottom limit of 62.
  EXPECT_NE(all.find("48 62 499 714 re"), std::string::npos);
  EXPECT_FLOAT_EQ(report_.cursor, kBodyTop - 13.5f - 5 - (10 * 15 + 24) - 8);
}

TEST_F(PageBuilderTest, BoxedTextStartsANewPageWhenThreeLinesDoNotFit) {
  pdf_text_at(report_, 0, 0, 1, "x", ReportFont::Regular);
  // One point less than three lines of 15 pt and the 24 pt of padding need above the bottom limit
  // of 62.
  report_.cursor = 62 + 3 * 15 + 24 - 1;
  ASSERT_TRUE(pdf_boxed_text(report_, "a\nb\nc\nd", ReportFont::Mono, 10));
  EXPECT_EQ(report_.pages.size(), 1u);
  // The single box shows that all four lines moved to the new page and none was left behind.
  EXPECT_EQ(count(drawn(), " re\n"), 1u);
}

TEST_F(PageBuilderTest, PageLimitStopsTheLayout) {
  // Finishes one page fewer than the limit, so the page drawn on after the loop is the last one
  // allowed and the next break has to fail.
  for (std::size_t i = 0; i + 1 < kMaxReportPages; ++i) {
    pdf_text_at(report_, 0, 0, 1, "x", ReportFont::Regular);
    ASSERT_TRUE(pdf_new_page(report_));
  }
  EXPECT_EQ(report_.pages.size(), kMaxReportPages - 1);
  pdf_text_at(report_, 0, 0, 1, "x", ReportFont::Regular);
  const auto refused = pdf_new_page(report_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::limit("Raport PDF przekracza limit 10000 stron. Zmniejsz treść raportu."));
  // A line of 10 pt text needs 15 pt, and 70 - 15 = 55 is below the bottom limit. The paragraph
  // therefore asks for a new page and hands on the same error.
  report_.cursor = 70;
  EXPECT_EQ(pdf_paragraph(report_, "a\nb", 10, ReportFont::Regular, 0), refused);
}

}  // namespace
}  // namespace kovra
