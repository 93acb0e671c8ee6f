// The password generator (the three modes, the length, the character options or the phrase
// slider in one band, the result field, its strength line and details, the action row) and
// the mouse-entropy screen (its three buttons; the pad above them is painted).
#include <algorithm>

#include "gui/screens/layout_kit.hpp"

namespace kovra::gui {

void layout_generator(LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t left = m.column_left;
  const std::int32_t width = m.column_width;
  const std::int32_t g = m.content_top - s(20);
  const std::int32_t third = (width - s(24)) / 3;
  const std::int32_t half = (width - s(12)) / 2;
  kit.place(950, left, m.content_top, width, s(32));
  kit.place(951, left, g + s(66), third, s(34));
  kit.place(952, left + third + s(12), g + s(66), third, s(34));
  kit.place(968, left + 2 * (third + s(12)), g + s(66), third, s(34));
  kit.place(953, left, g + s(117), s(160), s(26));
  kit.centre(954, left + s(170), g + s(112), s(80), s(34));
  kit.place(955, left + s(265), g + s(117), width - s(265), s(26));
  // The phrase slider and the letter options share one band.
  if (kit.in.state.generator_mode == 2) {
    kit.place(969, left, g + s(156), width, s(36));
  } else {
    kit.place(956, left, g + s(158), half, s(32));
    kit.place(957, left + s(12) + half, g + s(158), half, s(32));
  }
  kit.place(958, left, g + s(198), half, s(32));
  kit.place(959, left + s(12) + half, g + s(198), half, s(32));
  kit.place(960, left, g + s(246), width, s(26));
  kit.centre(961, left, g + s(277), width, s(36));
  kit.place(962, left, g + s(324), width, s(30));
  kit.place(963, left, g + s(369), width, s(54));
  const std::int32_t copy = m.column_right - s(320);
  // In a narrow window "Użyj tego hasła" ends before "Kopiuj hasło" rather than run under it.
  if (kit.in.state.generator_target_waits) {
    kit.place(967, left + s(120), m.action_row, std::min(s(170), copy - s(10) - left - s(120)), s(34));
  }
  kit.place(965, copy, m.action_row, s(150), s(34));
  kit.place(964, m.column_right - s(160), m.action_row, s(160), s(34));
  // The frame moves the back button to its place in the title band.
  kit.place(966, left, m.action_row, s(110), s(34));
}

void layout_mouse_entropy(LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  kit.out.painted[kEntropyPadItem] = {m.column_left, m.content_top + s(116), m.column_right, m.action_row - s(100)};
  kit.place(1503, m.column_left, m.action_row, s(110), s(34));
  kit.place(1501, m.column_left + s(120), m.action_row, s(110), s(34));
  kit.place(1502, m.column_right - s(250), m.action_row, s(250), s(34));
}

}  // namespace kovra::gui
