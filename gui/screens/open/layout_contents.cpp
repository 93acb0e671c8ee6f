// The contents of an opened archive: name, summary, checksum, notes, the entries, the target
// folder above the action row.
#include <algorithm>

#include "gui/screens/layout_kit.hpp"

#include "gui/base/control_ids.hpp"

namespace kovra::gui {

void layout_contents(LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t left = m.column_left;
  const std::int32_t width = m.column_width;
  const std::int32_t fx = left + s(110);
  kit.place(ctl::contents::archive_name, left, m.content_top, width, s(32));
  kit.place(ctl::contents::summary, left, m.content_top + s(32), width, s(20));
  const std::int32_t y = m.content_top + s(32) + s(20) + s(2);
  const std::int32_t copy_width = kit.grown(ctl::contents::copy_checksum, s(124), width / 2);
  kit.place(ctl::contents::checksum, left, y + s(4), width - copy_width - s(6), s(20));
  kit.place(ctl::contents::copy_checksum, m.column_right - copy_width, y, copy_width, s(28));
  const std::int32_t notes = y + s(28) + s(2);
  kit.place(ctl::contents::notes, left, notes, width, s(20));
  // The target folder row stays above the action row; the frame ends the viewport on it.
  const std::int32_t f = m.action_row - s(10) - 2 * s(34);
  const std::int32_t label_width = kit.grown(ctl::contents::target_label, s(110), width / 3);
  kit.place(ctl::contents::target_label, left, f + s(8), label_width, s(20));
  kit.centre(ctl::contents::target, left + label_width, f, width - label_width - s(44), s(34));
  kit.place(ctl::contents::choose_target, m.column_right - s(40), f, s(40), s(34));
  const std::int32_t list_top = notes + s(20) + s(4);
  kit.place(ctl::contents::entries, left, list_top, width, std::max(s(160), f - s(10) - list_top));
  kit.out.columns.push_back(
      {ctl::contents::entries, {width - s(4) - s(100) - s(130) - s(140), s(100), s(130), s(140)}});
  kit.place(ctl::contents::back, left, m.action_row, s(110), s(34));
  kit.place(ctl::contents::preview, fx + s(10), m.action_row, s(110), s(34));
  kit.place(ctl::contents::extract, m.column_right - s(170), m.action_row, s(170), s(34));
  // In a narrow window "Sprawdź integralność" gives way to "Podgląd" rather than cover it.
  const std::int32_t verify = std::max(m.column_right - s(170) - s(10) - s(190), fx + s(10) + s(110) + s(10));
  kit.place(ctl::contents::verify, verify, m.action_row, m.column_right - s(170) - s(10) - verify, s(34));
}

}  // namespace kovra::gui
