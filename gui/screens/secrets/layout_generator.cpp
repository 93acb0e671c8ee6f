// The password generator (the three modes, the length, the character options or the phrase
// slider in one band, the result field, its strength line and details, the action row) and
// the mouse-entropy screen (its three buttons; the pad above them is painted).
#include <algorithm>

#include "gui/screens/layout_kit.hpp"

#include "gui/base/control_ids.hpp"

namespace kovra::gui {

void layout_generator(LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t left = m.column_left;
  const std::int32_t width = m.column_width;
  const std::int32_t g = m.content_top - s(20);
  const std::int32_t third = (width - s(24)) / 3;
  const std::int32_t half = (width - s(12)) / 2;
  kit.place(ctl::generator::heading, left, m.content_top, width, s(32));
  kit.place(ctl::generator::mode_characters, left, g + s(66), third, s(34));
  kit.place(ctl::generator::mode_words, left + third + s(12), g + s(66), third, s(34));
  kit.place(ctl::generator::mode_phrase, left + 2 * (third + s(12)), g + s(66), third, s(34));
  kit.place(ctl::generator::length_label, left, g + s(117), s(160), s(26));
  kit.centre(ctl::generator::length, left + s(170), g + s(112), s(80), s(34));
  kit.place(ctl::generator::length_range, left + s(265), g + s(117), width - s(265), s(26));
  // The phrase slider and the letter options share one band.
  if (kit.in.state.generator_mode == 2) {
    kit.place(ctl::generator::phrase_length, left, g + s(156), width, s(36));
  } else {
    kit.place(ctl::generator::lower, left, g + s(158), half, s(32));
    kit.place(ctl::generator::upper, left + s(12) + half, g + s(158), half, s(32));
  }
  kit.place(ctl::generator::digits, left, g + s(198), half, s(32));
  kit.place(ctl::generator::special, left + s(12) + half, g + s(198), half, s(32));
  kit.place(ctl::generator::result_label, left, g + s(246), width, s(26));
  kit.centre(ctl::generator::result, left, g + s(277), width, s(36));
  kit.place(ctl::generator::show, left, g + s(324), width, s(30));
  kit.place(ctl::generator::information, left, g + s(369), width, s(54));
  const std::int32_t generate = kit.grown(ctl::generator::generate, s(160), s(260));
  const std::int32_t copy = m.column_right - generate - s(10) - s(150);
  // In a narrow window "Użyj tego hasła" ends before "Kopiuj hasło" rather than run under it.
  if (kit.in.state.generator_target_waits) {
    kit.place(ctl::generator::use, left + s(120), m.action_row, std::min(s(170), copy - s(10) - left - s(120)), s(34));
  }
  kit.place(ctl::generator::copy, copy, m.action_row, s(150), s(34));
  kit.place(ctl::generator::generate, m.column_right - generate, m.action_row, generate, s(34));
  // The frame moves the back button to its place in the title band.
  kit.place(ctl::generator::close, left, m.action_row, s(110), s(34));
}

void layout_mouse_entropy(LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  kit.out.painted[kEntropyPadItem] = {m.column_left, m.content_top + s(116), m.column_right, m.action_row - s(100)};
  const std::int32_t cancel = kit.grown(ctl::mouse_entropy::cancel, s(110), s(200));
  const std::int32_t skip = kit.grown(ctl::mouse_entropy::skip, s(110), s(200));
  const std::int32_t use = kit.grown(ctl::mouse_entropy::use, s(250), s(400));
  kit.place(ctl::mouse_entropy::cancel, m.column_left, m.action_row, cancel, s(34));
  kit.place(ctl::mouse_entropy::skip, m.column_left + cancel + s(10), m.action_row, skip, s(34));
  kit.place(ctl::mouse_entropy::use, m.column_right - use, m.action_row, use, s(34));
}

}  // namespace kovra::gui
