// The send wizard (the files, the channel, the parcel's name, the password or the warning that
// there is none, the optional confirmation rows and the message line) and the send summary (the
// summary text, the target folder and the mouse-entropy option above the action row).
#include <algorithm>

#include "gui/screens/layout_kit.hpp"

#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

// Two password fields with the eye and "Generuj", then the strength bar and its word; returns
// the row below them.
std::int32_t place_send_password(LayoutKit& kit, std::int32_t y) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t fx = m.column_left + s(110);
  const std::int32_t generate = kit.grown(ctl::send::generate, s(140), s(240));
  const std::int32_t buttons = generate + s(40) + s(6);
  const std::int32_t box = m.column_width - s(110) - buttons - s(6);
  kit.place(ctl::send::password_label, m.column_left, y + s(8), s(110), s(20));
  kit.centre(ctl::send::password, fx, y, box, s(34));
  kit.place(ctl::send::eye, m.column_right - buttons, y, s(40), s(34));
  kit.place(ctl::send::generate, m.column_right - generate, y, generate, s(34));
  const std::int32_t repeat = y + s(34) + s(6);
  kit.place(ctl::send::repeat_label, m.column_left, repeat + s(8), s(110), s(20));
  kit.centre(ctl::send::repeat, fx, repeat, box, s(34));
  const std::int32_t meter = repeat + s(34) + s(6);
  // The strength word takes the room its text needs from the bar.
  const std::int32_t word_right = m.column_right - buttons + s(4);
  const std::int32_t word = kit.grown(ctl::send::strength, s(110), word_right - fx - s(10) - s(20));
  const std::int32_t bar_right = word_right - word - s(10);
  kit.out.painted[kSendMeterItem] = {fx, meter + s(7), bar_right, meter + s(11)};
  kit.place(ctl::send::strength, bar_right + s(10), meter, word, s(18));
  return meter + s(20);
}

// A label and its field box; the confirmation section has three of them.
void place_labelled_field(LayoutKit& kit, ControlId label, ControlId field, std::int32_t y) {
  const FrameMeasures& m = kit.m;
  kit.place(label, m.column_left, y + kit.s(8), kit.s(110), kit.s(20));
  kit.centre(field, m.column_left + kit.s(110), y, m.column_width - kit.s(110), kit.s(34));
}

// Everything under the list, from y down; returns the message line's bottom.
std::int32_t place_send_rows(LayoutKit& kit, std::int32_t y) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const ScreenState& state = kit.in.state;
  const std::int32_t left = m.column_left;
  const std::int32_t y1 = y + s(4);
  const std::int32_t add = kit.grown(ctl::send::add, s(290), m.column_width / 2);
  const std::int32_t remove = kit.grown(ctl::send::remove, s(160), m.column_width / 3);
  const std::int32_t summary = add + s(8) + remove + s(10);
  kit.place(ctl::send::add, left, y1, add, s(34));
  kit.place(ctl::send::remove, left + add + s(8), y1, remove, s(34));
  kit.place(ctl::send::files_summary, left + summary, y1 + s(8), m.column_width - summary, s(20));
  const std::int32_t y2 = y1 + s(34) + s(10);
  // The channel buttons start after the label, a gap of 10 behind a longer translated one.
  const std::int32_t channels = std::max(s(110), kit.grown(ctl::send::channel_label, 0, s(220)) + s(10));
  kit.place(ctl::send::channel_label, left, y2 + s(8), std::max(s(110), channels - s(10)), s(20));
  kit.place_row({ctl::send::channel_email, ctl::send::channel_cloud, ctl::send::channel_medium}, left + channels, y2,
                m.column_width - channels);
  const std::int32_t y3 = y2 + s(34) + s(4);
  kit.place(ctl::send::channel_hint, left + s(110), y3, m.column_width - s(110), s(20));
  const std::int32_t y4 = y3 + s(10) + s(20);
  place_labelled_field(kit, ctl::send::name_label, ctl::send::name, y4);
  const std::int32_t y5 = y4 + s(34) + s(10);
  kit.place(ctl::send::without_password, left + s(110), y5,
            kit.grown(ctl::send::without_password, s(140), m.column_width - s(110)), s(26));
  const std::int32_t y6 = y5 + s(26) + s(4);
  std::int32_t y9 = y6 + s(22);
  if (state.send_without_password) {
    kit.place(ctl::send::no_password_warning, left + s(110), y6, m.column_width - s(110), s(22));
  } else {
    y9 = place_send_password(kit, y6);
  }
  const std::int32_t y10 = y9 + s(10);
  kit.place(ctl::send::more, left, y10, s(320), s(24));
  std::int32_t message = y10 + s(24) + s(4);
  if (state.send_more_shown) {
    for (const auto& [label, field] :
         {std::pair<ControlId, ControlId>{ctl::send::case_label, ctl::send::case_reference},
          {ctl::send::sender_label, ctl::send::sender},
          {ctl::send::recipient_label, ctl::send::recipient}}) {
      place_labelled_field(kit, label, field, message);
      message += s(34) + s(6);
    }
  }
  kit.place(ctl::send::message, left, message, m.column_width, s(20));
  return message + s(20);
}

// The files list with the rows under it; returns the message line's bottom.
std::int32_t place_send_list(LayoutKit& kit, std::int32_t list_height) {
  const FrameMeasures& m = kit.m;
  const std::int32_t list = m.content_top + kit.s(32) + kit.s(4);
  kit.place(ctl::send::files, m.column_left, list, m.column_width, list_height);
  return place_send_rows(kit, list + list_height);
}

}  // namespace

void layout_send_wizard(LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  kit.place(ctl::send::heading, m.column_left, m.content_top, m.column_width, s(32));
  // The list takes what the rows leave: a trial with the shortest list tells how much that is,
  // so that the message line ends where the viewport does.
  LayoutKit trial = kit;
  const std::int32_t shortest_end = place_send_list(trial, s(80));
  const std::int32_t viewport_end = std::max(m.action_row - s(16) - s(8), m.content_top);
  place_send_list(kit, s(80) + std::max(viewport_end - shortest_end, 0));
  kit.out.columns.push_back({ctl::send::files, {m.column_width - s(4) - s(100) - s(260), s(100), s(260)}});
  kit.place(ctl::send::next, m.column_right - s(170), m.action_row, s(170), s(34));
  // The frame moves the back button to its place in the title band.
  kit.place(ctl::send::back, m.column_left, m.action_row, s(120), s(34));
}

void layout_send_summary(LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t folder = m.action_row - s(10) - s(34) - s(34);
  kit.place(ctl::send_summary::heading, m.column_left, m.content_top, m.column_width, s(32));
  const std::int32_t text = m.content_top + s(32) + s(10);
  kit.place(ctl::send_summary::text, m.column_left + s(12), text + s(10), m.column_width - s(24),
            std::max(s(140), folder - s(10) - text - s(20)));
  kit.place(ctl::send_summary::target_label, m.column_left, folder + s(8), s(110), s(20));
  kit.centre(ctl::send_summary::target, m.column_left + s(110), folder, m.column_width - s(110) - s(96), s(34));
  kit.place(ctl::send_summary::change_target, m.column_right - s(90), folder, s(90), s(34));
  kit.place(ctl::mouse_entropy::option, m.column_left, m.action_row - s(32), m.column_width, s(26));
  kit.place(ctl::send_summary::prepare, m.column_right - s(260), m.action_row, s(260), s(34));
  // The frame moves the back button to its place in the title band.
  kit.place(ctl::send_summary::back, m.column_left, m.action_row, s(120), s(34));
}

}  // namespace kovra::gui
