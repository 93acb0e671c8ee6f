#include "core/reports/link_report_pdf.hpp"

namespace kovra {

Result<std::string> compose_link_report_pdf(const CaseForm&, const std::vector<LinkRecord>&) {
  return std::unexpected(CoreError::unsupported("raport PDF analizy linków"));
}

}  // namespace kovra
