// The two sections of the link-analysis PDF that summarise the whole session: a framed block of
// four large counters and a table with one row per file, waiting files included. The report's
// own layout (link_report_pdf.hpp) places them; every text here stays Polish in every language,
// like the rest of the report.
//
//   if (auto done = link_pdf_summary(pdf, rows); !done) return done;
//   if (auto done = pdf_section_heading(pdf, "02  Zestawienie plików"); !done) return done;
//   if (auto done = link_pdf_file_table(pdf, rows); !done) return done;
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/reports/link_session.hpp"
#include "core/reports/page_builder.hpp"

namespace kovra {

// The word for a value the report does not know (an absent size).
inline constexpr std::string_view kUnknownValueText = "nieznany";
std::string_view unknown_text();

// What the summary block counts over the rows. A waiting file is neither completed nor an error.
struct LinkPdfCounters {
  std::size_t files = 0;
  std::size_t completed = 0;    // analysed: the result is a Report
  std::uint64_t addresses = 0;  // links over the completed rows
  std::size_t pending = 0;      // still waiting in the queue
  std::size_t errors = 0;       // failed analyses
};

bool link_row_is_pending(const LinkRecord& row);
LinkPdfCounters count_link_pdf_rows(const std::vector<LinkRecord>& rows);

// Both pass on only the page limit of the page builder.
Status link_pdf_summary(PdfReport& report, const std::vector<LinkRecord>& rows);
Status link_pdf_file_table(PdfReport& report, const std::vector<LinkRecord>& rows);

}  // namespace kovra
