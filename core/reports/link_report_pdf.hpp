// The PDF version of a saved link-analysis report: the case data typed into the report page,
// the session's summary and file table, one block of results per file and the correspondence
// material, laid out with the page builder. The local report server calls it per request.
//
//   auto pdf = compose_link_report_pdf(form, rows);
#pragma once

#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/reports/link_session.hpp"

namespace kovra {

// The PDF file's bytes, or the error that stopped it (fonts, page limit, field limits).
Result<std::string> compose_link_report_pdf(const CaseForm& form, const std::vector<LinkRecord>& rows);

}  // namespace kovra
