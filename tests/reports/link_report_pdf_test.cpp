// The link report PDF: the order of its parts and blocks, what each row shows, that every text
// from an analysed file is drawn with its hidden characters made visible, where the parts break
// the page, and what it refuses before laying anything out.
#include "core/reports/link_report_pdf.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/text.hpp"
#include "tests/support/link_rows.hpp"
#include "tests/support/report_fonts.hpp"

namespace kovra {
namespace {

using testing::analysed_row;
using testing::failed_row;
using testing::pending_row;
using Texts = std::vector<std::string>;

// Lays out whole reports from a case form and a list of rows, then reads the texts back page by
// page to check order, page breaks and escaping. The creation time is passed in as this constant,
// so the laid out texts do not depend on the clock. Refusals are tested through the composing
// functions, which return either the finished PDF or an error.
constexpr std::string_view kMadeAt = "2025-02-01 12:30:00 UTC+01:00";

// The values are positional: the notes come seventh, before the message and its source, although
// the report prints them last. Notes and message hold line breaks, and the source uses CR LF, to
// show that each line is drawn as a text of its own.
CaseForm full_form() {
  return {"Sprawa 12/2025", "Prokuratura Rejonowa", "Jan Nowak <jan@example.org>", "biuro@example.org",
          "Faktura za luty", "2025-02-01", "Notatka\nw dwóch liniach", "Treść wiadomości\nz linkiem",
          "Received: from mx\r\nSubject: Faktura"};
}

LinkRecord row_with_notes() {
  LinkRecord row = analysed_row("umowa.pdf", 2);
  // std::get needs a row whose result holds a report, which an analysed row does. On a failed or
  // waiting row it would throw.
  std::get<Report>(row.result).notes = {"PDF zawiera akcje aktywne lub odwołania do plików; nie zostały uruchomione."};
  return row;
}

// Control, zero-width and direction characters in everything a document can put in a row.
LinkRecord hostile_row() {
  Report report;
  report.links.push_back({"https://bank.example/\xE2\x80\xAE" "gpj.exe?a=\x1B[31m", "PDF /URI\xE2\x80\x8B"});
  // The address has no spaces over 4116 characters, so wrapping has to break it in the middle of a
  // word.
  report.links.push_back({std::string("https://example.org/") + std::string(4096, 'a'), "Tekst"});
  report.notes.push_back("uwaga\x07\xE2\x81\xA6ukryta");
  return {10'000, "faktura\xE2\x80\xAEgpj.exe\x01", "2025-01-31 10:00", "2025-02-01 12:00:00 UTC+01:00",
          std::move(report)};
}

// Works on decoded code points rather than bytes, because bytes from 0x80 to 0x9F also occur
// inside ordinary letters: `ł` is C5 82. Tab and line feed count as hidden too, so a drawn text
// may not contain them raw.
bool hides_nothing(std::string_view text) {
  for (const char32_t c : utf8_to_utf32_lossy(text)) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF) {
      return false;
    }
  }
  return true;
}

class LinkReportPdfTest : public ::testing::Test {
 protected:
  // The texts of each page, in drawing order.
  std::vector<Texts> pages(const CaseForm& form, const std::vector<LinkRecord>& rows) {
    PdfReport pdf = testing::new_report(fonts_);
    EXPECT_TRUE(layout_link_report_pdf(pdf, form, rows, kMadeAt));
    std::vector<Texts> out;
    // drawn_texts reads a whole report, so this copy is loaded with one page at a time to keep the
    // pages apart. The finished pages go through `pages`; the last, still open page goes through
    // `current` after the loop. The result therefore has at least one entry, even for a report
    // that never broke a page.
    PdfReport one = pdf;
    one.current.clear();
    for (const std::string& page : pdf.pages) {
      one.pages = {page};
      out.push_back(testing::drawn_texts(one));
    }
    one.pages.clear();
    one.current = pdf.current;
    out.push_back(testing::drawn_texts(one));
    return out;
  }
  static Texts joined(const std::vector<Texts>& pages) {
    Texts all;
    for (const Texts& page : pages) all.insert(all.end(), page.begin(), page.end());
    return all;
  }
  static bool has(const Texts& texts, std::string_view text) { return std::ranges::find(texts, text) != texts.end(); }
  // Each text in turn, every one after the one before.
  static void expect_in_order(const Texts& texts, const Texts& wanted) {
    // The search resumes one past each match, so a text wanted twice, such as `Rozmiar`, must be
    // drawn twice. Texts in between are ignored, which means that extra ones do not fail the
    // check. The ASSERT leaves this helper, not the test that called it.
    auto at = texts.begin();
    for (const std::string& text : wanted) {
      const auto found = std::find(at, texts.end(), text);
      ASSERT_NE(found, texts.end()) << "missing or out of order: " << text;
      at = found + 1;
    }
  }
  // Gives the first page holding the text, or the number of pages when none does, which is not a
  // valid index.
  static std::size_t page_of(const std::vector<Texts>& pages, std::string_view text) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (has(pages[i], text)) return i;
    }
    return pages.size();
  }

  // The folder must be declared before the fonts, since the fonts are loaded from it while the
  // fixture is being built.
  testing::ReportFontFolder folder_;
  ReportFonts fonts_ = folder_.load();
};

TEST_F(LinkReportPdfTest, PartsAndBlocksInTheirOrder) {
  // One row of each outcome: analysed, failed and waiting. The failed one must show its own error
  // text, the waiting one the shared kPendingError, and neither lists addresses.
  const auto laid = pages(full_form(), {row_with_notes(), failed_row("zly.pdf", "Uszkodzona tabela xref."),
                                        pending_row("czeka.pdf")});
  const Texts all = joined(laid);
  expect_in_order(all, {
      "Raport analizy linków", "PLIKI", "3", "Pliki oczekujące, jeszcze nieanalizowane: 1",
      "01  Dane sprawy", "Data sporządzenia", std::string(kMadeAt), "Nazwa / sygnatura", "Sprawa 12/2025",
      "Instytucja", "Prokuratura Rejonowa", "Nadawca wiadomości", "Jan Nowak <jan@example.org>",
      "Adresat wiadomości", "biuro@example.org", "Temat wiadomości", "Faktura za luty", "Data otrzymania",
      "2025-02-01", "02  Zestawienie plików", "PLIK", "umowa.pdf", "03  Zakres i sposób odczytu",
      "Wyniki analizy", "Plik 01  umowa.pdf", "Rozmiar", "1234 bajtów", "Data modyfikacji", "2025-01-31 10:00",
      "Data analizy", "2025-02-01 12:00:00 UTC+01:00", "Stan analizy", "Ukończono. Znalezione adresy: 2.",
      "Adres 01 | Tekst", "https://example.org/0", "Adres 02 | Tekst", "https://example.org/1",
      "Plik 02  zly.pdf", "BŁĄD ODCZYTU", "Uszkodzona tabela xref.",
      "Plik 03  czeka.pdf", "Rozmiar", "nieznany", "NIE ANALIZOWANO", std::string(kPendingError),
      "Korespondencja i źródło", "04  Treść wiadomości e-mail", "Treść wiadomości", "z linkiem",
      "05  Źródło wiadomości e-mail", "Received: from mx", "Subject: Faktura", "06  Uwagi do sprawy", "Notatka",
      "w dwóch liniach"});
  EXPECT_TRUE(std::ranges::any_of(all, [](const std::string& t) { return t.starts_with("PDF zawiera akcje aktywne"); }));
  // The results and the correspondence each begin a page.
  EXPECT_EQ(laid[page_of(laid, "Wyniki analizy")].front(), "Wyniki analizy");
  EXPECT_EQ(laid[page_of(laid, "Korespondencja i źródło")].front(), "Korespondencja i źródło");
}

TEST_F(LinkReportPdfTest, EmptyFieldsLeaveTheirRowsAndPartsOut) {
  // The form is empty, yet the date of preparation still appears, because it comes from the layout
  // call and not from the form.
  Texts all = joined(pages({}, {analysed_row("pusty.txt", 0)}));
  expect_in_order(all, {"01  Dane sprawy", "Data sporządzenia", std::string(kMadeAt), "02  Zestawienie plików"});
  for (const char* label : {"Nazwa / sygnatura", "Instytucja", "Temat wiadomości", "Korespondencja i źródło"}) {
    EXPECT_FALSE(has(all, label)) << label;
  }
  expect_in_order(all, {"Ukończono. Znalezione adresy: 0.", "Nie znaleziono adresów URL."});

  // Part numbers are fixed, not counted: with the message and its source left out, the notes still
  // appear as part 06.
  CaseForm notes_only;
  notes_only.notes = "Tylko uwagi.";
  all = joined(pages(notes_only, {}));
  expect_in_order(all, {"Korespondencja i źródło", "06  Uwagi do sprawy", "Tylko uwagi."});
  EXPECT_FALSE(has(all, "04  Treść wiadomości e-mail"));
  EXPECT_FALSE(has(all, "05  Źródło wiadomości e-mail"));
}

TEST_F(LinkReportPdfTest, TextsFromDocumentsShowTheirHiddenCharacters) {
  CaseForm form;
  // The literal is split because `f` is a hexadecimal digit and would extend the escape before it.
  // The same goes for the `d` in the error text of the failed row below.
  form.mail = "Zobacz\t\xE2\x80\xAE" "fdp.exe";
  const Texts all = joined(pages(form, {hostile_row(), failed_row("b\xE2\x80\x8F.pdf", "b\xC5\x82\xC4\x85" "d\x1B")}));
  for (const std::string& text : all) EXPECT_TRUE(hides_nothing(text)) << text;
  // The file name must be escaped in both places it is drawn, the table and the heading of its
  // results. Further down, `błąd` keeps its Polish letters while the control character after it
  // becomes an escape.
  expect_in_order(all, {"faktura\\u{202E}gpj.exe\\u{0001}", "Plik 01  faktura\\u{202E}gpj.exe\\u{0001}",
                        "Rozmiar", "10000 bajtów", "Adres 01 | PDF /URI\\u{200B}",
                        "https://bank.example/\\u{202E}gpj.exe?a=\\u{001B}[31m", "Adres 02 | Tekst"});
  EXPECT_TRUE(has(all, "uwaga\\u{0007}\\u{2066}ukryta"));
  EXPECT_TRUE(has(all, "Plik 02  b\\u{200F}.pdf"));
  EXPECT_TRUE(has(all, "błąd\\u{001B}"));
  EXPECT_TRUE(has(all, "Zobacz\\u{0009}\\u{202E}fdp.exe"));
  // The 4 KiB address is wrapped, not cut: its lines add up to the whole of it.
  std::string address;
  for (const std::string& text : all) {
    // Collects the first line of the address by its beginning and the others as lines made of
    // nothing but `a`. The test for emptiness is needed because find_first_not_of returns npos for
    // an empty text as well.
    if (text.starts_with("https://example.org/a") || (!text.empty() && text.find_first_not_of('a') == std::string::npos)) {
      address += text;
    }
  }
  EXPECT_EQ(address, std::string("https://example.org/") + std::string(4096, 'a'));
}

TEST_F(LinkReportPdfTest, HundredRowsNumberedAndAddressesNeverStrandedAtAPageEnd) {
  std::vector<LinkRecord> rows;
  // A hundred rows of 12 addresses make the 1200 expected in the summary. They also take the
  // numbering past two digits: index 6 is shown as 07, and index 99 as 100.
  for (std::size_t i = 0; i < kLinkReportPdfMaxRows; ++i) rows.push_back(analysed_row(std::string("plik") + std::to_string(i) + ".txt", 12));
  const auto laid = pages({}, rows);
  const Texts all = joined(laid);
  EXPECT_GT(laid.size(), 50u);
  expect_in_order(all, {"Plik 01  plik0.txt", "Plik 07  plik6.txt", "Plik 100  plik99.txt", "Adres 12 | Tekst"});
  EXPECT_TRUE(has(all, "PLIKI"));
  EXPECT_TRUE(has(all, "1200"));
  // An address caption is always followed on its page by its framed target.
  for (const Texts& page : laid) {
    // back() needs a page with at least one text, so an empty page has to stop the test here.
    ASSERT_FALSE(page.empty());
    EXPECT_FALSE(page.back().starts_with("Adres ")) << page.back();
  }
}

TEST_F(LinkReportPdfTest, RefusesBeforeLayingOut) {
  // One row over the limit is refused. At the end of the test one row is removed and the same list
  // is accepted, so the limit itself is allowed.
  std::vector<LinkRecord> rows(kLinkReportPdfMaxRows + 1, analysed_row("a.txt", 0));
  auto refused = compose_link_report_pdf_with({}, rows, fonts_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::Limit);
  EXPECT_EQ(refused.error().detail(), kLinkReportPdfRowsError);

  CaseForm form;
  // The subject is a one-line field, so a line break in it is invalid input; the notes may contain
  // one. It is cleared before the next case so that the refusal there can come from the notes
  // alone.
  form.subject = "linia\ndruga";
  refused = compose_link_report_pdf_with(form, {}, fonts_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidInput);
  form.subject.clear();
  // 65,537 bytes is one more than 64 KiB. Too long a field is reported as a limit, unlike the
  // malformed subject above.
  form.notes = std::string(65'537, 'n');
  refused = compose_link_report_pdf_with(form, {}, fonts_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::Limit);

  rows.pop_back();
  EXPECT_TRUE(compose_link_report_pdf_with({}, rows, fonts_));
}

TEST_F(LinkReportPdfTest, ReadsTheSystemFonts) {
  // The function called next takes no fonts, unlike the variant used in the other tests, so it has
  // to find them itself. The folder object is made first and lives until the end of the test.
  testing::ProgramFontFolder system_fonts;
  const auto pdf = compose_link_report_pdf(full_form(), {analysed_row("a.txt", 1)});
  ASSERT_TRUE(pdf) << pdf.error().message();
  EXPECT_TRUE(pdf->starts_with("%PDF-1.7"));
}

}  // namespace
}  // namespace kovra
