/*
 * Loads the PDF engine on Windows, and separately tells whether its file is there without loading
 * it. load_pdf_engine pairs names with slots by position, so a change to the order of
 * kPdfiumEntryPoints must be made in its bind calls too. The presence check looks only at the
 * directory entry, so loading can still fail after it has said yes.
 */
#include "core/services/pdf_engine.hpp"

#include <windows.h>

#include "core/base/error.hpp"
#include "core/services/pdf_preview_page.hpp"

namespace kovra {

namespace {

// The reparse tag of a file that carries one, from its directory entry.
DWORD reparse_tag(const std::filesystem::path& path) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FindClose(search);
  // This field holds the tag only for an entry marked as a reparse point, which the caller tests
  // first.
  return found.dwReserved0;
}

// With these flags the current directory and PATH are not searched. The load directory flag needs
// a full path to the library.
constexpr DWORD kEngineSearch = LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR;

template <class Function>
bool bind(HMODULE engine, std::string_view name, Function& slot) {
  // GetProcAddress wants a terminated string, which a string_view does not promise, hence the
  // copy.
  const FARPROC found = GetProcAddress(engine, std::string(name).c_str());
  slot = reinterpret_cast<Function>(reinterpret_cast<void*>(found));
  return found != nullptr;
}

}  // namespace

std::expected<PdfiumApi, std::string> load_pdf_engine(const std::filesystem::path& folder) {
  const auto path = folder / kPdfEngineFileName;
  const HMODULE engine = LoadLibraryExW(path.c_str(), nullptr, kEngineSearch);
  if (engine == nullptr) return std::unexpected("pdfium.dll: " + last_system_error().message());
  PdfiumApi api;
  const auto& names = kPdfiumEntryPoints;
  const bool bound[] = {bind(engine, names[0], api.init_library),       bind(engine, names[1], api.load_mem_document),
                        bind(engine, names[2], api.get_last_error),     bind(engine, names[3], api.get_page_count),
                        bind(engine, names[4], api.load_page),          bind(engine, names[5], api.get_page_width),
                        bind(engine, names[6], api.get_page_height),    bind(engine, names[7], api.bitmap_create),
                        bind(engine, names[8], api.bitmap_fill_rect),   bind(engine, names[9], api.render_page_bitmap),
                        bind(engine, names[10], api.bitmap_buffer),     bind(engine, names[11], api.bitmap_stride),
                        bind(engine, names[12], api.bitmap_destroy),    bind(engine, names[13], api.close_page),
                        bind(engine, names[14], api.close_document)};
  // All slots are bound before the first result is looked at, so the error names the earliest
  // missing entry in table order.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!bound[i]) return std::unexpected(missing_pdfium_entry(names[i]));
  }
  return api;
}

bool pdf_engine_present_in(const std::filesystem::path& folder) {
  const auto path = folder / kPdfEngineFileName;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  // Other reparse points, such as deduplicated files, still count as the engine.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(reparse_tag(path))) return false;
  return true;
}

}  // namespace kovra
