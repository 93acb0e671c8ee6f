// The saved HTML report of a link-analysis session: one self-contained page that lists every
// file with its addresses, takes case data and pasted e-mail text, prints itself, saves a
// filled-in copy and posts the case data to the program's local report server for the PDF.
// The page loads nothing from outside and may send its form only to that loopback endpoint;
// the records travel as JSON inside the script, escaped so that no text can end the script,
// and the page sets every text as text content, never as markup.
//
//   auto page = render_link_report_html(rows, "http://127.0.0.1:50123/" + token_hex);
//   if (page) write_file_atomic(target, *page);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/reports/link_session.hpp"

namespace kovra {

inline constexpr std::string_view kLinkReportEndpointPrefix = "http://127.0.0.1:";
inline constexpr std::string_view kLinkReportFileName = "Kovra-raport-linkow.html";

// The page for the rows (in session order) posting to the endpoint; InvalidInput "Niepoprawny
// lokalny adres raportu." for an endpoint that is not a loopback address of the expected form.
Result<std::string> render_link_report_html(const std::vector<LinkRecord>& rows, std::string_view endpoint);

// The rows' JSON array made safe inside a script element: & < > U+2028 U+2029 as \u escapes.
std::string link_records_script_json(const std::vector<LinkRecord>& rows);

}  // namespace kovra
