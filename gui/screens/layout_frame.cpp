/*
 * Works out one frame in a single pass: shared measures from the client size, then the viewport,
 * then the controls that count as content, whose lowest bottom edge gives the scroll range. Moves
 * and clip rows are produced only when that range is above zero; otherwise controls stay where the
 * screen layout put them. Nothing is kept between calls, so input rectangles must be unscrolled
 * each time, or the offset would be applied twice.
 */
#include "gui/screens/layout_frame.hpp"

#include <algorithm>

#include "gui/base/control_ids.hpp"
#include "gui/widgets/scale.hpp"

namespace kovra::gui {

namespace {

// The closed height of the profile chooser counts, not its drop-down.
Rect content_rect(const FrameControl& control, std::uint32_t dpi) {
  Rect rect = control.rect;
  // At 96 dpi a rectangle from 200 to 500 counts as 200 to 234; counting the full drop-down could
  // lengthen the scroll range by 266 pixels. The min leaves a shorter rectangle as it is.
  if (control.id == ctl::pack::profile) rect.bottom = std::min(rect.top + dpi_scale(34, dpi), rect.bottom);
  return rect;
}

bool is_content(Screen screen, const FrameControl& control, const FrameMeasures& m, std::uint32_t dpi) {
  const Rect rect = content_rect(control, dpi);
  return control.visible && rect.top < rect.bottom && rect.top >= m.content_top &&
         !is_action_row_control(screen, control.id) && !is_footer_control(control.id);
}

// A footer row stands s(10) clear below the card, whose border would otherwise run along the
// row's top edge.
std::int32_t viewport_bottom(const FrameInput& input, const FrameMeasures& m) {
  std::int32_t h = m.action_row - dpi_scale(16, input.dpi);
  for (const FrameControl& control : input.controls) {
    if (control.visible && is_footer_control(control.id)) h = std::min(h, control.rect.top - dpi_scale(10, input.dpi));
  }
  // Without a footer row this is s(24) above the action row. In a very low window the result stops
  // at content_top, so the viewport becomes empty but never inverted.
  return std::max(h - dpi_scale(8, input.dpi), m.content_top);
}

Rect shifted(Rect rect, std::int32_t by) {
  rect.top -= by;
  rect.bottom -= by;
  return rect;
}

void shift_painted(FrameResult& result, std::int32_t offset) {
  for (Rect& card : result.pack_cards) {
    if (!card.empty()) card = shifted(card, offset);
  }
  for (std::size_t i = 0; i < kPaintedItemCount; ++i) {
    Rect& item = result.painted[i];
    if (i == kProgressBarItem || item.empty()) continue;
    item = shifted(item, offset);
    // Painted items get no clip region, so one that crosses a viewport edge even partly is
    // emptied. The pack cards above are only shifted.
    if (item.top < result.viewport_top || item.bottom > result.viewport_bottom) item = Rect{};
  }
}

void scroll_content(const FrameInput& input, const std::vector<FrameControl>& content,
                    FrameResult& result) {
  for (const FrameControl& control : content) {
    const Rect rect = content_rect(control, input.dpi);
    const std::int32_t top = rect.top - result.scroll_offset;
    // The chooser's move must carry the drop-down's height, while its clip rows and recorded
    // position use the closed height.
    const std::int32_t moved_height =
        control.id == ctl::pack::profile ? dpi_scale(300, input.dpi) : rect.height();
    result.positions.push_back({rect.top, control.id, rect.height()});
    result.moves.push_back({control.id, {rect.left, top, rect.width(), moved_height},
                            clip_rows(top, rect.height(), result.viewport_top, result.viewport_bottom)});
  }
  shift_painted(result, result.scroll_offset);
}

}  // namespace

std::optional<ClipRows> clip_rows(std::int32_t top, std::int32_t height, std::int32_t viewport_top,
                                  std::int32_t viewport_bottom) {
  if (top >= viewport_top && top + height <= viewport_bottom) return std::nullopt;
  // With a viewport of 106 to 500, a control at 90 and 34 high keeps rows 16 to 34. One wholly
  // outside gets equal rows, an empty region, rather than nullopt, which means unclipped. The max
  // calls keep each clamp's bounds in order, also for a negative height.
  const std::int32_t y1 = std::clamp(viewport_top - top, 0, std::max(height, 0));
  const std::int32_t y2 = std::clamp(viewport_bottom - top, y1, std::max(height, y1));
  return ClipRows{y1, y2};
}

FrameMeasures frame_measures(std::int32_t client_width, std::int32_t client_height,
                             std::uint32_t dpi, Screen screen) {
  FrameMeasures m;
  m.column_width = std::min(dpi_scale(960, dpi), client_width - 2 * dpi_scale(24, dpi));
  m.column_left = (client_width - m.column_width) / 2;
  m.column_right = m.column_left + m.column_width;
  m.content_top = screen == Screen::MouseEntropy
                      ? dpi_scale(24, dpi)
                      : dpi_scale(8, dpi) + dpi_scale(34, dpi) + dpi_scale(12, dpi) + dpi_scale(52, dpi);
  m.action_row = client_height - dpi_scale(24, dpi) - dpi_scale(34, dpi) - dpi_scale(28, dpi);
  m.back_button = {m.column_left, dpi_scale(34, dpi) + dpi_scale(8, dpi) + dpi_scale(12, dpi),
                   dpi_scale(130, dpi), dpi_scale(40, dpi)};
  return m;
}

FrameResult layout_frame(const FrameInput& input) {
  FrameResult result;
  result.pack_cards = input.pack_cards;
  result.painted = input.painted;
  // Cards and painted items are already copied, so these screens get them back unshifted.
  if (input.screen == Screen::Home || input.screen == Screen::MouseEntropy) return result;
  const std::uint32_t dpi = input.dpi;
  const FrameMeasures m = frame_measures(input.client_width, input.client_height, dpi, input.screen);
  result.framed = true;
  result.viewport_top = m.content_top;
  result.viewport_bottom = viewport_bottom(input, m);
  if (input.screen != Screen::Pack) {
    result.content_card = {m.column_left - dpi_scale(20, dpi),
                           dpi_scale(34, dpi) + dpi_scale(8, dpi) + dpi_scale(52, dpi),
                           m.column_right + dpi_scale(20, dpi), result.viewport_bottom + dpi_scale(8, dpi)};
  }
  std::vector<FrameControl> content;
  std::int32_t content_bottom = m.content_top;
  for (const FrameControl& control : input.controls) {
    if (!is_content(input.screen, control, m, dpi)) continue;
    content.push_back(control);
    content_bottom = std::max(content_bottom, content_rect(control, dpi).bottom);
  }
  result.scroll_maximum = std::max(content_bottom - result.viewport_bottom, 0);
  // An offset beyond the new range is pulled back: with content ending at 900 and the viewport at
  // 600, a requested 450 becomes 300.
  result.scroll_offset = std::clamp(input.scroll_offset, 0, result.scroll_maximum);
  result.scroll_track = {m.column_right, m.content_top, m.column_right + dpi_scale(14, dpi),
                         result.viewport_bottom};
  // This runs at offset 0 too, because controls below the viewport still need clipping.
  if (result.scroll_maximum > 0) scroll_content(input, content, result);
  if (const auto back = back_button(input.screen)) result.back_button = ControlMove{*back, m.back_button, {}};
  return result;
}

std::vector<ControlId> clipped_ids(const FrameResult& frame) {
  std::vector<ControlId> ids;
  for (const ControlMove& move : frame.moves) {
    if (move.clip) ids.push_back(move.id);
  }
  return ids;
}

}  // namespace kovra::gui
