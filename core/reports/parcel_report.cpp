/*
 * Lays out the sender's PDF report and writes it to a new file. The layout functions append to one
 * PdfReport whose cursor moves down the page, so the order of the calls is the order on paper, and
 * the first failure is passed straight up. The document is rendered whole in memory before the
 * file is opened, so a failed layout leaves no file behind.
 */
#include "core/reports/parcel_report.hpp"

#include "core/base/bytes.hpp"
#include "core/base/i18n.hpp"
#include "core/reports/pdf_document.hpp"
#include "core/system/file.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

constexpr std::string_view kParcelTitle = "Raport przesyłki";

// Only the label is translated here. Values such as a computer or user name must appear as they
// are, so a caller with a translatable value passes it through tr itself.
Status translated_row(PdfReport& pdf, std::string_view label, std::string_view value) {
  return pdf_key_value_row(pdf, tr(label), value);
}

Status title_and_parcel(PdfReport& pdf, const ParcelReportData& data) {
  if (auto done = pdf_paragraph(pdf, tr(kParcelTitle), 22, ReportFont::Bold, 9); !done) return done;
  if (auto done = pdf_paragraph(pdf, data.parcel_name, 12, ReportFont::Bold, 8); !done) return done;
  if (auto done = pdf_section_heading(pdf, "01  Dane przesyłki"); !done) return done;
  if (auto done = translated_row(pdf, "Data utworzenia", data.created); !done) return done;
  // Count and size share one row, for instance "12 / " followed by the formatted size.
  const std::string files = std::to_string(data.file_count) + " / " + format_size(data.total_bytes);
  if (auto done = translated_row(pdf, "Pliki / rozmiar", files); !done) return done;
  return translated_row(pdf, "Pliki przesyłki", data.archive_files);
}

Status protection_and_machine(PdfReport& pdf, const ParcelReportData& data) {
  if (auto done = pdf_section_heading(pdf, "02  Ustawienia ochrony"); !done) return done;
  if (auto done = translated_row(pdf, "Hasło", tr(data.password ? "Tak" : "Nie")); !done) return done;
  if (auto done = translated_row(pdf, "Szyfrowanie", data.encryption); !done) return done;
  if (auto done = pdf_section_heading(pdf, "03  Identyfikacja środowiska"); !done) return done;
  if (auto done = translated_row(pdf, "Nazwa komputera", data.computer); !done) return done;
  if (auto done = translated_row(pdf, "Użytkownik systemu", data.user); !done) return done;
  return translated_row(pdf, "Lokalny adres IP", data.local_addresses);
}

Status write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  // create_new refuses a path that already exists, so an earlier report is never overwritten.
  auto file = open_file(path, FileOpen::create_new);
  if (!file) return fail(file.error());
  if (auto written = file->write(bytes_of(bytes)); !written) return fail(CoreError::io(written.error(), path));
  // Success is reported only after the data has been handed on to the disk, not while it may still
  // sit in a system cache.
  if (auto synced = file->sync(); !synced) return fail(CoreError::io(synced.error()));
  return {};
}

}  // namespace

Status layout_parcel_pdf(PdfReport& pdf, const ParcelReportData& data) {
  if (auto done = title_and_parcel(pdf, data); !done) return done;
  if (auto done = protection_and_machine(pdf, data); !done) return done;
  if (auto done = pdf_section_heading(pdf, "04  Suma przesyłki - SHA-256"); !done) return done;
  return pdf_boxed_text(pdf, data.sha256, ReportFont::Mono, 10);
}

Status write_parcel_report_pdf(const std::filesystem::path& path, const ParcelReportData& data,
                               const ReportFonts& fonts) {
  // The parsed faces borrow from fonts, so fonts must outlive the report; they are needed again
  // for rendering.
  auto pdf = parse_report_fonts(fonts);
  if (!pdf) return fail(pdf.error());
  if (auto laid = layout_parcel_pdf(*pdf, data); !laid) return fail(laid.error());
  // Rendering consumes the report, which must not be used after this line.
  const auto bytes = render_pdf_document(std::move(*pdf), fonts, kParcelTitle);
  if (!bytes) return fail(bytes.error());
  return write_new_file(path, *bytes);
}

}  // namespace kovra
