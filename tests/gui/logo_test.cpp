/*
 * Checks the arithmetic that fits a logo to a height and the cache that keeps decoded bitmaps. The
 * cache gets its decoder as a callable, so a fake one can log every request and need no real
 * image. Comparing that log with the lookups shows which results came from memory and which were
 * decoded.
 */
#include "gui/widgets/logo.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kovra::gui {
namespace {

TEST(Logo, SizeAtHeightKeepsTheShapeAndNeverVanishes) {
  struct Case {
    LogoSize image;
    std::int32_t height;
    std::optional<LogoSize> scaled;
  };
  // A height below 1 is raised to 1 and so is the width: 344 * 1 / 480 = 0 becomes 1. The pixel
  // limit is on the source image, not on the scaled size.
  const Case cases[] = {
      {{344, 480}, 18, LogoSize{12, 18}},    // 344 * 18 / 480 = 12.9, rounded down
      {{306, 128}, 26, LogoSize{62, 26}},    // 306 * 26 / 128 = 62.2
      {{344, 480}, 480, LogoSize{344, 480}},  // its own height: unscaled
      {{344, 480}, 0, LogoSize{1, 1}},       // asked for nothing: one pixel high
      {{10, 1000}, 5, LogoSize{1, 5}},       // a sliver stays one pixel wide
      {{0, 480}, 18, std::nullopt},
      {{8000, 7500}, 18, LogoSize{19, 18}},  // 60,000,000 pixels: still taken
      {{8000, 7501}, 18, std::nullopt},      // one row more: refused
  };
  for (const Case& c : cases) {
    EXPECT_EQ(logo_size_at_height(c.image, c.height), c.scaled) << c.image.width << "x" << c.image.height;
  }
}

// A decoder that records what it was asked and makes a bitmap of the asked height, or fails.
struct CountingDecoder {
  // The address of the PNG bytes tells the variants apart; their content is not recorded.
  std::vector<std::pair<const std::uint8_t*, std::int32_t>> calls;
  bool fails = false;
  // The callable holds this object's address, so the decoder must be declared before the cache
  // that uses it.
  LogoDecoder decoder() {
    return [this](std::span<const std::uint8_t> png, std::int32_t height) -> std::optional<LogoBitmap> {
      calls.emplace_back(png.data(), height);
      if (fails) return std::nullopt;
      return LogoBitmap{height, height, std::vector<std::uint8_t>(static_cast<std::size_t>(height * height * 4))};
    };
  }
};

TEST(Logo, CacheDecodesEachVariantAndHeightOnce) {
  const std::uint8_t light[] = {1, 2, 3};
  const std::uint8_t dark[] = {4, 5, 6};
  const LogoImage image{light, dark};
  CountingDecoder counting;
  LogoCache cache(counting.decoder());
  const SharedLogo first = cache.image(image, 18, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cache.image(image, 18, false), first) << "the same bitmap, not another decoding";
  const SharedLogo darker = cache.image(image, 18, true);
  EXPECT_NE(darker, first);
  EXPECT_EQ(cache.image(image, 18, true), darker);
  // The height is clamped before the decoder is called, so the log holds {light, 1} and not
  // {light, 0}.
  EXPECT_EQ(cache.image(image, 0, false)->height, 1);
  cache.image(image, 26, false);
  // Six lookups leave four calls, in the order of the first requests; the two repeats add nothing.
  const std::vector<std::pair<const std::uint8_t*, std::int32_t>> expected = {
      {light, 18}, {dark, 18}, {light, 1}, {light, 26}};
  EXPECT_EQ(counting.calls, expected);
}

TEST(Logo, FailedDecodingIsRememberedAndNotRetried) {
  const std::uint8_t broken[] = {0};
  CountingDecoder counting;
  counting.fails = true;
  LogoCache cache(counting.decoder());
  // The failure itself is stored: the second lookup returns null without another call.
  EXPECT_EQ(cache.image({broken, broken}, 18, false), nullptr);
  EXPECT_EQ(cache.image({broken, broken}, 18, false), nullptr);
  EXPECT_EQ(counting.calls.size(), 1U);
}

}  // namespace
}  // namespace kovra::gui
