#include "gui/widgets/logo.hpp"

#include <gtest/gtest.h>

namespace kovra::gui {
namespace {

constexpr std::uint32_t kBlue = 0x9B6521;   // COLORREF of #21659B
constexpr std::uint32_t kWhite = 0xFFFFFF;

struct Pixel {
  int blue, green, red, alpha;
};

Pixel at(const LogoBitmap& bitmap, std::size_t x, std::size_t y) {
  const std::uint8_t* p = &bitmap.pixels[(y * static_cast<std::size_t>(bitmap.width) + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(ProductMark, SquareWithTheLetterInItsColours) {
  const LogoBitmap mark = render_product_mark(64, kBlue, kWhite);
  ASSERT_EQ(mark.width, 64);
  ASSERT_EQ(mark.height, 64);
  ASSERT_EQ(mark.pixels.size(), 64u * 64 * 4);
  // The rounded corner is transparent; inside the square, left of the letter, the square's
  // colour; the middle of the stem is the letter's colour, all opaque.
  EXPECT_EQ(at(mark, 0, 0).alpha, 0);
  const Pixel square = at(mark, 8, 32);
  EXPECT_EQ(square.alpha, 255);
  EXPECT_EQ(square.red, 0x21);
  EXPECT_EQ(square.blue, 0x9B);
  const Pixel stem = at(mark, 22, 32);
  EXPECT_EQ(stem.alpha, 255);
  EXPECT_EQ(stem.red, 255);
  // Premultiplied: no channel exceeds its alpha anywhere (AlphaBlend needs it).
  for (std::size_t i = 0; i < mark.pixels.size(); i += 4) {
    for (std::size_t c = 0; c < 3; ++c) ASSERT_LE(mark.pixels[i + c], mark.pixels[i + 3]) << i;
  }
}

TEST(ProductMark, TinyHeightsAndTheCache) {
  const LogoBitmap dot = render_product_mark(0, kBlue, kWhite);
  EXPECT_EQ(dot.width, 1);
  EXPECT_EQ(dot.height, 1);
  // The same height and colours come from the cache; other colours make another bitmap.
  const LogoBitmap& first = product_mark(18, kBlue, kWhite);
  EXPECT_EQ(&product_mark(18, kBlue, kWhite), &first);
  EXPECT_NE(&product_mark(18, kWhite, kBlue), &first);
  EXPECT_EQ(first.pixels, render_product_mark(18, kBlue, kWhite).pixels);
}

}  // namespace
}  // namespace kovra::gui
