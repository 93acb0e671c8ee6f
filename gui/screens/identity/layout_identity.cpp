// The identity screen: heading, explanation and the identity's details, a row of buttons, then
// a form in a label column of 130 with field boxes at most 420 wide (the current or a new
// password, the repeat, the generator button beside or under them), the protection options,
// the advice and message lines, and the action row.
#include <algorithm>

#include "gui/screens/layout_kit.hpp"

#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

struct IdentityForm {
  std::int32_t box_left = 0;
  std::int32_t box_width = 0;
};

// A label in the label column and its edit centred in the field box.
void place_form_row(LayoutKit& kit, const IdentityForm& f, ControlId label, ControlId field, std::int32_t y) {
  kit.place(label, kit.m.column_left, y + kit.s(8), kit.s(130), kit.s(20));
  kit.centre(field, f.box_left, y, f.box_width, kit.s(34));
}

// The buttons under the details; the third goes to a row of its own in a narrow column, when it
// is shown. Returns the top of the last button row.
std::int32_t place_identity_buttons(LayoutKit& kit, std::int32_t y) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t export_width = kit.grown(ctl::identity::export_public_key, s(230), m.column_width / 2);
  const std::int32_t choose_width = kit.grown(ctl::identity::choose_file, s(230), m.column_width / 2);
  const std::int32_t change_width = kit.grown(ctl::identity::change, s(230), m.column_width / 2);
  kit.place(ctl::identity::export_public_key, m.column_left, y, export_width, s(34));
  kit.place(ctl::identity::choose_file, m.column_left + export_width + s(10), y, choose_width, s(34));
  const ScreenState& state = kit.in.state;
  const bool change_shown = !state.identity_change_form && state.identity_path_set;
  if (!change_shown) return y;
  if (m.column_width >= 2 * s(10) + export_width + choose_width + change_width) {
    kit.place(ctl::identity::change, m.column_left + export_width + choose_width + 2 * s(10), y, change_width, s(34));
    return y;
  }
  kit.place(ctl::identity::change, m.column_left, y + s(34) + s(8), change_width, s(34));
  return y + s(34) + s(8);
}

// The three field rows and the generator button; returns the row below them.
std::int32_t place_identity_fields(LayoutKit& kit, const IdentityForm& f, std::int32_t y1) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const bool change = kit.in.state.identity_change_form;
  const std::int32_t step = s(34) + s(8);
  place_form_row(kit, f, change ? ctl::identity::current_password_label : ctl::identity::name_label,
                 change ? ctl::identity::current_password : ctl::identity::name, y1);
  place_form_row(kit, f, ctl::identity::password_label, ctl::identity::password, y1 + step);
  place_form_row(kit, f, ctl::identity::repeat_label, ctl::identity::repeat, y1 + 2 * step);
  const std::int32_t beside = f.box_left + f.box_width + s(10);
  std::int32_t y4 = y1 + 3 * step;
  if (kit.m.column_right >= beside + s(180)) {
    kit.place(ctl::identity::generate, beside, y1 + step, s(180), s(34));
  } else {
    kit.place(ctl::identity::generate, f.box_left, y4, s(180), s(34));
    y4 += step;
  }
  return y4;
}

}  // namespace

void layout_identity(LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t top = m.content_top + s(10);
  kit.place(ctl::identity::heading, m.column_left, top, m.column_width, s(32));
  // A longer translation of the explanation takes the lines it needs.
  const std::int32_t explanation = std::max(kit.wrapped_height(ctl::identity::explanation, m.column_width) - 2, s(40));
  kit.place(ctl::identity::explanation, m.column_left, top + s(38), m.column_width, explanation);
  const std::int32_t current = top + s(38) + explanation + s(10);
  kit.place(ctl::identity::current, m.column_left, current, m.column_width, s(88));
  const std::int32_t buttons = place_identity_buttons(kit, current + s(94));
  kit.place(ctl::identity::form_heading, m.column_left, buttons + s(34) + s(26), m.column_width, s(26));
  const IdentityForm form{m.column_left + s(130), std::min(s(420), m.column_width - s(130))};
  std::int32_t y = place_identity_fields(kit, form, buttons + s(34) + s(26) + s(34));
  const std::int32_t option_width = std::max(s(200), m.column_width - s(130));
  kit.place(ctl::identity::fido2, form.box_left, y, option_width, s(28));
  y += s(32);
  if (kit.in.state.identity_change_form && kit.in.state.identity_fido2_keys != 0) {
    kit.place(ctl::identity::remove_fido2, form.box_left, y, option_width, s(28));
    y += s(32);
  }
  kit.place(ctl::identity::hint, form.box_left, y, m.column_width - s(130), s(44));
  kit.place(ctl::identity::message, form.box_left, y + s(48), m.column_width - s(130), s(22));
  const std::int32_t create = kit.grown(ctl::identity::create, s(220), s(320));
  if (kit.in.state.identity_change_form)
    kit.place(ctl::identity::cancel, m.column_right - create - s(10) - s(110), m.action_row, s(110), s(34));
  kit.place(ctl::identity::create, m.column_right - create, m.action_row, create, s(34));
  // The frame moves the back button to its place in the title band.
  kit.place(ctl::identity::close, m.column_left, m.action_row, s(120), s(34));
}

}  // namespace kovra::gui
