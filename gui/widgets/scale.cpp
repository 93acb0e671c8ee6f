/*
 * Turns lengths written at 96 dpi into pixels and keeps the window within its monitor.
 * effective_dpi picks a dpi at which the reference window fits, theme_dpi multiplies it by the
 * text size, and the result is the layout dpi that dpi_scale, minimum_window_size and fit_window
 * take. The functions are pure integer arithmetic, with 64-bit intermediates where a product could
 * outgrow 32 bits.
 */
#include "gui/widgets/scale.hpp"

#include <algorithm>
#include <cassert>
#include <limits>

#include "core/base/i18n.hpp"

namespace kovra::gui {

namespace {

constexpr std::int32_t kUnlimited = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMinimumWidth = 820;
constexpr std::int32_t kMinimumHeight = 840;

// Keeps a frame larger than its room from giving a zero divisor or a negative number that wraps
// when made unsigned.
std::uint64_t at_least_one(std::int64_t value) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(value, 1));
}

// Index of the first step not below percent; anything above 130 gets the last one.
std::size_t text_size_range(std::uint32_t percent) {
  if (percent <= 100) return 0;
  if (percent <= 115) return 1;
  if (percent <= 130) return 2;
  return 3;
}

}  // namespace

std::int32_t dpi_scale(std::int32_t value, std::uint32_t dpi) {
  const std::int64_t scaled = (static_cast<std::int64_t>(value) * dpi + 48) / 96;
  assert(scaled <= std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(scaled);
}

FrameSize minimum_window_size(std::uint32_t layout_dpi, const std::optional<Rect>& work_area) {
  FrameSize size{dpi_scale(kMinimumWidth, layout_dpi), dpi_scale(kMinimumHeight, layout_dpi)};
  if (work_area) {
    size.width = std::min(size.width, work_area->right - work_area->left);
    size.height = std::min(size.height, work_area->bottom - work_area->top);
  }
  return size;
}

std::uint32_t normalized_text_size(std::uint32_t percent) {
  return std::ranges::find(kTextSizes, percent) == std::end(kTextSizes) ? 100 : percent;
}

// The division truncates: 96 dpi at 115% is 110.4, so 110.
std::uint32_t theme_dpi(std::uint32_t effective_dpi, std::uint32_t text_size) {
  return effective_dpi * normalized_text_size(text_size) / 100;
}

// On a step, up and down move to the neighbour and stop at the ends: 115 up is 130, 150 up stays
// 150. Between steps, range already names the step above.
std::uint32_t step_text_size(std::uint32_t percent, bool up) {
  const std::size_t range = text_size_range(percent);
  const std::size_t last = std::size(kTextSizes) - 1;
  if (percent == kTextSizes[range]) {
    if (up) return kTextSizes[std::min(range + 1, last)];
    return kTextSizes[range == 0 ? 0 : range - 1];
  }
  if (up) return kTextSizes[range];
  return kTextSizes[range == 0 ? 0 : range - 1];
}

std::string text_size_label(std::uint32_t percent) {
  return std::string(tr("Tekst")) + " " + std::to_string(percent) + "%";
}

// Frames are subtracted because they do not follow the layout dpi. With a 1920 x 1040 work area,
// frame 20 x 60 and frame96 16 x 40, the width allows 1900 * 96 / 1024 = 178 and the height 980 *
// 96 / 940 = 100, so a 144 dpi monitor is laid out at 100.
std::uint32_t effective_dpi(const MonitorFit& fit) {
  const std::uint32_t dpi = std::max(fit.window_dpi, kBaseDpi);
  const std::int64_t room_w = fit.work_area ? fit.work_area->width() : kUnlimited;
  const std::int64_t room_h = fit.work_area ? fit.work_area->height() : kUnlimited;
  const std::uint64_t aw = at_least_one(room_w - fit.frame.width);
  const std::uint64_t ah = at_least_one(room_h - fit.frame.height);
  const std::uint64_t rw = at_least_one(kReferenceWidth - fit.frame96.width);
  const std::uint64_t rh = at_least_one(kReferenceHeight - fit.frame96.height);
  const std::uint64_t fitting = std::min(aw * kBaseDpi / rw, ah * kBaseDpi / rh);
  // The minimum is taken before narrowing, so the cast sees nothing larger than dpi.
  const auto result = static_cast<std::uint32_t>(std::min<std::uint64_t>(dpi, fitting));
  return result < kMinimumDpi + 1 ? kMinimumDpi : result;
}

std::optional<Rect> fit_window(const MonitorFit& fit, std::uint32_t layout_dpi, const Rect& window) {
  const std::int64_t room_w = fit.work_area ? fit.work_area->width() : kUnlimited;
  const std::int64_t room_h = fit.work_area ? fit.work_area->height() : kUnlimited;
  const std::int64_t target_w =
      fit.frame.width + std::int64_t{kReferenceWidth - fit.frame96.width} * layout_dpi / kBaseDpi;
  const std::int64_t target_h =
      fit.frame.height + std::int64_t{kReferenceHeight - fit.frame96.height} * layout_dpi / kBaseDpi;
  // The room is applied last, so it wins over both the present size and the target.
  const std::int64_t new_w = std::min(room_w, std::max<std::int64_t>(window.width(), target_w));
  const std::int64_t new_h = std::min(room_h, std::max<std::int64_t>(window.height(), target_h));
  if (new_w == window.width() && new_h == window.height()) return std::nullopt;
  std::int64_t x = window.left;
  std::int64_t y = window.top;
  if (fit.work_area) {
    const Rect& work = *fit.work_area;
    // The size already fits the room, so both edges can hold: in a work area from 0 to 1920, a
    // window 1040 wide at x = 1000 moves to 880.
    x = std::max<std::int64_t>(work.left, std::min<std::int64_t>(work.right - new_w, x));
    y = std::max<std::int64_t>(work.top, std::min<std::int64_t>(work.bottom - new_h, y));
  }
  return Rect{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
              static_cast<std::int32_t>(x + new_w), static_cast<std::int32_t>(y + new_h)};
}

}  // namespace kovra::gui
