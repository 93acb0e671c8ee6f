// The link analysis queue: heading, summary, the three queue buttons, the queue itself, the
// sandbox status with the preview and sandbox buttons, the fixed row of the link list and
// report buttons, and the action row.
#include <algorithm>

#include "gui/screens/layout_kit.hpp"

#include "gui/base/control_ids.hpp"

namespace kovra::gui {

void layout_link_queue(LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t top = m.content_top;
  kit.place(ctl::link_queue::heading, m.column_left, top, m.column_width, s(32));
  kit.place(ctl::link_queue::summary, m.column_left, top + s(36), m.column_width, s(40));
  kit.place(ctl::link_queue::add_file, m.column_left, top + s(80), s(120), s(34));
  kit.place(ctl::link_queue::add_another, m.column_left + s(130), top + s(80), s(140), s(34));
  kit.place(ctl::link_queue::check, m.column_left + s(280), top + s(80), m.column_width - s(280), s(34));
  // The link list and report buttons are a row of their own under the card, which ends s(10)
  // above them; the viewport ends s(8) above the card's border.
  const std::int32_t footer_row = m.action_row - s(46);
  const std::int32_t content_end = footer_row - s(18);
  const std::int32_t queue = std::max(content_end - top - s(228), s(80));
  kit.place(ctl::link_queue::queue, m.column_left + s(12), top + s(136), m.column_width - s(24), queue);
  // The rows under the queue follow it down once it is at its least height, and scroll.
  const std::int32_t under = std::max(content_end, top + s(136) + queue + s(92));
  kit.place(ctl::link_queue::sandbox_status, m.column_left, under - s(80), m.column_width, s(40));
  kit.place(ctl::link_queue::pdf_preview, m.column_left, under - s(34), s(300), s(34));
  kit.place(ctl::link_queue::sandbox, m.column_left + s(310), under - s(34), s(300), s(34));
  kit.place(ctl::link_queue::show_all, m.column_left, footer_row, s(230), s(34));
  kit.place(ctl::link_queue::report, m.column_left + s(240), footer_row, m.column_width - s(240), s(34));
  kit.place(ctl::link_queue::finish, m.column_right - s(130), m.action_row, s(130), s(34));
  kit.place(ctl::link_queue::pack, m.column_right - s(130) - s(10) - s(260), m.action_row, s(260), s(34));
}

}  // namespace kovra::gui
