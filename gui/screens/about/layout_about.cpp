// The about screen: heading and tagline, four label rows (version, author, the two web links),
// the security summary, the licence note and the action row.
#include <algorithm>

#include "gui/screens/layout_kit.hpp"

#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

constexpr std::int32_t kLabelColumn = 170;
constexpr ControlId kRows[][2] = {{ctl::about::version_label, ctl::about::version},
                                  {ctl::about::author_label, ctl::about::author},
                                  {ctl::about::maker_label, ctl::about::maker},
                                  {ctl::about::site_label, ctl::about::site}};

}  // namespace

void layout_about(LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t label = s(kLabelColumn);
  kit.place(ctl::about::heading, m.column_left, m.content_top + s(10), m.column_width, s(34));
  kit.place(ctl::about::tagline, m.column_left, m.content_top + s(10) + s(38), m.column_width, s(24));
  const std::int32_t first_row = m.content_top + s(10) + s(38) + s(44);
  for (std::int32_t j = 0; j < 4; ++j) {
    const std::int32_t y = first_row + j * s(40);
    if (j < 2) {
      kit.place(kRows[j][0], m.column_left, y + s(6), label, s(22));
      kit.place(kRows[j][1], m.column_left + label, y + s(6), m.column_width - label, s(22));
      continue;
    }
    // A link button starts 6 left of the column so that its text lines up with the values above;
    // its label ends there instead of running under it.
    kit.place(kRows[j][0], m.column_left, y + s(6), label - s(6), s(22));
    kit.place(kRows[j][1], m.column_left + label - s(6), y, std::min(s(320), m.column_width - label), s(34));
  }
  const std::int32_t summary = first_row + 4 * s(40) + s(18);
  kit.place(ctl::about::security_heading, m.column_left, summary, m.column_width, s(26));
  kit.place(ctl::about::security, m.column_left, summary + s(32), m.column_width, s(8) + 4 * s(24));
  const std::int32_t licence = summary + s(32) + 4 * s(24) + s(20);
  kit.place(ctl::about::licences_heading, m.column_left, licence, m.column_width, s(26));
  kit.place(ctl::about::licences, m.column_left, licence + s(32), m.column_width,
            std::max(s(60), m.action_row - s(16) - (licence + s(32))));
  kit.place(ctl::about::history, m.column_left, m.action_row, s(200), s(34));
  kit.place(ctl::about::full_licences, m.column_left + s(210), m.action_row, s(240), s(34));
  // In a narrow window the last button gives way to its neighbour rather than cover it.
  const std::int32_t check_width = kit.grown(ctl::about::check_updates, s(260), s(360));
  const std::int32_t last = std::max(m.column_right - check_width, m.column_left + s(210) + s(240) + s(10));
  kit.place(ctl::about::check_updates, last, m.action_row, m.column_right - last, s(34));
  kit.place(ctl::about::close, m.column_left, m.action_row, s(120), s(34));
}

}  // namespace kovra::gui
