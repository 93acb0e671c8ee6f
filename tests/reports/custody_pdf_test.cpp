// The custody report's PDF layout, read back through the drawn texts, and the writing of both
// files: names from the chosen path, nothing written when the PDF cannot be made.
#include "core/reports/custody_pdf.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/reports/custody_html.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/custody_fixtures.hpp"
#include "tests/support/report_fonts.hpp"

namespace kovra {
namespace {

// Builds a check report with the given number of file rows. The tab in the computer name and the
// U+202E at the end of the user name are there so that a test can see how hidden characters are
// drawn. Each row has a modification time of 0, which the layout shows as "Zmodyfikowano -".
CustodyReport sample(std::size_t files) {
  CustodyReport report = testing::sample_custody_report(CustodyReportKind::check);
  report.computer = "STACJA\t7";
  report.system_user = "anna\xE2\x80\xAE";
  for (std::size_t i = 0; i < files; ++i) {
    report.files.push_back({"dokumenty/umowa" + std::to_string(i) + ".pdf", 48213, 0, std::string(64, 'a'),
                            HashState::matching, ""});
  }
  return report;
}

class CustodyPdfTest : public ::testing::Test {
 protected:
  // Lays the report out into a fresh PDF and returns its drawn texts in order, one element per
  // drawn line. A wrapped paragraph therefore comes back as several elements. pages_ is
  // overwritten by each call, so it describes the latest layout.
  std::vector<std::string> laid_out(const CustodyReport& report) {
    PdfReport pdf = testing::new_report(fonts_);
    EXPECT_TRUE(layout_custody_pdf(pdf, report));
    pages_ = pdf.pages.size() + 1;
    return testing::drawn_texts(pdf);
  }
  // Compares whole elements, not substrings: a text that wraps is found only by the exact content
  // of one of its lines.
  static bool has(const std::vector<std::string>& texts, std::string_view text) {
    return std::ranges::find(texts, text) != texts.end();
  }

  // Must stay declared before fonts_, because members are initialised in declaration order and
  // fonts_ is loaded from this folder.
  testing::ReportFontFolder folder_;
  ReportFonts fonts_ = folder_.load();
  std::size_t pages_ = 0;
};

TEST_F(CustodyPdfTest, SectionsInTheOrderOfThePage) {
  CustodyReport report = sample(1);
  // An unverified row next to a matching one changes the verdict to "1 z 2" matching and one
  // unchecked.
  report.files.push_back({"bez-sumy", 3, 0, "", HashState::unverified, "brak sumy SHA-256 w archiwum"});
  const auto texts = laid_out(report);
  // The 22 pt title and the 11 pt verdict wrap into two lines each.
  ASSERT_GE(texts.size(), 6u);
  // The two lines are joined with a space because the wrap falls between words and the space
  // itself is not drawn.
  EXPECT_EQ(texts[0] + " " + texts[1], "Raport łańcucha dowodowego - sprawdzenie archiwum");
  EXPECT_EQ(texts[2] + " " + texts[3],
            "Nie sprawdzono wszystkich plików. Liczba plików ze zgodną sumą SHA-256: 1 z 2; niesprawdzone: 1.");
  EXPECT_EQ(texts[4], "01  Dane ogólne");
  EXPECT_EQ(texts[5], "Data i czas");
  // Values show hidden characters as markers; labels are drawn unchanged.
  EXPECT_TRUE(has(texts, "STACJA<U+0009>7"));
  EXPECT_TRUE(has(texts, "anna<U+202E>"));
  EXPECT_TRUE(has(texts, "02  Suma SHA-256 całego archiwum"));
  EXPECT_TRUE(has(texts, std::string(64, 'e')));
  EXPECT_TRUE(has(texts, "03  Pliki (2)"));
  EXPECT_TRUE(has(texts, "1. dokumenty/umowa0.pdf  (48213 B, Zmodyfikowano -, zgodna)"));
  EXPECT_TRUE(has(texts, "2. bez-sumy  (3 B, Zmodyfikowano -, niesprawdzona; brak sumy SHA-256 w archiwum)"));
  // A row without a sum still draws its (empty) monospace line.
  const auto last_row = std::ranges::find(texts, "2. bez-sumy  (3 B, Zmodyfikowano -, niesprawdzona; brak sumy SHA-256 w archiwum)");
  // Stops the test here if the row is missing, since the next check dereferences the element after
  // it.
  ASSERT_NE(last_row, texts.end());
  EXPECT_EQ(*(last_row + 1), "");
  // Nothing was skipped in this report, so the numbered sections end at 03.
  EXPECT_FALSE(std::ranges::any_of(texts, [](const std::string& t) { return t.starts_with("04  "); }));
  EXPECT_TRUE(std::ranges::any_of(texts, [](const std::string& t) { return t.starts_with("Sumy SHA-256 pozwalają"); }));
}

// The same report is laid out twice. First it has no files and must still show section 03 with a
// count of 0; then, as a creation report with two skipped names, it gains section 04. The U+200B
// in the first skipped name must come out as a marker.
TEST_F(CustodyPdfTest, EmptyReportKeepsItsSectionsAndSkippedGetTheirOwn) {
  CustodyReport report = sample(0);
  auto texts = laid_out(report);
  EXPECT_TRUE(has(texts, "Archiwum nie zawiera plików."));
  EXPECT_TRUE(has(texts, "03  Pliki (0)"));
  report.kind = CustodyReportKind::creation;
  report.skipped = {"tmp/plik\xE2\x80\x8B.txt", "zmienił się w trakcie pakowania: a.txt"};
  texts = laid_out(report);
  EXPECT_TRUE(has(texts, "04  Pominięte przy pakowaniu (2)"));
  EXPECT_TRUE(has(texts, "tmp/plik<U+200B>.txt"));
}

TEST_F(CustodyPdfTest, ThousandsOfFilesFlowOverPages) {
  const auto texts = laid_out(sample(2000));
  // With pages_ set to one more than pdf.pages.size(), this needs at least 50 entries in
  // pdf.pages.
  EXPECT_GT(pages_, 50u);
  // Exactly one hit shows that the title is not repeated on later pages.
  EXPECT_EQ(std::ranges::count(texts, "Raport łańcucha dowodowego -"), 1);
  // Row numbers start at 1 while sample() counts from 0, so the last row pairs 2000 with
  // umowa1999.
  EXPECT_TRUE(has(texts, "2000. dokumenty/umowa1999.pdf  (48213 B, Zmodyfikowano -, zgodna)"));
}

TEST_F(CustodyPdfTest, WritesBothFilesForTheChosenName) {
  testing::ScratchDir scratch;
  // The capital extension is dropped and both files get lower-case extensions on the same stem.
  const auto files = write_custody_report_with(scratch.path() / "sprawa.PDF", sample(3), fonts_);
  ASSERT_TRUE(files) << files.error().message();
  EXPECT_EQ(files->html, scratch.path() / "sprawa.html");
  EXPECT_EQ(files->pdf, scratch.path() / "sprawa.pdf");
  EXPECT_TRUE(testing::read_whole_file(files->pdf).starts_with("%PDF-1.7\n"));
  // sample(3) is built again here, so the comparison relies on equal reports rendering to
  // identical HTML.
  EXPECT_EQ(testing::read_whole_file(files->html), render_custody_html(sample(3)));
}

TEST_F(CustodyPdfTest, NothingIsWrittenWhenThePdfCannotBeMade) {
  testing::ScratchDir scratch;
  ReportFonts broken = fonts_;
  // Cuts one font down to 10 bytes in a copy; fonts_ stays whole for the second half of the test.
  broken.files[2].resize(10);
  const auto refused = write_custody_report_with(scratch.path() / "r", sample(1), broken);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::invalid_input("PDF font: MalformedFont"));
  // An empty folder shows that no HTML file is left behind either, although the fault lies in the
  // PDF alone.
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
  // A folder that cannot be made: the HTML write fails, and no PDF follows.
  testing::write_whole_file(scratch.path() / "plik", "x");
  // "plik" is an ordinary file here, so it cannot serve as the parent folder of "r". The fonts are
  // intact, which leaves the file system as the cause of the failure.
  const auto blocked = write_custody_report_with(scratch.path() / "plik" / "r", sample(1), fonts_);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace kovra
