// The PDF version of a saved link-analysis report: the case data typed into the report page,
// the session's summary and file table, one block of results per file and the correspondence
// material, laid out with the page builder. The local report server calls it per request.
//
// Every text that came from an analysed file (names, addresses, where they were found, notes,
// error texts) is drawn through sanitize_report_text, so control, zero-width and direction
// characters show as \u{XXXX} and can never reorder or hide what the reader sees. The case data
// is the user's own and is drawn as typed (the page builder still shows hidden characters).
//
//   auto pdf = compose_link_report_pdf(form, rows);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/reports/link_session.hpp"
#include "core/reports/page_builder.hpp"
#include "core/reports/report_fonts.hpp"

namespace kovra {

inline constexpr std::size_t kLinkReportPdfMaxRows = 100;
inline constexpr std::string_view kLinkReportPdfTitle = "Raport analizy linków";
inline constexpr std::string_view kLinkReportPdfRowsError = "Raport: maksymalnie 100 plików.";

// The PDF file's bytes, or the error that stopped it: more than 100 rows (Limit), a case form
// over its limits (check_report_field_limits), missing or broken fonts, the page limit.
Result<std::string> compose_link_report_pdf(const CaseForm& form, const std::vector<LinkRecord>& rows);
// The same with fonts the caller loaded.
Result<std::string> compose_link_report_pdf_with(const CaseForm& form, const std::vector<LinkRecord>& rows,
                                                 const ReportFonts& fonts);

// Fills the builder; `made_at` is the "Data sporządzenia" value (local time, space, offset).
// The only failure is the page limit.
Status layout_link_report_pdf(PdfReport& pdf, const CaseForm& form, const std::vector<LinkRecord>& rows,
                              std::string_view made_at);

}  // namespace kovra
