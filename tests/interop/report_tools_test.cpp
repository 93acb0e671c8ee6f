// Reports read back by real tools, natively: qpdf checks the PDF's structure, poppler lists its
// fonts, extracts its text and renders every page, and headless Chromium renders the HTML page
// of a report that kovra-cli wrote. A rendered page and a screenshot are kept under the build
// tree's artifacts folder for a person to look at.
#include <gtest/gtest.h>

#include <fstream>

#include "core/base/text.hpp"
#include "core/reports/custody_html.hpp"
#include "core/reports/custody_pdf.hpp"
#include "core/reports/link_report_page.hpp"
#include "core/reports/link_report_pdf.hpp"
#include "core/reports/pdf_document.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/custody_fixtures.hpp"
#include "tests/support/kvip_writer.hpp"
#include "tests/support/report_fonts.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

using std::filesystem::path;
using testing::quoted;
using testing::read_whole_file;

// Set by the build and separate from the scratch folder, so the rendered pages stay available
// after a test ends.
const path kArtifacts = KOVRA_ARTIFACTS_DIR;

struct ToolRun {
  int exit_code = -1;
  std::string out;
};

// Joins stdout and stderr in tool.out under `dir`, then returns the text with the exit code. Later
// searches for warnings and browser messages depend on stderr being included. The file is reused
// by each call, so read the result from the returned value and not from disk.
ToolRun run_tool(const path& dir, const std::string& command) {
  ToolRun run;
  run.exit_code = testing::run_shell(command + " > " + quoted(dir / "tool.out") + " 2>&1");
  run.out = read_whole_file(dir / "tool.out");
  return run;
}

// Hostile names from an archive: markup, ampersands, a right-to-left override, control
// characters and a very long name.
const std::vector<std::string>& hostile_names() {
  // The literals are split after some hex escapes because \x takes as many hex digits as follow:
  // "\x01b" would be one escape and not a control character followed by b. The bytes E2 80 AE are
  // U+202E, the right-to-left override, and E2 80 8B are U+200B, the zero-width space.
  static const std::vector<std::string> names = {
      "<script>alert('x')</script>.txt", "R&D <b>plan</b>.doc", "faktura\xE2\x80\xAEgpj.exe",
      "a\x01" "b\tc\x1F" "d.txt", "pusty\xE2\x80\x8Bznak.txt",
      "bardzo/dluga/sciezka/" + std::string(400, 'n') + ".txt",
  };
  return names;
}

// Fills the sample report up to `rows` files in total, hostile names first. With 10,000 rows, six
// hostile names leave 9,994 generated ones numbered 0 to 9993; the test looks for number 9993, so
// files added to the sample or to the hostile names would shift that last number.
CustodyReport large_report(std::size_t rows) {
  CustodyReport report = testing::sample_custody_report(CustodyReportKind::check);
  report.case_reference = "Sprawa: Zażółć gęślą jaźń ĄĆĘŁŃÓŚŹŻ";
  // A folder name of 300 characters with no space to break at, so the layout has to split it
  // inside a word.
  report.target_folder = "C:\\Dowody\\" + std::string(300, 'f');
  for (const std::string& name : hostile_names()) {
    report.files.push_back({name, 7, 0, std::string(64, 'd'), HashState::matching, "nazwa zawiera ukryte znaki"});
  }
  // The stop condition looks at the size of the list, while `i` only numbers the generated rows.
  // Every 997th row, starting with 0, is a mismatch: 11 of the 9,994 rows (0, 997 and so on to
  // 9970), which gives the text search its NIEZGODNA. The repeated hash character cycles through
  // the 16 hex digits, so row 17 gets '1'.
  for (std::size_t i = 0; report.files.size() < rows; ++i) {
    report.files.push_back({"dokumenty/załącznik_" + std::to_string(i) + "_umowa_sprzedaży.pdf", 1000 + i,
                            133'000'000'000'000'000, std::string(64, "0123456789abcdef"[i % 16]),
                            i % 997 == 0 ? HashState::mismatching : HashState::matching, ""});
  }
  return report;
}

class ReportToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::kWindowsPaths) GTEST_SKIP() << "the tools run natively";
    std::filesystem::create_directories(kArtifacts);
  }

  testing::ScratchDir scratch_;
  testing::ReportFontFolder folder_;
};

TEST_F(ReportToolsTest, LargeReportPassesQpdfAndPoppler) {
  const ReportFonts fonts = folder_.load();
  const auto files = write_custody_report_with(scratch_.path() / "duzy.pdf", large_report(10'000), fonts);
  ASSERT_TRUE(files) << files.error().message();
  const path dir = scratch_.path();

  const ToolRun check = run_tool(dir, "qpdf --check " + quoted(files->pdf));
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_NE(check.out.find("No syntax or stream encoding errors found"), std::string::npos) << check.out;

  const ToolRun listed = run_tool(dir, "pdffonts " + quoted(files->pdf));
  ASSERT_EQ(listed.exit_code, 0) << listed.out;
  // The trailing space keeps "SegoeUI " from matching SegoeUI-Bold, and the line feed put before
  // the name in the search ties it to the start of a row. A subset prefix such as ABCDEF+ would
  // therefore not match.
  for (const std::string_view name : {"SegoeUI ", "SegoeUI-Bold ", "Consolas "}) {
    const std::size_t line = listed.out.find("\n" + std::string(name));
    ASSERT_NE(line, std::string::npos) << listed.out;
    // `line` is the position of the line feed before the row. With it at 10 and the next one at
    // 60, this takes 49 characters from 11 to 59, without either line feed.
    const std::string row = listed.out.substr(line + 1, listed.out.find('\n', line + 1) - line - 1);
    // The three flags are pdffonts' emb, sub and uni columns: the font is embedded, is not marked
    // as a subset, and has a map back to Unicode, without which text extraction could fail. The
    // spaces are compared exactly, so they follow pdffonts' column widths.
    EXPECT_NE(row.find("CID TrueType      Identity-H       yes no  yes"), std::string::npos) << row;
  }

  // UTF-8 output is requested explicitly because the expected strings are compared byte by byte
  // with Polish letters in them.
  const ToolRun text = run_tool(dir, "pdftotext -enc UTF-8 " + quoted(files->pdf) + " -");
  ASSERT_EQ(text.exit_code, 0);
  for (const std::string_view shown : {"Raport łańcucha dowodowego", "Zażółć gęślą jaźń ĄĆĘŁŃÓŚŹŻ",
                                       "dokumenty/załącznik_9993_umowa_sprzedaży.pdf", "NIEZGODNA",
                                       "<script>alert('x')</script>.txt", "R&D <b>plan</b>.doc", "faktura<U+202E>gpj.exe",
                                       "a<U+0001>b<U+0009>c<U+001F>d.txt", "pusty<U+200B>znak.txt", "Strona 1 z "}) {
    EXPECT_NE(text.out.find(shown), std::string::npos) << shown;
  }
  // The visible form <U+202E> was found above; the raw character itself must not be in the text as
  // well.
  EXPECT_EQ(text.out.find("\xE2\x80\xAE"), std::string::npos);

  const ToolRun pages = run_tool(dir, "qpdf --show-npages " + quoted(files->pdf));
  // std::stoi throws when the output does not start with a number, so a qpdf error ends the test
  // here instead of giving a false count.
  const int page_count = std::stoi(pages.out);
  EXPECT_GT(page_count, 300);
  // Every page renders; one at a readable size is kept.
  std::filesystem::create_directories(dir / "strony");
  // 12 dpi keeps the rendering of several hundred pages cheap. pdftoppm writes one PNG for each
  // page, so the number of entries in the folder must equal qpdf's page count; nothing else may be
  // written into that folder.
  const ToolRun rendered = run_tool(dir, "pdftoppm -r 12 -png " + quoted(files->pdf) + " " + quoted(dir / "strony" / "s"));
  EXPECT_EQ(rendered.exit_code, 0) << rendered.out;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "strony"), std::filesystem::directory_iterator()),
            page_count);
  for (const int page : {1, 2}) {
    const std::string artifact = "custody-report-page-" + std::to_string(page);
    // Equal -f and -l values select one page, and -singlefile leaves the page number out of the
    // name pdftoppm writes, so page 1 becomes custody-report-page-1.png.
    const ToolRun kept = run_tool(dir, "pdftoppm -r 80 -png -singlefile -f " + std::to_string(page) + " -l " +
                                           std::to_string(page) + " " + quoted(files->pdf) + " " +
                                           quoted(kArtifacts / artifact));
    EXPECT_EQ(kept.exit_code, 0) << kept.out;
  }
}

TEST_F(ReportToolsTest, EmptyReportLayoutAsQpdfSeesIt) {
  const ReportFonts fonts = folder_.load();
  // Nothing is added to the new report, yet it must still come out as one numbered page.
  const auto bytes = render_pdf_document(testing::new_report(fonts), fonts, "Raport przesyłki");
  ASSERT_TRUE(bytes);
  const path file = scratch_.path() / "pusty.pdf";
  testing::write_whole_file(file, *bytes);
  const path dir = scratch_.path();
  EXPECT_EQ(run_tool(dir, "qpdf --check " + quoted(file)).exit_code, 0);
  // The exact match also fails on a warning, since stderr is part of the captured output.
  EXPECT_EQ(run_tool(dir, "qpdf --show-npages " + quoted(file)).out, "1\n");
  // Pins the object numbers of the writer: the font entries sit six apart at 6, 12 and 18,
  // followed by the page tree at 19, the page at 21 and the catalog at 22. A change in the order
  // or number of objects written means updating this table.
  const std::pair<int, std::string_view> objects[] = {
      {6, "/Subtype /Type0"}, {12, "/BaseFont /SegoeUI-Bold"}, {18, "/BaseFont /Consolas"},
      {19, "/Type /Pages"},   {21, "/Type /Page"},            {22, "/Type /Catalog"},
  };
  for (const auto& [number, part] : objects) {
    const ToolRun shown = run_tool(dir, "qpdf --show-object=" + std::to_string(number) + " " + quoted(file));
    EXPECT_NE(shown.out.find(part), std::string::npos) << number << ": " << shown.out;
  }
  EXPECT_NE(run_tool(dir, "pdftotext " + quoted(file) + " -").out.find("Strona 1 z 1"), std::string::npos);
}

// The link report PDF of a session with hostile names and addresses, a failed and a waiting file
// and a hundred rows: qpdf finds it sound, and poppler reads every kind of text back, hidden
// characters as visible escapes and never as themselves.
TEST_F(ReportToolsTest, LinkReportPdfPassesQpdfAndPoppler) {
  const ReportFonts fonts = folder_.load();
  Report found;
  found.links.push_back({"https://bank.example/\xE2\x80\xAEgpj.exe", "PDF /URI"});
  // An address with 3,000 characters in a row and no break forces wrapping, and the source label
  // ends in an escape character (0x1B).
  found.links.push_back({"https://example.org/" + std::string(3000, 'q'), "Tekst\x1B"});
  found.notes.push_back("Uwaga\xE2\x80\x8B");
  // One record for each state: a finished analysis holding a Report, a waiting file with no known
  // size, and a failed one. The last two both hold a plain string as their result, yet the report
  // must show them as different states.
  std::vector<LinkRecord> rows = {
      {std::uint64_t{10'000}, "faktura\xE2\x80\xAEgpj.exe", "2026-01-02 03:04", "2026-01-02 03:05:06 UTC+01:00", found},
      {std::nullopt, "czeka.pdf", "-", "nie analizowano", std::string("Nie analizowano — plik oczekuje w kolejce.")},
      {std::uint64_t{5}, "zly.pdf", "2026-01-02 03:04", "2026-01-02 03:05:07 UTC+01:00", std::string("PDF: uszkodzony")},
  };
  // Starts at 3, after the records above, so the total is exactly the allowed maximum. The record
  // with i = 99 is the hundredth, which is why the text must show both plik99.txt and "Plik 100".
  for (std::size_t i = rows.size(); i < kLinkReportPdfMaxRows; ++i) {
    rows.push_back({std::uint64_t{i}, "plik" + std::to_string(i) + ".txt", "-", "2026-01-02 03:05:08 UTC+01:00", found});
  }
  CaseForm form;
  form.title = "II K 7/25";
  form.mail = "Treść z \xE2\x80\xAEodwrotnym tekstem";
  form.source = "Received: from mx.example";
  const auto bytes = compose_link_report_pdf_with(form, rows, fonts);
  ASSERT_TRUE(bytes) << bytes.error().message();
  const path dir = scratch_.path();
  const path file = dir / "raport-linkow.pdf";
  testing::write_whole_file(file, *bytes);

  const ToolRun check = run_tool(dir, "qpdf --check " + quoted(file));
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_NE(check.out.find("No syntax or stream encoding errors found"), std::string::npos) << check.out;
  const ToolRun text = run_tool(dir, "pdftotext -enc UTF-8 " + quoted(file) + " -");
  ASSERT_EQ(text.exit_code, 0);
  for (const std::string_view shown :
       {"Raport analizy linków", "ANALIZY UKOŃCZONE", "BŁĘDY ODCZYTU", "Pliki oczekujące, jeszcze nieanalizowane: 1",
        "II K 7/25", "10000 B", "Nie analizowano", "Nie ukończono", "Ukończono", "nieznany", "faktura\\u{202E}gpj.exe",
        "https://bank.example/\\u{202E}gpj.exe", "Tekst\\u{001B}", "Uwaga\\u{200B}", "NIE ANALIZOWANO",
        "BŁĄD ODCZYTU", "PDF: uszkodzony", "Plik 100", "plik99.txt", "Treść z \\u{202E}odwrotnym tekstem",
        "Received: from mx.example", "Strona 1 z "}) {
    EXPECT_NE(text.out.find(shown), std::string::npos) << shown;
  }
  EXPECT_EQ(text.out.find("\xE2\x80\xAE"), std::string::npos);
  EXPECT_EQ(text.out.find("\x1B"), std::string::npos);
  const ToolRun kept = run_tool(dir, "pdftoppm -r 80 -png -singlefile -f 1 -l 1 " + quoted(file) + " " +
                                         quoted(kArtifacts / "link-report-page-1"));
  EXPECT_EQ(kept.exit_code, 0) << kept.out;
}

TEST_F(ReportToolsTest, CliReportRendersInHeadlessChromium) {
  const path dir = scratch_.path();
  testing::ProgramFontFolder program_fonts;
  // Kovra refuses to pack names Windows forbids, but an archive from elsewhere may hold them.
  const testing::ArchiveBytes archive = testing::build_test_archive(
      {{"dane/Zażółć & <b>nie pogrubione.txt", "treść"}, {"dane/ukryty\xE2\x80\xAEtxt.exe", "x"}}, {});
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // kovra-cli opens the archive.
  std::ofstream(dir / "x.kvip", std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  // No output path is given: the report is expected beside the archive, under the archive's name
  // with its extension replaced.
  const testing::CliRun verify = testing::run_cli(dir, "verify " + quoted(dir / "x.kvip") + " --custody-report --case \"II K 7/25\"");
  ASSERT_EQ(verify.exit_code, 0) << verify.out << verify.err;
  const path html = dir / "x.raport-sprawdzenia.html";

  // The profile lives in the scratch folder, so no state is shared with another browser run.
  // Logging to stderr brings the page's console messages into the captured output, where the
  // search for "Refused to" can find a blocked resource. The trailing space is needed because
  // further options are appended.
  const std::string chromium = "chromium --headless --no-sandbox --disable-gpu --user-data-dir=" +
                               quoted(dir / "profil") + " --enable-logging=stderr --v=0 ";
  // --dump-dom prints the parsed page written out again as HTML, so a name that stayed text shows
  // its & and < as entities, while injected markup would show as real tags.
  const ToolRun dom = run_tool(dir, chromium + "--dump-dom " + quoted(html));
  ASSERT_EQ(dom.exit_code, 0) << dom.out;
  EXPECT_NE(dom.out.find("Integralność potwierdzona"), std::string::npos) << dom.out;
  EXPECT_NE(dom.out.find("Zażółć &amp; &lt;b&gt;nie pogrubione.txt"), std::string::npos);
  EXPECT_NE(dom.out.find("ukryty&lt;U+202E&gt;txt.exe"), std::string::npos);
  // This page is expected to have no plain <b> tag of its own, so a single one would mean that a
  // file name was taken as markup.
  EXPECT_EQ(dom.out.find("<b>"), std::string::npos);
  // The page's own inline style is allowed by its policy; nothing else is loaded or refused.
  EXPECT_EQ(dom.out.find("Refused to"), std::string::npos) << dom.out;
  const ToolRun shot = run_tool(dir, chromium + "--window-size=1280,900 --screenshot=" +
                                         quoted(kArtifacts / "custody-report-html.png") + " " + quoted(html));
  EXPECT_EQ(shot.exit_code, 0) << shot.out;
  EXPECT_TRUE(std::filesystem::exists(kArtifacts / "custody-report-html.png"));
}

// The link report page's own script fills the counters, the index and the result blocks from the
// embedded records: hostile text stays text, hidden characters are shown, and the page's policy
// refuses nothing it needs.
TEST_F(ReportToolsTest, LinkReportPageRendersInHeadlessChromium) {
  const path dir = scratch_.path();
  Report found;
  // Written unescaped into the embedded records, the </script> in this address would end the
  // script block early and turn the rest into markup.
  found.links.push_back({"https://x.example/</script><b>pogrubione</b>", "HTML"});
  found.links.push_back({"https://y.example/\xE2\x80\x8B", "Tekst"});
  found.notes.push_back("Uwaga & <i>notatka</i>");
  const std::vector<LinkRecord> rows = {
      {std::uint64_t{10}, "list\xE2\x80\xAEtxt.exe", "2026-01-02 03:04", "2026-01-02 03:05:06 UTC+01:00", found},
      {std::nullopt, "czeka.pdf", "-", "nie analizowano", std::string("Nie analizowano — plik oczekuje w kolejce.")},
      {std::uint64_t{5}, "zly.pdf", "2026-01-02 03:04", "2026-01-02 03:05:07 UTC+01:00", std::string("PDF: uszkodzony")},
  };
  const auto page = render_link_report_html(rows, "http://127.0.0.1:9/abc");
  ASSERT_TRUE(page) << page.error().message();
  const path html = dir / "raport-linkow.html";
  // The temporary stream closes at the end of the statement, so the page is complete on disk
  // before Chromium loads it.
  std::ofstream(html, std::ios::binary) << *page;

  const std::string chromium = "chromium --headless --no-sandbox --disable-gpu --user-data-dir=" +
                               quoted(dir / "profil") + " --enable-logging=stderr --v=0 ";
  const ToolRun dom = run_tool(dir, chromium + "--dump-dom " + quoted(html));
  ASSERT_EQ(dom.exit_code, 0) << dom.out;
  // The counters follow from the three records: 3 files, 1 complete, 2 links (both in `found`), 1
  // error and 1 waiting. The waiting and failed rows show a dash instead of 0 links, so a file
  // that was not analysed cannot be taken for one without links.
  for (const std::string_view shown :
       {"<b id=\"count-files\">3</b>", "<b id=\"count-complete\">1</b>", "<b id=\"count-links\">2</b>",
        "<b id=\"count-errors\">1</b>", "Oczekujące na analizę: 1. Liczba adresów URL",
        "<td>list\\u{202E}txt.exe</td><td>10 bajtów</td><td>2</td><td>Ukończona</td>",
        "<td>czeka.pdf</td><td>nieznany</td><td>—</td><td>Oczekuje</td>",
        "<td>zly.pdf</td><td>5 bajtów</td><td>—</td><td>Błąd odczytu</td>",
        "https://x.example/&lt;/script&gt;&lt;b&gt;pogrubione&lt;/b&gt;", "https://y.example/\\u{200B}",
        "01 / Źródło linku: HTML", "Uwaga &amp; &lt;i&gt;notatka&lt;/i&gt;", "Wykryte adresy URL: 2.",
        "Nie wykonano analizy: Nie analizowano — plik oczekuje w kolejce.", "Błąd analizy: PDF: uszkodzony"}) {
    EXPECT_NE(dom.out.find(shown), std::string::npos) << shown << "\n" << dom.out;
  }
  // The page uses <b> for its own counters, so the search has to include the word from the hostile
  // address.
  EXPECT_EQ(dom.out.find("<b>pogrubione"), std::string::npos);
  EXPECT_EQ(dom.out.find("Refused to"), std::string::npos) << dom.out;
  const ToolRun shot = run_tool(dir, chromium + "--window-size=1280,1600 --screenshot=" +
                                         quoted(kArtifacts / "link-report-html.png") + " " + quoted(html));
  EXPECT_EQ(shot.exit_code, 0) << shot.out;
}

}  // namespace
}  // namespace kovra
