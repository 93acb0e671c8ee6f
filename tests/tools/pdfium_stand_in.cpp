// A stand-in for the PDF engine in the Windows tests of the preview worker: it exports the
// fifteen entry points the worker binds, and behaves as the "document" tells it, so the worker's
// protocol, limits and failures are tested for real without a PDF engine. The document is text:
//   pages=N          N pages of 595 x 842 points (A4), page k drawn in the colour (k, 2k, 3k)
//   password=P       the document opens only with password P (error 4 otherwise)
//   broken           the document is refused with error 3
//   hang             the load never returns
//   crash            the load writes through a null pointer
// Built a second time with KOVRA_STAND_IN_WITHOUT_PAGE_HEIGHT, it lacks FPDF_GetPageHeightF.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Document {
  int pages = 1;
};

struct Bitmap {
  int width;
  int height;
  std::vector<std::uint8_t> bytes;
};

unsigned long last_error = 0;

std::string field(const std::string& text, const std::string& name) {
  const auto at = text.find(name + "=");
  if (at == std::string::npos) return {};
  const auto start = at + name.size() + 1;
  return text.substr(start, text.find_first_of(" \r\n", start) - start);
}

void paint(Bitmap& bitmap, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  for (std::size_t i = 0; i < bitmap.bytes.size(); i += 4) {
    bitmap.bytes[i] = b;
    bitmap.bytes[i + 1] = g;
    bitmap.bytes[i + 2] = r;
  }
}

}  // namespace

#define KOVRA_EXPORT extern "C" __declspec(dllexport)

KOVRA_EXPORT void FPDF_InitLibrary() {}

KOVRA_EXPORT void* FPDF_LoadMemDocument(const void* data, int size, const char* password) {
  const std::string text(static_cast<const char*>(data), static_cast<std::size_t>(size));
  if (text.find("hang") != std::string::npos) Sleep(INFINITE);
  if (text.find("crash") != std::string::npos) *static_cast<volatile int*>(nullptr) = 1;
  if (text.find("broken") != std::string::npos) {
    last_error = 3;
    return nullptr;
  }
  if (field(text, "password") != password) {
    last_error = 4;
    return nullptr;
  }
  const std::string pages = field(text, "pages");
  return new Document{pages.empty() ? 1 : std::atoi(pages.c_str())};
}

KOVRA_EXPORT unsigned long FPDF_GetLastError() { return last_error; }
KOVRA_EXPORT int FPDF_GetPageCount(void* document) { return static_cast<Document*>(document)->pages; }
KOVRA_EXPORT void* FPDF_LoadPage(void*, int index) { return new int(index); }
KOVRA_EXPORT float FPDF_GetPageWidthF(void*) { return 595.0f; }
#ifndef KOVRA_STAND_IN_WITHOUT_PAGE_HEIGHT
KOVRA_EXPORT float FPDF_GetPageHeightF(void*) { return 842.0f; }
#endif

KOVRA_EXPORT void* FPDFBitmap_Create(int width, int height, int) {
  return new Bitmap{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height))};
}

KOVRA_EXPORT int FPDFBitmap_FillRect(void* bitmap, int, int, int, int, unsigned long) {
  paint(*static_cast<Bitmap*>(bitmap), 255, 255, 255);
  return 1;
}

KOVRA_EXPORT void FPDF_RenderPageBitmap(void* bitmap, void* page, int, int, int, int, int, int) {
  const auto k = static_cast<std::uint8_t>(*static_cast<int*>(page));
  paint(*static_cast<Bitmap*>(bitmap), static_cast<std::uint8_t>(3 * k), static_cast<std::uint8_t>(2 * k), k);
}

KOVRA_EXPORT void* FPDFBitmap_GetBuffer(void* bitmap) { return static_cast<Bitmap*>(bitmap)->bytes.data(); }
KOVRA_EXPORT int FPDFBitmap_GetStride(void* bitmap) { return static_cast<Bitmap*>(bitmap)->width * 4; }
KOVRA_EXPORT void FPDFBitmap_Destroy(void* bitmap) { delete static_cast<Bitmap*>(bitmap); }
KOVRA_EXPORT void FPDF_ClosePage(void* page) { delete static_cast<int*>(page); }
KOVRA_EXPORT void FPDF_CloseDocument(void* document) { delete static_cast<Document*>(document); }
