// The text, HTML and Internet-shortcut link scanners on arbitrary bytes (documents come from
// outside the program): every candidate reading is scanned by each scanner, and the report
// must stay within its limits whatever the input holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/reports/document_text.hpp"
#include "core/reports/link_html.hpp"
#include "core/reports/link_scan.hpp"
#include "core/reports/link_shortcut.hpp"
#include "core/reports/links.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kovra::Report report;
  for (const std::string& text : kovra::decode_text_bytes(bytes)) {
    kovra::scan_text_for_links(report, text, kovra::kLinkSourceText, kovra::kAllLinkPrefixes);
    kovra::scan_html_for_links(report, text);
    kovra::scan_url_shortcut(report, text);
  }
  if (report.links.size() > kovra::kReportMaxLinks || report.weight > kovra::kReportMaxWeight) std::abort();
  std::string json;
  kovra::write_report_json(report, json);
  return 0;
}
