// The walk over a PDF's objects for links and actions on arbitrary bytes: whatever the reader
// loads is walked object by object, and the report must stay within its limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/pdf/pdf_reader.hpp"
#include "core/reports/links.hpp"
#include "core/reports/pdf_links.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto file = kovra::PdfFile::open(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!file) return 0;
  kovra::Report report;
  for (const auto& [reference, object] : file->objects()) kovra::inspect_pdf_object(report, *file, object, 0);
  (void)kovra::count_unread_pdf_objects(*file);
  if (report.links.size() > kovra::kReportMaxLinks || report.weight > kovra::kReportMaxWeight) std::abort();
  return 0;
}
