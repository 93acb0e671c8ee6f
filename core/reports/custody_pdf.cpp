/*
 * Appends the report to a PdfReport builder in page order, turns the filled builder into bytes and
 * writes those next to the HTML page. The three layout helpers share one builder, so the order of
 * their calls is the order on paper, and the first append that fails ends the layout. Title,
 * verdict, rows and closing note come from the functions the HTML page shares, so wording is
 * changed there and not here.
 */
#include "core/reports/custody_pdf.hpp"

#include "core/base/bytes.hpp"
#include "core/base/i18n.hpp"
#include "core/reports/custody_html.hpp"
#include "core/reports/pdf_document.hpp"
#include "core/system/atomic_file.hpp"

namespace kovra {

namespace {

constexpr float kFileLineSize = 10;
constexpr float kDigestSize = 8.5f;

std::string section(std::string_view number, std::string_view title) { return std::string(number) + "  " + std::string(title); }

// Row number 3 with path a.txt, 120 bytes and modified 0 reads "3. a.txt  (120 B, Zmodyfikowano -,
// ...)" before translation. The state text is escaped as well as the path, because it can end in
// the row's note.
std::string file_line(const CustodyFileRow& row, std::size_t number) {
  return std::to_string(number) + ". " + escape_hidden_chars(row.path) + "  (" + std::to_string(row.size) + " B, " +
         std::string(tr("Zmodyfikowano")) + " " + custody_modified_text(row.modified) + ", " +
         escape_hidden_chars(custody_state_text(row)) + ")";
}

Status heading_and_rows(PdfReport& pdf, const CustodyReport& report) {
  if (auto done = pdf_paragraph(pdf, custody_report_title(report), 22, ReportFont::Bold, 9); !done) return done;
  if (auto done = pdf_paragraph(pdf, custody_report_summary(report), 11, ReportFont::Bold, 8); !done) return done;
  if (auto done = pdf_section_heading(pdf, section("01", tr("Dane ogólne"))); !done) return done;
  for (const auto& [label, value] : custody_general_rows(report)) {
    // Labels are the program's own translations; the values can carry text from the report, so
    // hidden characters are made visible in them here.
    if (auto done = pdf_key_value_row(pdf, label, escape_hidden_chars(value)); !done) return done;
  }
  if (auto done = pdf_section_heading(pdf, section("02", tr("Suma SHA-256 całego archiwum"))); !done) return done;
  return pdf_boxed_text(pdf, report.archive_sha256, ReportFont::Mono, 10);
}

Status file_rows(PdfReport& pdf, const CustodyReport& report) {
  // The heading is printed for an empty list too, as "Pliki (0)", so section 03 is present in each
  // finished layout.
  const std::string heading = tr_format("Pliki ({0})", {std::to_string(report.files.size())});
  if (auto done = pdf_section_heading(pdf, section("03", heading)); !done) return done;
  for (std::size_t i = 0; i < report.files.size(); ++i) {
    const CustodyFileRow& row = report.files[i];
    if (auto done = pdf_paragraph(pdf, file_line(row, i + 1), kFileLineSize, ReportFont::Regular, 1); !done) return done;
    if (auto done = pdf_paragraph(pdf, row.sha256, kDigestSize, ReportFont::Mono, 5); !done) return done;
  }
  return {};
}

// Section 04 exists only when something was skipped. The closing note follows in both cases and
// has to stay last.
Status skipped_and_note(PdfReport& pdf, const CustodyReport& report) {
  if (!report.skipped.empty()) {
    const std::string heading = tr_format("Pominięte przy pakowaniu ({0})", {std::to_string(report.skipped.size())});
    if (auto done = pdf_section_heading(pdf, section("04", heading)); !done) return done;
    for (const std::string& entry : report.skipped) {
      if (auto done = pdf_paragraph(pdf, escape_hidden_chars(entry), 10, ReportFont::Regular, 2); !done) return done;
    }
  }
  return pdf_paragraph(pdf, custody_hash_note(), 9, ReportFont::Regular, 4);
}

}  // namespace

// A failure leaves the earlier pieces in the builder, so a caller should drop it, as
// render_custody_pdf does.
Status layout_custody_pdf(PdfReport& pdf, const CustodyReport& report) {
  if (auto done = heading_and_rows(pdf, report); !done) return done;
  if (auto done = file_rows(pdf, report); !done) return done;
  return skipped_and_note(pdf, report);
}

Result<std::string> render_custody_pdf(const CustodyReport& report, const ReportFonts& fonts) {
  auto pdf = parse_report_fonts(fonts);
  if (!pdf) return fail(pdf.error());
  if (auto laid = layout_custody_pdf(*pdf, report); !laid) return fail(laid.error());
  // The fonts are needed twice: parsed into the builder for layout, and again here to make the
  // file. The builder is moved away and must not be used afterwards.
  return render_pdf_document(std::move(*pdf), fonts, custody_report_title(report));
}

Result<CustodyReportFiles> write_custody_report(const std::filesystem::path& report_path, const CustodyReport& report) {
  const auto fonts = load_report_fonts();
  if (!fonts) return fail(fonts.error());
  return write_custody_report_with(report_path, report, *fonts);
}

Result<CustodyReportFiles> write_custody_report_with(const std::filesystem::path& report_path,
                                                     const CustodyReport& report, const ReportFonts& fonts) {
  CustodyReportFiles files = custody_report_stem(report_path);
  // Rendering comes before both writes because it can still fail on the page limit; the HTML text
  // has no failure to report.
  const auto pdf = render_custody_pdf(report, fonts);
  if (!pdf) return fail(pdf.error());
  const std::string html = render_custody_html(report);
  if (auto written = write_file_atomic(files.html, bytes_of(html)); !written) return fail(written.error());
  if (auto written = write_file_atomic(files.pdf, bytes_of(*pdf)); !written) return fail(written.error());
  return files;
}

}  // namespace kovra
