#include <windows.h>

#include "core/services/pdf_engine.hpp"

namespace kovra {

namespace {

// The reparse tag of a file that carries one, from its directory entry.
DWORD reparse_tag(const std::filesystem::path& path) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FindClose(search);
  return found.dwReserved0;
}

}  // namespace

bool pdf_engine_present_in(const std::filesystem::path& folder) {
  const auto path = folder / kPdfEngineFileName;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(reparse_tag(path))) return false;
  return true;
}

}  // namespace kovra
