/*
 * Pins down the arithmetic that turns a DPI, a text size and a monitor's work area into pixel
 * sizes. The tests feed fixed numbers and compare exact results, so a change in rounding or in the
 * order of a division shows up. monitor builds a MonitorFit with its work area at the origin for
 * the tests of the effective DPI and the window fit.
 */
#include "gui/widgets/scale.hpp"

#include <gtest/gtest.h>

#include "core/base/i18n.hpp"

namespace kovra::gui {
namespace {

TEST(DpiScale, RoundsToTheNearestPixel) {
  struct Case {
    std::int32_t value;
    std::uint32_t dpi;
    std::int32_t expected;
  };
  // One row does not divide evenly: 1 at 120 dpi is 1.25 and gives 1.
  for (const Case& c : {Case{24, 96, 24}, Case{24, 120, 30}, Case{10, 144, 15}, Case{24, 84, 21},
                        Case{34, 144, 51}, Case{1, 120, 1}, Case{0, 300, 0}}) {
    EXPECT_EQ(dpi_scale(c.value, c.dpi), c.expected) << c.value << " at " << c.dpi;
  }
}

TEST(TextSize, StepsAndOffStepValues) {
  struct Case {
    std::uint32_t from;
    bool up;
    std::uint32_t expected;
  };
  // The steps are 100, 115, 130 and 150. A value between two steps goes to the next one in the
  // asked direction; 200 going down gives 130, just as 150 does.
  for (const Case& c : {Case{100, true, 115}, Case{115, true, 130}, Case{130, true, 150},
                        Case{150, true, 150}, Case{150, false, 130}, Case{100, false, 100},
                        Case{120, true, 130}, Case{120, false, 115}, Case{90, false, 100},
                        Case{90, true, 100}, Case{200, true, 150}, Case{200, false, 130}}) {
    EXPECT_EQ(step_text_size(c.from, c.up), c.expected) << c.from << (c.up ? " up" : " down");
  }
}

TEST(TextSize, ThemeDpiIgnoresValuesThatAreNoStep) {
  // 96 x 115 / 100 = 110.4 gives 110, and 144 x 130 / 100 = 187.2 gives 187.
  EXPECT_EQ(theme_dpi(96, 100), 96u);
  EXPECT_EQ(theme_dpi(96, 115), 110u);
  EXPECT_EQ(theme_dpi(96, 150), 144u);
  EXPECT_EQ(theme_dpi(144, 130), 187u);
  EXPECT_EQ(theme_dpi(96, 120), 96u);
}

TEST(TextSize, LabelInPolish) {
  set_language(Language::Polish);
  EXPECT_EQ(text_size_label(115), "Tekst 115%");
}

MonitorFit monitor(std::uint32_t dpi, std::int32_t work_w, std::int32_t work_h) {
  MonitorFit fit;
  fit.window_dpi = dpi;
  fit.work_area = Rect{0, 0, work_w, work_h};
  fit.frame = {16 * static_cast<std::int32_t>(dpi) / 96, 59 * static_cast<std::int32_t>(dpi) / 96};
  fit.frame96 = {16, 59};
  return fit;
}

TEST(EffectiveDpi, LowersTheScaleUntilTheReferenceWindowFits) {
  EXPECT_EQ(effective_dpi(monitor(96, 1920, 1040)), 96u);
  EXPECT_EQ(effective_dpi(monitor(144, 2880, 1560)), 144u);
  EXPECT_EQ(effective_dpi(monitor(72, 1920, 1040)), 96u);  // below 96 counts as 96
  // 900 high: (900 - 59) x 96 / (980 - 59) = 87.
  EXPECT_EQ(effective_dpi(monitor(96, 1920, 900)), 87u);
  // (600 - 59) x 96 / 921 would be 56, so the lower bound of 84 decides.
  EXPECT_EQ(effective_dpi(monitor(96, 1920, 600)), 84u);
  MonitorFit unknown = monitor(120, 0, 0);
  unknown.work_area.reset();
  EXPECT_EQ(effective_dpi(unknown), 120u);
}

TEST(FitWindow, GrowsOnlyAndStaysInsideTheWorkArea) {
  const MonitorFit fit = monitor(96, 1920, 1040);
  // Already large enough: nothing changes.
  EXPECT_FALSE(fit_window(fit, 96, Rect{0, 0, 1100, 1000}));
  // Growing near the right edge pulls the window back inside.
  const auto grown = fit_window(fit, 110, Rect{1500, 100, 2540, 1080});
  ASSERT_TRUE(grown);
  // 1024 x 110 / 96 = 1173, and the frame's 16 makes 1189; with the right edge at 1920 the window
  // starts at 731.
  EXPECT_EQ(grown->width(), 16 + (1040 - 16) * 110 / 96);
  EXPECT_EQ(grown->height(), 1040);  // limited to the work area
  EXPECT_EQ(grown->right, 1920);
  EXPECT_EQ(grown->top, 0);
}

TEST(MinimumWindowSize, ScalesWithTheLayoutDpiButNeverExceedsTheWorkArea) {
  struct Case {
    std::uint32_t dpi;
    std::optional<Rect> work_area;
    std::int32_t width;
    std::int32_t height;
  };
  const Case cases[] = {
      {96, Rect{0, 0, 1920, 1040}, 820, 840},
      {144, Rect{0, 0, 2880, 1560}, 1230, 1260},
      {96, Rect{100, 0, 900, 700}, 800, 700},   // a small monitor: its work area is the limit
      {120, std::nullopt, 1025, 1050},          // the monitor could not be read: no limit
  };
  for (const Case& c : cases) {
    const FrameSize size = minimum_window_size(c.dpi, c.work_area);
    EXPECT_EQ(size.width, c.width) << c.dpi;
    EXPECT_EQ(size.height, c.height) << c.dpi;
  }
}

}  // namespace
}  // namespace kovra::gui
