#include "core/services/pdf_engine.hpp"

#include <sys/stat.h>

#include <system_error>

namespace kovra {

bool pdf_engine_present_in(const std::filesystem::path& folder) {
  struct stat status {};
  const auto path = folder / kPdfEngineFileName;
  if (::lstat(path.c_str(), &status) != 0) return false;
  return !S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode);
}

// The engine is a Windows library: this build has none to load.
std::expected<PdfiumApi, std::string> load_pdf_engine(const std::filesystem::path&) {
  return std::unexpected("pdfium.dll: " + std::make_error_code(std::errc::not_supported).message());
}

}  // namespace kovra
