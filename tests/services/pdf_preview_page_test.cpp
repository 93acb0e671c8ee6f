/*
 * Checks the preview height worked out from a page's size in points and a pixel width, and the
 * repacking of engine rows into RGB.
 */
#include "core/services/pdf_preview_page.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kovra {
namespace {

TEST(PdfPreviewPageTest, HeightFollowsThePageShape) {
  struct Case {
    const char* name;
    std::optional<PagePoints> page;
    std::uint32_t width, height;
  };
  // A4 portrait gives 842 × 1100 / 595 = 1556.6, rounded to 1557. Results stay within 1 and 3600,
  // so 5,500,000 becomes 3600 and 0.002 becomes 1. A failed page gets a fixed shape, an empty one
  // a square.
  const std::vector<Case> cases{
      {"A4 portrait", PagePoints{595, 842}, 1100, 1557},
      {"A4 landscape", PagePoints{842, 595}, 1100, 777},
      {"failed page", std::nullopt, 1100, 1556},
      {"0 x 0 points", PagePoints{0, 0}, 1100, 1100},
      {"1 x 5000 points", PagePoints{1, 5000}, 1100, 3600},
      {"very wide", PagePoints{100000, 1}, 200, 1},
      {"not a number", PagePoints{1, std::numeric_limits<float>::quiet_NaN()}, 200, 1},
      {"infinite", PagePoints{1, std::numeric_limits<float>::infinity()}, 200, 3600},
  };
  for (const auto& c : cases) EXPECT_EQ(preview_page_height(c.page, c.width), c.height) << c.name;
}

TEST(PdfPreviewPageTest, EngineRowsBecomeRgbWithoutTheirPadding) {
  // Two rows of two pixels, a stride of 12 (4 bytes of padding each).
  const std::vector<std::uint8_t> buffer{1, 2, 3, 0, 4, 5, 6, 0, 99, 99, 99, 99,
                                         7, 8, 9, 0, 10, 11, 12, 0, 99, 99, 99, 99};
  // The engine stores blue first, so 1, 2, 3, 0 becomes 3, 2, 1, and the 99s are skipped.
  EXPECT_EQ(engine_rows_to_rgb(buffer, 12, 2, 2),
            (std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
  EXPECT_EQ(missing_pdfium_entry("FPDF_GetPageHeightF"), "pdfium.dll: brak FPDF_GetPageHeightF");
}

}  // namespace
}  // namespace kovra
