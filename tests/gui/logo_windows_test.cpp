// The built-in logo images decoded by the imaging component, as the window paints them.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include "gui/widgets/logo.hpp"

namespace kovra::gui {
namespace {

// The imaging component is reached through COM, which must be initialised on the thread that uses
// it. SetUp and TearDown wrap each test, and the locals of a test body are gone before
// CoUninitialize runs.
class LogoDecoding : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(LogoDecoding, BuiltInImagesDecodeAtTheAskedHeight) {
  struct Case {
    LogoImage image;
    std::int32_t height;
    LogoSize size;
  };
  const Case cases[] = {
      {product_mark_image(), 480, {344, 480}},
      {product_mark_image(), 18, {12, 18}},
      {maker_logo_image(), 26, {62, 26}},
      {maker_logo_image(), 0, {2, 1}},
  };
  for (const Case& c : cases) {
    // Both variants are held to one expected size, so the light and dark images must have the same
    // shape.
    for (const auto png : {c.image.light, c.image.dark}) {
      // The clamp is done here, so height 0 is decoded as 1.
      const auto bitmap = decode_png_to_height(png, std::max(c.height, 1));
      ASSERT_TRUE(bitmap.has_value()) << c.height;
      EXPECT_EQ((LogoSize{bitmap->width, bitmap->height}), c.size);
      // Rows are packed without padding: 12 x 18 needs 12 * 18 * 4 = 864 bytes. Stopping on a
      // wrong size also keeps i + 3 within the buffer below.
      ASSERT_EQ(bitmap->pixels.size(), static_cast<std::size_t>(c.size.width * c.size.height * 4));
      // Premultiplied: no colour channel exceeds its alpha (AlphaBlend needs it).
      for (std::size_t i = 0; i < bitmap->pixels.size(); i += 4) {
        for (std::size_t channel = 0; channel < 3; ++channel) {
          ASSERT_LE(bitmap->pixels[i + channel], bitmap->pixels[i + 3]) << i;
        }
      }
    }
  }
}

TEST_F(LogoDecoding, FullSizeMarkIsTransparentOutsideItsCardAndOpaqueInside) {
  const auto light = decode_png_to_height(product_mark_image().light, 480);
  ASSERT_TRUE(light.has_value());
  // Alpha is the fourth byte of a pixel: the centre (172, 240) is at (240 * 344 + 172) * 4 + 3 =
  // 330931.
  const auto alpha = [&](std::size_t x, std::size_t y) { return light->pixels[(y * 344 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(172, 240), 255);
}

TEST_F(LogoDecoding, BytesThatAreNoPngGiveNothing) {
  // It begins like a PNG and then breaks off, so looking at the first four bytes alone would not
  // be enough to refuse it.
  const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 0, 0, 0, 0};
  EXPECT_FALSE(decode_png_to_height(junk, 18).has_value());
  EXPECT_FALSE(decode_png_to_height({}, 18).has_value());
}

}  // namespace
}  // namespace kovra::gui
