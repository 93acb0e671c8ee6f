// The result of a task: a painted mark, a heading, the long text, a second row for a parcel or
// a custody report, the action row.
#include <algorithm>

#include "gui/screens/layout_kit.hpp"

#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

// Parcel and protected-PDF results take precedence, so a saveable report alone does not bring the
// row up. Both the text height and the second row ask this function, which keeps the space set
// aside in step with what is placed.
bool custody_row_shown(const ScreenState& state) {
  return !state.parcel_prepared && !state.pdf_protected && state.custody_report_saveable;
}

// Places nothing when neither case holds, so the caller need not test first. The parcel's buttons
// win over the custody row; the offset s(350) is the first two widths, 230 + 120, followed by two
// gaps.
void place_second_row(LayoutKit& kit, std::int32_t y2) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t left = m.column_left;
  if (kit.in.state.parcel_prepared) {
    kit.place(ctl::result::save_report_pdf, left, y2, s(230), s(34));
    kit.place(ctl::result::copy_checksum, left + s(230) + s(10), y2, s(120), s(34));
    kit.place(ctl::result::copy_password, left + s(350) + 2 * s(10), y2, s(120), s(34));
    return;
  }
  if (!custody_row_shown(kit.in.state)) return;
  // The button grows with its caption's translation, up to half the column.
  const auto chars = static_cast<std::int32_t>(std::min<std::size_t>(kit.in.custody_caption_length, 4096));
  // At scale 1 a caption of 40 characters gives 40 * 8 + 40 = 360, kept if half the column is at
  // least that. The lower bound is itself cut to half the column, because std::clamp needs its low
  // bound not above its high one.
  const std::int32_t bw = std::clamp(chars * s(8) + s(40), std::min(s(300), m.column_width / 2), m.column_width / 2);
  kit.place(ctl::result::save_custody_report, left, y2, bw, s(34));
  const std::int32_t label = left + bw + s(16);
  // The limit holds back s(160) at the row's end for the gap and the reference field.
  const std::int32_t label_width = kit.grown(ctl::result::case_label, s(150), m.column_right - label - s(160));
  kit.place(ctl::result::case_label, label, y2 + s(8), label_width, s(20));
  const std::int32_t field = label + label_width + s(6);
  kit.centre(ctl::result::case_reference, field, y2, std::min(s(320), m.column_right - field), s(34));
}

}  // namespace

void layout_result(LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t left = m.column_left;
  const std::int32_t top = m.content_top;
  kit.out.painted[kResultBadgeItem] = {left, top, left + s(40), top + s(40)};
  const std::int32_t heading = left + s(40) + s(14);
  kit.place(ctl::result::heading, heading, top + s(4), m.column_right - heading, s(32));
  const std::int32_t text_top = top + s(40) + 2 * s(10);
  // This must name the same cases as place_second_row, or the row would be drawn over the text.
  const bool second_row = kit.in.state.parcel_prepared || custody_row_shown(kit.in.state);
  const std::int32_t height = m.action_row - 2 * s(10) - text_top - s(20) - (second_row ? s(42) : 0);
  kit.place(ctl::result::text, left + s(12), text_top + s(10), m.column_width - s(24), std::max(height, s(140)));
  place_second_row(kit, m.action_row - s(42));
  kit.place(ctl::result::copy, left, m.action_row, s(90), s(34));
  std::int32_t x = left + s(90) + s(10);
  // A parcel has its own password button in the second row. Here x moves on, so the folder button
  // follows without a hole when this one is absent.
  if (kit.in.state.pdf_protected && !kit.in.state.parcel_prepared) {
    kit.place(ctl::pdf_protect::copy_password, x, m.action_row, s(150), s(34));
    x += s(150) + s(10);
  }
  kit.place(ctl::result::show_in_folder, x, m.action_row,
            kit.grown(ctl::result::show_in_folder, s(160), m.column_right - s(120) - s(10) - x), s(34));
  kit.place(ctl::result::done, m.column_right - s(120), m.action_row, s(120), s(34));
}

}  // namespace kovra::gui
