/*
 * Lays the report out on one PdfReport builder and then turns the builder into the file's bytes.
 * The input checks come first, then the fonts are parsed, and then three parts are drawn: the case
 * overview, the results per file and the optional correspondence. All of them draw through the
 * same builder, whose cursor and current page carry over from step to step, so the order of the
 * calls is the order on paper. Each step returns a Status, and the first error ends the layout and
 * reaches the caller in place of a partial document.
 */
#include "core/reports/link_report_pdf.hpp"

#include <array>
#include <utility>

#include "core/reports/link_pdf_sections.hpp"
#include "core/reports/pdf_document.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

constexpr float kTitleSize = 22;
constexpr float kTitleAfter = 9;
constexpr float kLeadSize = 10.5f;
constexpr float kBodySize = 9.5f;
// The room a block needs above kBottomLimit before it may start. With 70 left an address still
// starts on this page, with 69 it opens a new one, so a caption is not parted from its box. These
// values decide only where a block starts and say nothing about how tall it grows.
constexpr float kAddressRoom = 70;
constexpr float kCorrespondenceRoom = 120;

// Stops at the first failing step and hands its error on.
#define KOVRA_LAYOUT(step)                  \
  do {                                      \
    if (auto done = (step); !done) return done; \
  } while (false)

// 7 gives "07"; 100 stays "100".
std::string two_digits(std::size_t number) {
  std::string text(number < 10 ? 1 : 0, '0');
  return text += std::to_string(number);
}

Status part_title(PdfReport& pdf, std::string_view title, std::string_view lead, float lead_after) {
  KOVRA_LAYOUT(pdf_paragraph(pdf, title, kTitleSize, ReportFont::Bold, kTitleAfter));
  return pdf_paragraph(pdf, lead, kLeadSize, ReportFont::Regular, lead_after);
}

Status case_data(PdfReport& pdf, const CaseForm& form, std::string_view made_at) {
  KOVRA_LAYOUT(pdf_section_heading(pdf, "01  Dane sprawy"));
  KOVRA_LAYOUT(pdf_key_value_row(pdf, "Data sporządzenia", made_at));
  // Pointers into the form avoid copying the texts; the array lives only for this call, so the
  // form outlives it.
  const std::array<std::pair<std::string_view, const std::string*>, 6> fields = {{
      {"Nazwa / sygnatura", &form.title},
      {"Instytucja", &form.institution},
      {"Nadawca wiadomości", &form.sender},
      {"Adresat wiadomości", &form.addressee},
      {"Temat wiadomości", &form.subject},
      {"Data otrzymania", &form.received},
  }};
  for (const auto& [label, value] : fields) {
    // Blank fields leave no row, so an empty form prints just the date row above. KOVRA_LAYOUT
    // expands to a single do/while statement, which is why it can follow an if without braces.
    if (!value->empty()) KOVRA_LAYOUT(pdf_key_value_row(pdf, label, *value));
  }
  return {};
}

// Unlike results and correspondence, this part opens no page of its own: it draws where the
// builder stands when it is handed over, so it has to come first.
Status overview(PdfReport& pdf, const CaseForm& form, const std::vector<LinkRecord>& rows, std::string_view made_at) {
  KOVRA_LAYOUT(part_title(pdf, kLinkReportPdfTitle,
                          "Analiza dokumentów. Adresy przedstawiono jako tekst, bez aktywnych odnośników.", 10));
  KOVRA_LAYOUT(link_pdf_summary(pdf, rows));
  KOVRA_LAYOUT(case_data(pdf, form, made_at));
  KOVRA_LAYOUT(pdf_section_heading(pdf, "02  Zestawienie plików"));
  KOVRA_LAYOUT(link_pdf_file_table(pdf, rows));
  KOVRA_LAYOUT(pdf_section_heading(pdf, "03  Zakres i sposób odczytu"));
  return pdf_paragraph(pdf,
                       "Adresy odczytano lokalnie. Nie otwierano ich w przeglądarce ani nie sprawdzano witryn. Nie "
                       "analizowano obrazów, kodów QR ani tekstu wymagającego OCR. Brak linków i ukończony odczyt nie "
                       "stanowią potwierdzenia bezpieczeństwa dokumentu.",
                       kBodySize, ReportFont::Regular, 0);
}

std::string size_text(const LinkRecord& row) {
  // A known size of zero prints "0 bajtów"; only a missing value falls back to the unknown text.
  return row.bytes ? std::to_string(*row.bytes) + " bajtów" : std::string(unknown_text());
}

// An address block that would start in the last 70 pt goes to the next page whole.
Status link_block(PdfReport& pdf, const Link& link, std::size_t number) {
  if (pdf.cursor - kAddressRoom < kBottomLimit) KOVRA_LAYOUT(pdf_new_page(pdf));
  const std::string caption = std::string("Adres ") + two_digits(number) + " | " + sanitize_report_text(link.source);
  KOVRA_LAYOUT(pdf_paragraph(pdf, caption, kBodySize, ReportFont::Regular, 3));
  return pdf_boxed_text(pdf, sanitize_report_text(link.target), ReportFont::Mono, 9.2f);
}

Status analysed_result(PdfReport& pdf, const Report& report) {
  // The count comes from the same vector that the loop below walks, so the last "Adres" number
  // equals the stated total: three links give "Adres 01" to "Adres 03".
  const std::string state = std::string("Ukończono. Znalezione adresy: ") + std::to_string(report.links.size()) + ".";
  KOVRA_LAYOUT(pdf_key_value_row(pdf, "Stan analizy", state));
  if (report.links.empty()) KOVRA_LAYOUT(pdf_paragraph(pdf, "Nie znaleziono adresów URL.", 10, ReportFont::Regular, 6));
  for (std::size_t j = 0; j < report.links.size(); ++j) KOVRA_LAYOUT(link_block(pdf, report.links[j], j + 1));
  // Notes are printed even when no address was found, so a reader can see remarks about an
  // otherwise empty result.
  for (const std::string& note : report.notes) {
    KOVRA_LAYOUT(pdf_paragraph(pdf, sanitize_report_text(note), kBodySize, ReportFont::Regular, 5));
  }
  return {};
}

Status failed_result(PdfReport& pdf, const LinkRecord& row, const std::string& error) {
  // A file still waiting for its scan also carries an error text, set in pending_row, so both
  // cases arrive here and only this test tells them apart on paper.
  const std::string_view verdict = link_row_is_pending(row) ? "NIE ANALIZOWANO" : "BŁĄD ODCZYTU";
  KOVRA_LAYOUT(pdf_paragraph(pdf, verdict, kBodySize, ReportFont::Bold, 5));
  return pdf_boxed_text(pdf, sanitize_report_text(error), ReportFont::Regular, 10);
}

Status file_result(PdfReport& pdf, const LinkRecord& row, std::size_t number) {
  KOVRA_LAYOUT(pdf_section_heading(pdf, std::string("Plik ") + two_digits(number) + "  " + sanitize_report_text(row.name)));
  KOVRA_LAYOUT(pdf_key_value_row(pdf, "Rozmiar", size_text(row)));
  KOVRA_LAYOUT(pdf_key_value_row(pdf, "Data modyfikacji", row.modified));
  KOVRA_LAYOUT(pdf_key_value_row(pdf, "Data analizy", row.scanned));
  if (const auto* report = std::get_if<Report>(&row.result)) return analysed_result(pdf, *report);
  // The get_if above has ruled out a Report, so the error text is what remains. A third
  // alternative in the result type would make this std::get throw.
  return failed_result(pdf, row, std::get<std::string>(row.result));
}

Status results(PdfReport& pdf, const std::vector<LinkRecord>& rows) {
  // Opened even when there are no rows; the part then consists of its title and lead only.
  KOVRA_LAYOUT(pdf_new_page(pdf));
  KOVRA_LAYOUT(part_title(pdf, "Wyniki analizy",
                          "Osobne wyniki dla każdego dokumentu. Błędy odczytu i pliki oczekujące oznaczono wprost.", 8));
  for (std::size_t i = 0; i < rows.size(); ++i) KOVRA_LAYOUT(file_result(pdf, rows[i], i + 1));
  return {};
}

Status correspondence_block(PdfReport& pdf, std::string_view heading, std::string_view text, ReportFont font,
                            float size) {
  // The section numbers are fixed in the headings, so a skipped block leaves a gap: a form with
  // notes alone shows "06" without "04" or "05".
  if (text.empty()) return {};
  if (pdf.cursor - kCorrespondenceRoom < kBottomLimit) KOVRA_LAYOUT(pdf_new_page(pdf));
  KOVRA_LAYOUT(pdf_section_heading(pdf, heading));
  return pdf_boxed_text(pdf, text, font, size);
}

Status correspondence(PdfReport& pdf, const CaseForm& form) {
  // Tested before the page is opened; otherwise a form without these texts would end in a page
  // holding nothing but a title.
  if (form.notes.empty() && form.mail.empty() && form.source.empty()) return {};
  KOVRA_LAYOUT(pdf_new_page(pdf));
  KOVRA_LAYOUT(part_title(pdf, "Korespondencja i źródło",
                          "Materiał towarzyszący analizie, oddzielony od wyników odczytu dokumentów.", 8));
  KOVRA_LAYOUT(correspondence_block(pdf, "04  Treść wiadomości e-mail", form.mail, ReportFont::Regular, 10.5f));
  KOVRA_LAYOUT(correspondence_block(pdf, "05  Źródło wiadomości e-mail", form.source, ReportFont::Mono, 9));
  return correspondence_block(pdf, "06  Uwagi do sprawy", form.notes, ReportFont::Regular, 10);
}

#undef KOVRA_LAYOUT

// What the report refuses before any font is read.
Status check_inputs(const CaseForm& form, const std::vector<LinkRecord>& rows) {
  // Exactly 100 rows pass and 101 are refused.
  if (rows.size() > kLinkReportPdfMaxRows) return fail(CoreError::limit(std::string(kLinkReportPdfRowsError)));
  return check_report_field_limits(form);
}

}  // namespace

Status layout_link_report_pdf(PdfReport& pdf, const CaseForm& form, const std::vector<LinkRecord>& rows,
                              std::string_view made_at) {
  if (auto done = overview(pdf, form, rows, made_at); !done) return done;
  if (auto done = results(pdf, rows); !done) return done;
  return correspondence(pdf, form);
}

Result<std::string> compose_link_report_pdf_with(const CaseForm& form, const std::vector<LinkRecord>& rows,
                                                 const ReportFonts& fonts) {
  // Repeated here because callers with their own fonts enter at this function; on the path through
  // compose_link_report_pdf the check simply runs twice.
  if (auto checked = check_inputs(form, rows); !checked) return fail(checked.error());
  auto pdf = parse_report_fonts(fonts);
  if (!pdf) return fail(pdf.error());
  // Taken once and kept in a local string, since the layout receives only a view of it.
  const std::string made_at = local_stamp_text(local_time_now());
  if (auto laid = layout_link_report_pdf(*pdf, form, rows, made_at); !laid) return fail(laid.error());
  // The builder is given up here, but the fonts are still read, so the caller must keep them alive
  // until this returns.
  return render_pdf_document(std::move(*pdf), fonts, kLinkReportPdfTitle);
}

Result<std::string> compose_link_report_pdf(const CaseForm& form, const std::vector<LinkRecord>& rows) {
  // Checking before the fonts are loaded lets a refused form fail without that cost.
  if (auto checked = check_inputs(form, rows); !checked) return fail(checked.error());
  const auto fonts = load_report_fonts();
  if (!fonts) return fail(fonts.error());
  return compose_link_report_pdf_with(form, rows, *fonts);
}

}  // namespace kovra
