// The window's brand artwork: the product mark (header band and footer) and the maker's logo
// (the footer's second link), built in as PNG images in a light and a dark variant
// (assets/logo-*.png, drawn by scripts/make-logos.py). logo_image decodes a variant at the
// height the painting asks for, once per image, height and variant, and keeps the result for
// the life of the UI thread; the window code blends the pixels.
//
//   if (const SharedLogo mark = logo_image(product_mark_image(), dpi_scale(18, dpi), is_dark(palette)))
//     draw_logo(dc, *mark, x, y);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

namespace kovra::gui {

// 32-bit pixels in top-down rows, blue, green, red, alpha, premultiplied by alpha as AlphaBlend
// takes them.
struct LogoBitmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> pixels;
};
using SharedLogo = std::shared_ptr<const LogoBitmap>;

struct LogoSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const LogoSize&, const LogoSize&) = default;
};

// An image is refused above this many pixels before anything is allocated for it.
inline constexpr std::uint64_t kMaxLogoPixels = 60'000'000;

// The size an image of `image` pixels is scaled to for `height` (at least 1): both sides by the
// same factor, rounded down, never below 1. None for an empty or too large image.
std::optional<LogoSize> logo_size_at_height(const LogoSize& image, std::int32_t height);

// The PNG bytes of one piece of artwork in its two variants.
struct LogoImage {
  std::span<const std::uint8_t> light;
  std::span<const std::uint8_t> dark;
};
LogoImage product_mark_image();  // 344 x 480
LogoImage maker_logo_image();    // 306 x 128

// PNG bytes to a bitmap of the given height (scaled by logo_size_at_height); none when the
// bytes cannot be decoded. The platform's imaging component; natively nothing decodes.
std::optional<LogoBitmap> decode_png_to_height(std::span<const std::uint8_t> png, std::int32_t height);
using LogoDecoder = std::function<std::optional<LogoBitmap>(std::span<const std::uint8_t>, std::int32_t)>;

// Decoded variants by (image bytes, height, dark flag). A failed decoding is kept as well, so
// that it is not tried again at every paint; entries are never removed.
class LogoCache {
 public:
  explicit LogoCache(LogoDecoder decoder) : decoder_(std::move(decoder)) {}
  SharedLogo image(const LogoImage& image, std::int32_t height, bool dark);

 private:
  LogoDecoder decoder_;
  std::map<std::tuple<const std::uint8_t*, std::int32_t, bool>, SharedLogo> entries_;
};

// The UI thread's cache over decode_png_to_height.
SharedLogo logo_image(const LogoImage& image, std::int32_t height, bool dark);

}  // namespace kovra::gui
