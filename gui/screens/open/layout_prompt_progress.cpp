// The open prompt (a password, its eye, the show and remember options, a key file, a message
// line) and the progress screen (title, painted bar, progress line, current item, Anuluj).
#include "gui/screens/open/open_controls.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/screens/layout_kit.hpp"

namespace kovra::gui {

void layout_open_prompt(LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t fx = m.column_left + s(110);
  const std::int32_t fw = m.column_width - s(110);
  kit.place(ctl::prompt::heading, m.column_left, m.content_top, m.column_width, s(32));
  kit.place(ctl::prompt::subject, m.column_left, m.content_top + s(32), m.column_width, s(20));
  const std::int32_t y = m.content_top + s(32) + s(20) + 2 * s(10);
  kit.place(ctl::prompt::password_label, m.column_left, y + s(8), s(110), s(20));
  kit.centre(ctl::prompt::password, fx, y, fw - s(44), s(34));
  kit.place(ctl::prompt::eye, m.column_right - s(40), y, s(40), s(34));
  const std::int32_t y2 = y + s(6) + s(34);
  kit.place(ctl::prompt::show_password, fx, y2, fw / 2, s(26));
  // A PDF's password has no key file and is not kept in the vault: the gap stays empty.
  const std::int32_t y3 = y2 + s(26) + s(10);
  const auto kind = password_prompt_kind(kit.in.state.prompt_for_pdf_password, kit.in.state.prompt_for_link_pdf_password);
  if (prompt_offers_archive_factors(kind)) {
    kit.place(ctl::prompt::remember, fx + fw / 2, y2, fw - fw / 2, s(26));
    kit.place(ctl::prompt::key_file, fx, y3, s(170), s(34));
    kit.place(ctl::prompt::key_file_path, fx + s(180), y3 + s(8), fw - s(180), s(20));
  }
  kit.place(ctl::prompt::message, fx, y3 + s(10) + s(34), fw, s(40));
  kit.place(ctl::prompt::back, m.column_left, m.action_row, s(120), s(34));
  kit.place(ctl::prompt::open, m.column_right - s(170), m.action_row, s(170), s(34));
}

void layout_progress(LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t title_top = m.content_top + s(40);
  kit.place(ctl::progress::title, m.column_left, title_top, m.column_width, s(32));
  const std::int32_t bar = title_top + s(32) + s(10);
  kit.out.painted[kProgressBarItem] = {m.column_left, bar, m.column_right, bar + s(8)};
  const std::int32_t line = bar + s(10) + s(8);
  kit.place(ctl::progress::line, m.column_left, line, m.column_width, s(22));
  kit.place(ctl::progress::item, m.column_left, line + s(22) + s(4), m.column_width, s(20));
  kit.place(ctl::progress::cancel, m.column_right - s(140), m.action_row, s(140), s(34));
}

}  // namespace kovra::gui
