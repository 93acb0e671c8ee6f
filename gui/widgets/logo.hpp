// The product mark: a K on a rounded square, the shapes of the program icon
// (scripts/make-icon.py), drawn at any height in the palette's accent colours so that it follows
// the light, dark and high-contrast themes. Pure: the window code blends the pixels it returns.
//
//   const LogoBitmap& mark = product_mark(dpi_scale(18, dpi), palette[kSlotAccent], palette[kSlotOnAccent]);
//   draw_logo(dc, mark, x, y);
#pragma once

#include <cstdint>
#include <vector>

namespace kovra::gui {

// 32-bit pixels in top-down rows, blue, green, red, alpha, premultiplied by alpha as AlphaBlend
// takes them.
struct LogoBitmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// The mark at the given height (at least 1 pixel; it is square). Colours are COLORREF words.
LogoBitmap render_product_mark(std::int32_t height, std::uint32_t square_colour, std::uint32_t letter_colour);

// The same, made once per height and colour pair for the life of the UI thread: every paint
// draws the mark up to twice and a theme change only adds entries.
const LogoBitmap& product_mark(std::int32_t height, std::uint32_t square_colour, std::uint32_t letter_colour);

}  // namespace kovra::gui
