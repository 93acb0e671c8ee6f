/*
 * Works out the size a logo is scaled to and keeps decoded bitmaps, so that a repeated request for
 * the same bytes, height and variant shares one result.
 */
#include "gui/widgets/logo.hpp"

#include <algorithm>

namespace kovra::gui {

std::optional<LogoSize> logo_size_at_height(const LogoSize& image, std::int32_t height) {
  if (image.width <= 0 || image.height <= 0) return std::nullopt;
  const auto pixels = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height);
  if (pixels > kMaxLogoPixels) return std::nullopt;
  const std::int64_t target = std::max(height, 1);
  // Multiplied in 64 bits and divided last: 344 x 480 at height 18 gives 344 * 18 / 480 = 12 wide.
  const auto scaled = [&](std::int32_t side) {
    return static_cast<std::int32_t>(std::max<std::int64_t>(1, side * target / image.height));
  };
  return LogoSize{scaled(image.width), scaled(image.height)};
}

SharedLogo LogoCache::image(const LogoImage& image, std::int32_t height, bool dark) {
  const std::span<const std::uint8_t> chosen = dark ? image.dark : image.light;
  // The key holds the address of the bytes, not their content, so the artwork must stay in place
  // while the cache lives.
  const auto key = std::make_tuple(chosen.data(), height, dark);
  if (const auto found = entries_.find(key); found != entries_.end()) return found->second;
  std::optional<LogoBitmap> decoded = decoder_(chosen, std::max(height, 1));
  SharedLogo logo = decoded ? std::make_shared<const LogoBitmap>(std::move(*decoded)) : nullptr;
  entries_.emplace(key, logo);
  return logo;
}

SharedLogo logo_image(const LogoImage& image, std::int32_t height, bool dark) {
  thread_local LogoCache cache(decode_png_to_height);
  return cache.image(image, height, dark);
}

}  // namespace kovra::gui
