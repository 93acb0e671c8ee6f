/*
 * Turns scroll state, shapes and pointer positions into new offsets and yes-or-no answers,
 * touching no window itself. A new offset is clamped to 0..maximum, so a caller may apply it
 * unchecked. Edges are half-open: left and top belong to an area, right and bottom do not.
 */
#include "gui/shell/scrolling.hpp"

#include <algorithm>
#include <array>

#include "gui/widgets/scale.hpp"

namespace kovra::gui {

namespace {

// Folds A-Z only and compares other bytes as they are; texts of different length are never equal.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::int32_t offset_showing(const ScrollView& view, std::int32_t top, std::int32_t height) {
  if (view.maximum <= 0) return view.offset;
  std::int32_t wanted = view.offset;
  if (top - view.offset < view.viewport_top) {
    wanted = top - view.viewport_top;
  } else if (top + height - view.offset > view.viewport_bottom) {
    // With a viewport of 100..500 and offset 0, a control at 600 of height 40 gives 640 - 500 =
    // 140, which puts it at 460..500.
    wanted = top + height - view.viewport_bottom;
  }
  return std::clamp(wanted, 0, view.maximum);
}

bool wheel_scrolls(Screen screen, const Rect& track, std::int32_t x, std::int32_t y, std::uint32_t dpi) {
  if (screen != Screen::Home) return true;
  return x >= track.left && x < track.right && y >= track.top - dpi_scale(48, dpi) && y < track.bottom;
}

std::int32_t page_step(std::int32_t viewport_height, std::uint32_t dpi) {
  return std::max(viewport_height * 4 / 5, dpi_scale(40, dpi));
}

TrackHit track_hit(const ScrollBarShapes& bar, std::int32_t x, std::int32_t y, std::uint32_t dpi) {
  const std::int32_t margin = dpi_scale(6, dpi);
  const bool across = x >= bar.track.left - margin && x < bar.track.right + margin;
  if (!across || y < bar.track.top || y >= bar.track.bottom) return TrackHit::Outside;
  // Outside is ruled out by now, so y lies on the track and two comparisons with the thumb split
  // it into three parts.
  if (y < bar.thumb.top) return TrackHit::PageUp;
  return y < bar.thumb.bottom ? TrackHit::Thumb : TrackHit::PageDown;
}

std::int32_t offset_for_thumb(const ScrollBarShapes& bar, std::int32_t grab_offset, std::int32_t moved,
                              std::int32_t maximum) {
  const std::int64_t travel = bar.track.height() - bar.thumb.height();
  if (travel <= 0 || maximum <= 0) return std::clamp(grab_offset, 0, std::max(maximum, 0));
  // Multiplied in 64 bits before dividing, to keep precision and avoid overflow: track 400, thumb
  // 100 and maximum 900 leave a travel of 300, so 10 pixels shift the offset by 30.
  const std::int64_t shift = static_cast<std::int64_t>(moved) * maximum / travel;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(grab_offset + shift, 0, maximum));
}

bool keeps_paging_keys(std::string_view class_name, bool multiline) {
  constexpr std::string_view kOwnPrefix = "Kovra";
  // The prefix must match in exact case; only what remains is compared ignoring case.
  if (class_name.starts_with(kOwnPrefix)) class_name.remove_prefix(kOwnPrefix.size());
  if (same_ignoring_case(class_name, "Edit")) return multiline;
  constexpr std::array<std::string_view, 3> kOwnPaging = {"ComboBox", "SysListView32", "msctls_trackbar32"};
  return std::ranges::any_of(kOwnPaging, [&](std::string_view name) { return same_ignoring_case(class_name, name); });
}

}  // namespace kovra::gui
