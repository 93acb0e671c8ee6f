// The preview worker's arithmetic around the PDF engine: the height of a page image from the
// page's size in points, and the engine's bitmap rows (blue, green, red, unused) turned into the
// RGB rows that go into the page's PNG. Kept apart from the engine so they are tested natively.
//
//   const auto height = preview_page_height(PagePoints{w, h}, request.width);
//   auto rgb = engine_rows_to_rgb(buffer, stride, width, height);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

// Height over width of a page that failed to load (a portrait A4 sheet).
inline constexpr float kFailedPageRatio = 1.4142857f;

struct PagePoints {
  float width = 0;
  float height = 0;
};

// ratio × width rounded half away from zero and clamped to 1..kPreviewMaxPageHeight, in single
// precision; the ratio is max(height, 1) / max(width, 1), or kFailedPageRatio without a page.
std::uint32_t preview_page_height(std::optional<PagePoints> page, std::uint32_t width);

// width × height × 3 bytes of red, green, blue from rows `stride` bytes apart, each starting with
// width pixels of blue, green, red and an ignored byte; the buffer holds height rows.
std::vector<std::uint8_t> engine_rows_to_rgb(std::span<const std::uint8_t> buffer, std::size_t stride,
                                             std::uint32_t width, std::uint32_t height);

// "pdfium.dll: brak " + the entry point's name.
std::string missing_pdfium_entry(std::string_view name);

}  // namespace kovra
