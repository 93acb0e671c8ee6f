// The PDF preview worker's one request: read it, ask the PDF engine for the batch of pages, and
// build the one reply (or none, with the exit code that says why). The engine is reached only
// through PdfiumApi, its entry points bound by name, so the platform loader and a test engine
// serve it alike.
//
//   auto engine = load_pdf_engine(exe_dir());             // platform loader (pdf_engine.hpp)
//   if (!engine) reply = preview_error_reply(engine.error());
//   else { harden...; auto served = serve_preview_request(*engine, stdin_reader); }
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/io.hpp"

namespace kovra {

// The engine's entry points, in the order they are bound; the first missing one is reported.
struct PdfiumApi {
  void (*init_library)() = nullptr;
  void* (*load_mem_document)(const void* data, int size, const char* password) = nullptr;
  unsigned long (*get_last_error)() = nullptr;
  int (*get_page_count)(void* document) = nullptr;
  void* (*load_page)(void* document, int index) = nullptr;
  float (*get_page_width)(void* page) = nullptr;
  float (*get_page_height)(void* page) = nullptr;
  void* (*bitmap_create)(int width, int height, int alpha) = nullptr;
  int (*bitmap_fill_rect)(void* bitmap, int left, int top, int width, int height, unsigned long colour) = nullptr;
  void (*render_page_bitmap)(void* bitmap, void* page, int x, int y, int width, int height, int rotation,
                             int flags) = nullptr;
  void* (*bitmap_buffer)(void* bitmap) = nullptr;
  int (*bitmap_stride)(void* bitmap) = nullptr;
  void (*bitmap_destroy)(void* bitmap) = nullptr;
  void (*close_page)(void* page) = nullptr;
  void (*close_document)(void* document) = nullptr;
};

inline constexpr std::array<std::string_view, 15> kPdfiumEntryPoints{
    "FPDF_InitLibrary",     "FPDF_LoadMemDocument", "FPDF_GetLastError",     "FPDF_GetPageCount",
    "FPDF_LoadPage",        "FPDF_GetPageWidthF",   "FPDF_GetPageHeightF",   "FPDFBitmap_Create",
    "FPDFBitmap_FillRect",  "FPDF_RenderPageBitmap", "FPDFBitmap_GetBuffer", "FPDFBitmap_GetStride",
    "FPDFBitmap_Destroy",   "FPDF_ClosePage",       "FPDF_CloseDocument"};

// The engine's error code for a password problem.
inline constexpr unsigned long kPdfiumPasswordError = 4;

// What the worker ends with: its exit code and the reply to write (empty for codes 2 and 70).
struct PreviewWorkerOutcome {
  int exit_code = 0;
  std::vector<std::byte> reply;
};

PreviewWorkerOutcome serve_preview_request(const PdfiumApi& api, ByteReader& input);

}  // namespace kovra
