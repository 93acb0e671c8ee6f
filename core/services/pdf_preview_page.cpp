/*
 * Computes page image heights and repacks bitmap rows with plain arithmetic, calling no engine
 * function.
 */
#include "core/services/pdf_preview_page.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/services/pdf_preview_protocol.hpp"

namespace kovra {

std::uint32_t preview_page_height(std::optional<PagePoints> page, std::uint32_t width) {
  // A page of 595 × 842 points at width 1000 has the ratio 1.4151 and so the height 1415, before
  // the upper limit is applied.
  const float ratio = page ? std::max(page->height, 1.0f) / std::max(page->width, 1.0f) : kFailedPageRatio;
  const float height = std::round(ratio * static_cast<float>(width));
  if (!(height >= 1.0f)) return 1;  // also NaN
  // Compared as a float before the cast, because converting a value outside the integer's range is
  // undefined; infinity also ends here.
  if (height >= static_cast<float>(kPreviewMaxPageHeight)) return kPreviewMaxPageHeight;
  return static_cast<std::uint32_t>(height);
}

std::vector<std::uint8_t> engine_rows_to_rgb(std::span<const std::uint8_t> buffer, std::size_t stride,
                                             std::uint32_t width, std::uint32_t height) {
  const std::size_t row_bytes = std::size_t{width} * 4;
  // The last row may lack its padding: width 3, stride 16 and height 2 need 16 + 12 = 28 bytes,
  // not 32.
  assert(stride >= row_bytes && (height == 0 || buffer.size() >= stride * (height - 1) + row_bytes));
  std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
  std::uint8_t* out = rgb.data();
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = buffer.data() + y * stride;
    for (std::size_t x = 0; x < row_bytes; x += 4, out += 3) {
      out[0] = row[x + 2];
      out[1] = row[x + 1];
      out[2] = row[x];
    }
  }
  return rgb;
}

std::string missing_pdfium_entry(std::string_view name) { return "pdfium.dll: brak " + std::string(name); }

}  // namespace kovra
