// The link report's summary block and file table: what they count, the texts of each column,
// and where the table breaks over pages.
#include "core/reports/link_pdf_sections.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/link_rows.hpp"
#include "tests/support/report_fonts.hpp"

namespace kovra {
namespace {

using testing::analysed_row;
using testing::failed_row;
using testing::pending_row;

// Draws the summary block and the file table into a PdfReport and reads the drawn texts back in
// drawing order. Both helpers work on the same report within a test, so a table drawn after a
// summary returns the texts of both. Geometry is checked separately, through the encoded content
// of the current page and the cursor left behind. Counting is tested without a PDF, directly on
// the rows.
class LinkPdfSectionsTest : public ::testing::Test {
 protected:
  std::vector<std::string> summary(const std::vector<LinkRecord>& rows) {
    EXPECT_TRUE(link_pdf_summary(pdf_, rows));
    return testing::drawn_texts(pdf_);
  }
  std::vector<std::string> table(const std::vector<LinkRecord>& rows) {
    EXPECT_TRUE(link_pdf_file_table(pdf_, rows));
    return testing::drawn_texts(pdf_);
  }
  // Encodes the page still being drawn. Operators on pages already finished are not in this
  // string, so position checks belong before a page break.
  std::string content() const { return encode_pdf_content(pdf_.current); }
  static bool has(const std::vector<std::string>& texts, std::string_view text) {
    return std::ranges::find(texts, text) != texts.end();
  }
  static std::size_t count(const std::vector<std::string>& texts, std::string_view text) {
    return static_cast<std::size_t>(std::ranges::count(texts, text));
  }

  // Members are initialised in the order they are declared. The folder has to exist before the
  // fonts are loaded from it, and the fonts before the report is made with them, so these three
  // lines must not be reordered.
  testing::ReportFontFolder folder_;
  ReportFonts fonts_ = folder_.load();
  PdfReport pdf_ = testing::new_report(fonts_);
};

// A row falls into one of three states, so completed, pending and errors add up to files: in the
// mix, 2 + 1 + 1 = 4. Addresses come from analysed rows alone, there 2 + 5 = 7.
TEST(LinkPdfCountersTest, CountsEachKindOfRowOnce) {
  struct Case {
    const char* what;
    std::vector<LinkRecord> rows;
    LinkPdfCounters expected;
  };
  const Case cases[] = {
      {"empty session", {}, {0, 0, 0, 0, 0}},
      {"analysed with and without links",
       {analysed_row("a.txt", 3), analysed_row("b.txt", 0), analysed_row("c.txt", 256, std::nullopt)},
       {3, 3, 259, 0, 0}},
      {"a failed analysis is an error", {failed_row("d.pdf")}, {1, 0, 0, 0, 1}},
      {"a waiting file is neither completed nor an error", {pending_row("e.pdf"), pending_row("f.pdf")}, {2, 0, 0, 2, 0}},
      {"a mix",
       {analysed_row("a.txt", 2), failed_row("d.pdf"), pending_row("e.pdf"), analysed_row("b.txt", 5)},
       {4, 2, 7, 1, 1}},
  };
  for (const Case& c : cases) {
    const LinkPdfCounters got = count_link_pdf_rows(c.rows);
    EXPECT_EQ(got.files, c.expected.files) << c.what;
    EXPECT_EQ(got.completed, c.expected.completed) << c.what;
    EXPECT_EQ(got.addresses, c.expected.addresses) << c.what;
    EXPECT_EQ(got.pending, c.expected.pending) << c.what;
    EXPECT_EQ(got.errors, c.expected.errors) << c.what;
  }
  EXPECT_EQ(unknown_text(), "nieznany");
}

TEST_F(LinkPdfSectionsTest, EmptySessionShowsFourZerosAndATableHead) {
  const auto texts = summary({});
  EXPECT_EQ(texts, (std::vector<std::string>{"PLIKI", "0", "ANALIZY UKOŃCZONE", "0", "ADRESY URL", "0",
                                             "BŁĘDY ODCZYTU", "0"}));
  // The frame and the three dividers hang from where the block began.
  EXPECT_NE(content().find("48 713 499 63 re"), std::string::npos);
  // The block is 499 pt wide and split into four columns of 124.75 pt. From the left edge at 48
  // the dividers fall at 172.75, 297.5 and 422.25, and they start at 776, the top of the frame
  // (713 + 63).
  for (const char* divider : {"172.75 776 m", "297.5 776 m", "422.25 776 m"}) {
    EXPECT_NE(content().find(divider), std::string::npos) << divider;
  }
  // The cursor moves down 76 pt: 63 for the frame and 13 of space before what follows.
  EXPECT_FLOAT_EQ(pdf_.cursor, 776 - 76);
  const auto with_table = table({});
  // The report still holds the summary, whose eight texts (four labels and four values) come first
  // and are skipped here.
  EXPECT_EQ(std::vector<std::string>(with_table.begin() + 8, with_table.end()),
            (std::vector<std::string>{"PLIK", "ROZMIAR", "ANALIZA", "URL"}));
}

TEST_F(LinkPdfSectionsTest, LabelsNeverOverflowTheirColumn) {
  summary({});
  // Every Tf of a label (the 22 pt values aside) is at a size at which the label fits 106.75 pt.
  const std::string drawn = content();
  const auto texts = testing::drawn_texts(pdf_);
  std::size_t label = 0;
  // Finds each use of the bold font and reads the size that follows its name. The drawn texts
  // alternate between label and value, so label number n is at index 2n. Values are set at 22 pt
  // and skipped without advancing the counter.
  for (std::size_t at = drawn.find("/F2 "); at != std::string::npos; at = drawn.find("/F2 ", at + 1)) {
    const float size = std::stof(drawn.substr(at + 4));
    if (size == 22) continue;
    EXPECT_LE(size, 8.2f);
    EXPECT_LE(pdf_text_width(pdf_.faces, texts[label * 2], size, ReportFont::Bold), 106.75f + 0.01f) << texts[label * 2];
    ++label;
  }
  // Makes sure the loop really met the four labels; with no match at all, its checks would pass
  // without testing anything.
  EXPECT_EQ(label, 4u);
}

TEST_F(LinkPdfSectionsTest, WaitingAndFailedFilesAreListedApart) {
  const std::vector<LinkRecord> rows = {analysed_row("raport.html", 12, 10'000), failed_row("zly.pdf"),
                                        pending_row("czeka1.pdf"), pending_row("czeka2.pdf")};
  auto texts = summary(rows);
  EXPECT_TRUE(has(texts, "Pliki oczekujące, jeszcze nieanalizowane: 2"));
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 8),
            (std::vector<std::string>{"PLIKI", "4", "ANALIZY UKOŃCZONE", "1", "ADRESY URL", "12", "BŁĘDY ODCZYTU", "1"}));
  texts = table(rows);
  // Takes a name and the three cells drawn after it, which works while the name fits on one line.
  // An unknown name gives an empty row, so the comparison fails instead of reading past the end.
  const auto row_of = [&](std::string_view name) {
    const auto at = std::ranges::find(texts, name);
    EXPECT_NE(at, texts.end()) << name;
    return at == texts.end() ? std::vector<std::string>{} : std::vector<std::string>(at, at + 4);
  };
  EXPECT_EQ(row_of("raport.html"), (std::vector<std::string>{"raport.html", "10000 B", "Ukończono", "12"}));
  EXPECT_EQ(row_of("zly.pdf"), (std::vector<std::string>{"zly.pdf", "77 B", "Nie ukończono", "-"}));
  EXPECT_EQ(row_of("czeka1.pdf"), (std::vector<std::string>{"czeka1.pdf", "nieznany", "Nie analizowano", "-"}));
}

TEST_F(LinkPdfSectionsTest, HiddenCharactersInNamesShowAsEscapes) {
  // E2 80 AE is U+202E, which turns the direction of the text after it, so `gpj.exe` could be
  // displayed as `exe.jpg`. The three bytes must come out as a single escape for the code point,
  // not one per byte.
  const auto texts = table({analysed_row("faktura\xE2\x80\xAEgpj.exe", 1), analysed_row("a\tb\x01.txt", 0)});
  EXPECT_TRUE(has(texts, "faktura\\u{202E}gpj.exe"));
  EXPECT_TRUE(has(texts, "a\\u{0009}b\\u{0001}.txt"));
}

TEST_F(LinkPdfSectionsTest, ALongRowContinuesUnderARepeatedHead) {
  // Wrapped at 210 pt, a name of 600 letters takes far more lines than one page holds.
  const std::string name(6000, 'n');
  const auto texts = table({analysed_row(name, 1), analysed_row("po.txt", 0)});
  ASSERT_GE(pdf_.pages.size(), 1u);
  // `pages` holds the finished pages and the current one is separate, hence the plus one: one
  // table head on each page.
  EXPECT_EQ(count(texts, "PLIK"), pdf_.pages.size() + 1);
  EXPECT_EQ(count(texts, "ROZMIAR"), pdf_.pages.size() + 1);
  // The size, analysis and address cells stay on the row's first line.
  const auto first = std::ranges::find_if(texts, [](const std::string& t) { return t.starts_with("nnn"); });
  ASSERT_NE(first, texts.end());
  EXPECT_EQ(*(first + 1), "1234 B");
  EXPECT_EQ(*(first + 2), "Ukończono");
  EXPECT_EQ(*(first + 3), "1");
  // Joining the wrapped pieces must give the name back exactly, so a line lost or repeated at a
  // page break would show. Picking pieces by their first letter works because no other text in
  // this table starts with `n`; a row of unknown size would add `nieznany`.
  std::string joined;
  for (const std::string& t : texts) {
    if (t.starts_with("n")) joined += t;
  }
  EXPECT_EQ(joined, name);
  EXPECT_TRUE(has(texts, "po.txt"));
}

TEST_F(LinkPdfSectionsTest, SectionsStartANewPageWhenTheyDoNotFit) {
  pdf_paragraph(pdf_, "x", 9, ReportFont::Regular, 0);
  // One point less room than the block needs, so it moves to a new page and the cursor ends where
  // it would on a fresh one. The table below gets exactly the room it needs and must stay, which
  // fixes the comparison at the boundary.
  pdf_.cursor = kBottomLimit + 72;  // 73 needed for the block
  summary({});
  EXPECT_EQ(pdf_.pages.size(), 1u);
  EXPECT_FLOAT_EQ(pdf_.cursor, 776 - 76);
  pdf_.cursor = kBottomLimit + 60;  // exactly the room the table needs
  table({});
  EXPECT_EQ(pdf_.pages.size(), 1u);
}

}  // namespace
}  // namespace kovra
