// The PDF half of a chain-of-custody report, and the one operation that writes both halves:
// the same content as the HTML page, in the same order, laid out with the page builder.
//
//   auto files = write_custody_report(custody_report_path(archive, kind), report);
#pragma once

#include <filesystem>
#include <string>

#include "core/base/error.hpp"
#include "core/reports/custody.hpp"
#include "core/reports/page_builder.hpp"
#include "core/reports/report_fonts.hpp"

namespace kovra {

// Fills the builder; the only failure is the page limit.
Status layout_custody_pdf(PdfReport& pdf, const CustodyReport& report);

// The PDF file's bytes, titled with the report's title.
Result<std::string> render_custody_pdf(const CustodyReport& report, const ReportFonts& fonts);

// Writes "<stem>.html" and "<stem>.pdf" for the chosen name (custody_report_stem), each through
// write_file_atomic, HTML first; returns both paths. The fonts are loaded and the PDF is made
// before anything is written, so a missing font or the page limit writes nothing; a failed
// write leaves no half-written file (a PDF failure leaves the new HTML file).
Result<CustodyReportFiles> write_custody_report(const std::filesystem::path& report_path, const CustodyReport& report);
// The same with fonts the caller loaded.
Result<CustodyReportFiles> write_custody_report_with(const std::filesystem::path& report_path,
                                                     const CustodyReport& report, const ReportFonts& fonts);

}  // namespace kovra
