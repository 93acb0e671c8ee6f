// The PDF protection screen: heading and explanation, the file card (the drop zone) with its
// button, the two password rows, the strength bar with its text and the show check box, the
// advice and message lines, and the two buttons of the action row.
#include <algorithm>

#include "gui/screens/layout_kit.hpp"

#include "gui/base/control_ids.hpp"

namespace kovra::gui {

void layout_pdf_protect(LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t left = m.column_left;
  const std::int32_t width = m.column_width;
  const std::int32_t field_left = left + s(110);
  const std::int32_t field_width = std::clamp(width - s(110) - s(190), s(220), s(460));
  kit.place(ctl::pdf_protect::heading, left, m.content_top + s(10), width, s(32));
  kit.place(ctl::pdf_protect::explanation, left, m.content_top + s(10) + s(38), width, s(40));
  const std::int32_t card = m.content_top + s(10) + s(38) + s(50);
  kit.out.cards[kPdfDropZoneCard] = {left, card, m.column_right, card + s(96)};
  kit.place(ctl::pdf_protect::choose, m.column_right - s(20) - s(200), card + (s(96) - s(44)) / 2, s(200), s(44));
  kit.place(ctl::pdf_protect::file, left, card + s(96) + s(10), width, s(40));
  const std::int32_t password = card + s(96) + s(10) + s(50);
  kit.place(ctl::pdf_protect::password_label, left, password + s(8), s(110), s(20));
  kit.centre(ctl::pdf_protect::password, field_left, password, field_width, s(34));
  kit.place(ctl::pdf_protect::generate, field_left + field_width + s(10), password, s(180), s(34));
  const std::int32_t repeat = password + s(8) + s(34);
  kit.place(ctl::pdf_protect::repeat_label, left, repeat + s(8), s(110), s(20));
  kit.centre(ctl::pdf_protect::repeat, field_left, repeat, field_width, s(34));
  const std::int32_t meter = repeat + s(8) + s(34);
  kit.out.painted[kPackMeterItem] = {field_left, meter + s(7), field_left + s(120), meter + s(11)};
  kit.place(ctl::pdf_protect::strength, field_left + s(120) + s(10), meter, s(200), s(20));
  kit.place(ctl::pdf_protect::show_password, field_left + s(120) + s(220), meter - s(4),
            kit.grown(ctl::pdf_protect::show_password, s(160), s(260)), s(28));
  const std::int32_t advice = meter + s(30);
  kit.place(ctl::pdf_protect::advice, field_left, advice, width - s(110), s(44));
  kit.place(ctl::pdf_protect::message, field_left, advice + s(48), width - s(110), s(22));
  const std::int32_t save = kit.grown(ctl::pdf_protect::save, s(300), s(440));
  kit.place(ctl::pdf_protect::copy_password, m.column_right - save - s(10) - s(150), m.action_row, s(150), s(34));
  kit.place(ctl::pdf_protect::save, m.column_right - save, m.action_row, save, s(34));
  // The frame moves the back button to its place in the title band.
  kit.place(ctl::pdf_protect::finish, left, m.action_row, s(120), s(34));
}

}  // namespace kovra::gui
