// The link analysis queue: heading, summary, the three queue buttons, the queue itself, the
// sandbox status with the preview and sandbox buttons, the fixed row of the link list and
// report buttons, and the action row.
#include <algorithm>

#include "gui/screens/layout_kit.hpp"

namespace kovra::gui {

void layout_link_queue(LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t top = m.content_top;
  kit.place(1701, m.column_left, top, m.column_width, s(32));
  kit.place(1702, m.column_left, top + s(36), m.column_width, s(40));
  kit.place(1704, m.column_left, top + s(80), s(120), s(34));
  kit.place(1705, m.column_left + s(130), top + s(80), s(140), s(34));
  kit.place(1706, m.column_left + s(280), top + s(80), m.column_width - s(280), s(34));
  const std::int32_t queue = std::max(m.action_row - top - s(276), s(80));
  kit.place(1703, m.column_left + s(12), top + s(136), m.column_width - s(24), queue);
  // The rows under the queue follow it down once it is at its least height, and scroll.
  const std::int32_t under = std::max(m.action_row, top + s(136) + queue + s(140));
  kit.place(1751, m.column_left, under - s(128), m.column_width, s(40));
  kit.place(1750, m.column_left, under - s(82), s(300), s(34));
  kit.place(1749, m.column_left + s(310), under - s(82), s(300), s(34));
  kit.place(1707, m.column_left, m.action_row - s(40), s(230), s(34));
  kit.place(1708, m.column_left + s(240), m.action_row - s(40), m.column_width - s(240), s(34));
  kit.place(1709, m.column_right - s(130), m.action_row, s(130), s(34));
  kit.place(1744, m.column_right - s(130) - s(10) - s(260), m.action_row, s(260), s(34));
}

}  // namespace kovra::gui
