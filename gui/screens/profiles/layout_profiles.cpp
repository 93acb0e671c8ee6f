// The new-profile wizard (heading, step line and description, then the step's borrowed option
// controls laid out full width, the summary on the last step) and the profile manager (heading,
// note, the list of profiles and the row of buttons under it).
#include <algorithm>

#include "gui/screens/layout_kit.hpp"

#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

struct WizardColumns {
  std::int32_t left = 0, width = 0;  // the whole column
  std::int32_t field_left = 0, field_width = 0;  // right of the label column
};

// The password switch (where the format has one), the ciphers with their description while the
// password is on, and the ZIP and 7z option last.
void place_password_step(LayoutKit& kit, const WizardColumns& c, std::int32_t y) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const ScreenState& state = kit.in.state;
  const bool has_switch = state.format == ArchiveFormat::Kovra || is_zip_or_7z(state.format);
  if (has_switch) kit.place(ctl::pack::password_on, c.left, y, c.width, s(26));
  std::int32_t y2 = y + s(26) + s(10);
  if (has_switch && state.password_on) {
    kit.place(ctl::pack::cipher_label, c.left, y2 + s(8), s(110), s(20));
    if (state.format == ArchiveFormat::Kovra) {
      kit.place_row({ctl::pack::cipher_aes, ctl::pack::cipher_two, ctl::pack::cipher_twofish, ctl::pack::cipher_serpent,
                     ctl::pack::cipher_three},
                    c.field_left, y2, c.field_width);
    } else {
      kit.place(ctl::pack::cipher_aes, c.field_left, y2, s(120), s(34));
    }
    kit.place(ctl::pack::cipher_note, c.field_left, y2 + s(2) + s(34), c.field_width, s(34));
    y2 += s(2) + s(34) + s(10) + s(34);
  }
  if (is_zip_or_7z(state.format)) kit.place(ctl::advanced::hide_names, c.left, y2, c.width, s(26));
}

// Parts, then the own format's extras, then deleting the sources with its secure variant.
void place_parts_step(LayoutKit& kit, const WizardColumns& c, std::int32_t y) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  kit.place(ctl::advanced::parts_label, c.left, y + s(8), s(110), s(20));
  kit.place_row(
      {ctl::advanced::one_file, ctl::advanced::parts_email, ctl::advanced::parts_700_mb, ctl::advanced::parts_4_gb},
      c.field_left, y, c.field_width);
  place_extras_and_deletion(kit, c.left, c.width, y + s(10) + s(34));
}

void place_step(LayoutKit& kit, const WizardColumns& c, std::int32_t y) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  switch (kit.in.state.wizard_step) {
    case 0:
      kit.place_row({ctl::pack::format_own, ctl::pack::format_zip, ctl::pack::format_7z, ctl::pack::format_tar}, c.left,
                    y, c.width);
      kit.place_row(
          {ctl::pack::format_tar_gz, ctl::pack::format_tar_bz2, ctl::pack::format_tar_xz, ctl::pack::format_tar_zst},
          c.left, y + s(34) + s(6), c.width);
      return;
    case 1:
      return kit.place_row({ctl::pack::level_fast, ctl::pack::level_normal, ctl::pack::level_maximum}, c.left, y,
                           c.width);
    case 2: return place_password_step(kit, c, y);
    case 3: return place_parts_step(kit, c, y);
    default:
      kit.place(ctl::pack::save_row_label, c.left, y + s(8), s(110), s(20));
      kit.centre(ctl::pack::profile_name, c.field_left, y, c.field_width, s(34));
      kit.place(ctl::new_profile::summary, c.left, y + s(10) + s(34), c.width, s(120));
      return;
  }
}

}  // namespace

void layout_new_profile(LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const WizardColumns c{m.column_left, m.column_width, m.column_left + s(110), m.column_width - s(110)};
  kit.place(ctl::new_profile::heading, m.column_left, m.content_top, m.column_width, s(32));
  kit.place(ctl::new_profile::step, m.column_left, m.content_top + s(32), m.column_width, s(18));
  const std::int32_t description = m.content_top + s(32) + s(18) + s(2);
  kit.place(ctl::new_profile::description, m.column_left, description, m.column_width, s(36));
  place_step(kit, c, description + s(36) + s(10));
  // The wizard has no back button in the title band: its three buttons stay in the action row.
  kit.place(ctl::new_profile::cancel, m.column_left, m.action_row, s(120), s(34));
  if (kit.in.state.wizard_step > 0)
    kit.place(ctl::new_profile::back, m.column_left + s(130), m.action_row, s(120), s(34));
  kit.place(ctl::new_profile::next, m.column_right - s(200), m.action_row, s(200), s(34));
}

void layout_profile_manager(LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t left = m.column_left;
  const std::int32_t width = m.column_width;
  kit.place(ctl::profiles::heading, left, m.content_top, width, s(32));
  const std::int32_t note = std::max(kit.wrapped_height(ctl::profiles::note, width) - 2, s(20));
  kit.place(ctl::profiles::note, left, m.content_top + s(32), width, note);
  const std::int32_t list = m.content_top + s(32) + note + s(10);
  const std::int32_t list_end = std::max(m.action_row - s(16) - s(8), m.content_top);
  kit.place(ctl::profiles::list, left, list, width, std::max(s(160), list_end - list));
  kit.out.columns.push_back({ctl::profiles::list, {s(190), s(90), width - s(4) - s(190) - s(90) - s(110), s(110)}});
  kit.place(ctl::profiles::add, left, m.action_row, s(110), s(34));
  kit.place(ctl::profiles::edit, left + s(120), m.action_row, s(110), s(34));
  kit.place(ctl::profiles::remove, left + s(240), m.action_row, s(110), s(34));
  // The frame moves "Zamknij" to the title band; in a narrow window "Użyj przy pakowaniu" takes
  // its room rather than cover "Usuń".
  const std::int32_t use = std::max(m.column_right - s(150) - s(10) - s(200), left + s(240) + s(110) + s(10));
  kit.place(ctl::profiles::use, use, m.action_row, std::min(s(200), m.column_right - use), s(34));
  kit.place(ctl::profiles::close, m.column_right - s(150), m.action_row, s(150), s(34));
}

}  // namespace kovra::gui
