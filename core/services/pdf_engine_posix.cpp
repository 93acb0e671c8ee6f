#include <sys/stat.h>

#include "core/services/pdf_engine.hpp"

namespace kovra {

bool pdf_engine_present_in(const std::filesystem::path& folder) {
  struct stat status {};
  const auto path = folder / kPdfEngineFileName;
  if (::lstat(path.c_str(), &status) != 0) return false;
  return !S_ISDIR(status.st_mode) && !S_ISLNK(status.st_mode);
}

}  // namespace kovra
