// The advanced options: one label column and one field column. All eight formats, parts,
// deletion of the sources and, for the own format, its extras, the second factor, the
// recipients with the signature and the chain-of-custody rows; then the profile row, and the
// mouse-entropy option fixed above the action row.
#include <algorithm>

#include "gui/screens/layout_kit.hpp"

#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

struct Columns {
  std::int32_t left = 0;        // the label column
  std::int32_t label_width = 0;
  std::int32_t field_left = 0;  // the field column
  std::int32_t field_width = 0;
};

constexpr ControlId kColumnLabels[] = {ctl::pack::format_label, ctl::advanced::parts_label,
                                       ctl::advanced::factor_label, ctl::advanced::recipients_label,
                                       ctl::pack::save_row_label};

// The label column is 110 wide, or as wide as its longest label needs with a gap of 10 before
// the fields ("Drugi składnik" touched "Plik-klucz…"), up to a third of the column.
Columns label_and_field_columns(const LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const std::int32_t widest = std::min(std::ranges::max(kit.needs(kColumnLabels)), m.column_width / 3);
  const std::int32_t field_left = m.column_left + std::max(kit.s(110), widest + kit.s(10));
  return {m.column_left, std::max(kit.s(110), widest), field_left, m.column_right - field_left};
}

// Formats, the ZIP and 7z option, parts, the own format's extras and deleting the sources;
// returns the top of the next group.
std::int32_t place_format_rows(LayoutKit& kit, const Columns& c, std::int32_t y) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const ScreenState& state = kit.in.state;
  const std::int32_t step = s(34) + s(6);
  kit.place(ctl::pack::format_label, c.left, y + s(8), c.label_width, s(20));
  kit.place_row({ctl::pack::format_own, ctl::pack::format_zip, ctl::pack::format_7z, ctl::pack::format_tar},
                c.field_left, y, c.field_width);
  kit.place_row(
      {ctl::pack::format_tar_gz, ctl::pack::format_tar_bz2, ctl::pack::format_tar_xz, ctl::pack::format_tar_zst},
      c.field_left, y + step, c.field_width);
  y += 2 * step;
  if (is_zip_or_7z(state.format)) {
    kit.place(ctl::advanced::hide_names, c.field_left, y, c.field_width, s(26));
    y += s(26);
  }
  y += s(10);
  kit.place(ctl::advanced::parts_label, c.left, y + s(8), c.label_width, s(20));
  kit.place_row(
      {ctl::advanced::one_file, ctl::advanced::parts_email, ctl::advanced::parts_700_mb, ctl::advanced::parts_4_gb},
      c.field_left, y, c.field_width);
  y += s(10) + s(34);
  // The check boxes' long captions take the label column too where the field column cuts one.
  static constexpr ControlId kChecks[] = {ctl::advanced::size_padding, ctl::advanced::stronger_protection,
                                          ctl::advanced::self_extracting, ctl::advanced::delete_sources,
                                          ctl::advanced::secure_deletion};
  if (std::ranges::max(kit.needs(kChecks)) + s(26) > c.field_width) {
    return place_extras_and_deletion(kit, c.left, c.field_left + c.field_width - c.left, y) + s(10);
  }
  return place_extras_and_deletion(kit, c.field_left, c.field_width, y) + s(10);
}

// The key file and FIDO2 key row with its note; returns the note's bottom.
std::int32_t place_second_factor(LayoutKit& kit, const Columns& c, std::int32_t y) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  kit.place(ctl::advanced::factor_label, c.left, y + s(8), c.label_width, s(20));
  const std::int32_t key_file = kit.grown(ctl::advanced::key_file, s(130), s(240));
  const std::int32_t create = kit.grown(ctl::advanced::create_key_file, s(170), s(300));
  const std::int32_t fido2 = key_file + s(6) + create + s(10);
  kit.place(ctl::advanced::key_file, c.field_left, y, key_file, s(34));
  kit.place(ctl::advanced::create_key_file, c.field_left + key_file + s(6), y, create, s(34));
  kit.place(ctl::advanced::fido2, c.field_left + fido2, y + s(4), c.field_width - fido2, s(26));
  kit.place(ctl::advanced::key_file_path, c.field_left, y + s(4) + s(34), c.field_width, s(20));
  return y + s(4) + s(34) + s(20);
}

// The recipients, their list and the signature; returns where the rows end.
std::int32_t place_recipients(LayoutKit& kit, const Columns& c, std::int32_t y) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  kit.place(ctl::advanced::recipients_label, c.left, y + s(8), c.label_width, s(20));
  const std::int32_t add = kit.grown(ctl::advanced::add_recipient, s(170), s(300));
  kit.place(ctl::advanced::add_recipient, c.field_left, y, add, s(34));
  kit.place(ctl::advanced::remove_recipients, c.field_left + add + s(6), y,
            kit.grown(ctl::advanced::remove_recipients, s(150), s(300)), s(34));
  const std::int32_t list = y + s(34) + s(4);
  // The recipients and the signer wrap into as many lines as they need, the signer never cut off.
  const std::int32_t summary = std::max(kit.wrapped_height(ctl::advanced::recipients, c.field_width) - 2, s(20));
  kit.place(ctl::advanced::recipients, c.field_left, list, c.field_width, summary);
  kit.place(ctl::advanced::sign, c.field_left, list + summary + s(4), c.field_width, s(26));
  const std::int32_t end = list + summary + s(4) + s(28);
  if (!kit.in.state.sign_with_identity) return end;
  kit.place(ctl::advanced::identity_password_label, c.field_left, end + s(8), s(150), s(20));
  kit.centre(ctl::advanced::identity_password, c.field_left + s(156), end, std::min(s(320), c.field_width - s(156)),
             s(34));
  return end + s(34) + s(4);
}

// The chain-of-custody option and, while it is on, the case field and its note; returns the y
// below them.
std::int32_t place_custody_rows(LayoutKit& kit, const Columns& c, std::int32_t y) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  kit.place(ctl::advanced::custody_report, c.field_left, y, c.field_width, s(26));
  const std::int32_t y1 = y + s(28);
  if (!kit.in.state.custody_option) return y1;
  kit.place(ctl::advanced::case_label, c.field_left, y1 + s(8), s(150), s(20));
  // A framed field, centred in its row as every other one.
  kit.centre(ctl::advanced::case_reference, c.field_left + s(156), y1, std::min(s(320), c.field_width - s(156)), s(34));
  const std::int32_t y2 = y1 + s(34) + s(4);
  kit.place(ctl::advanced::custody_note, c.field_left, y2, c.field_width, s(40));
  return y2 + s(42);
}

}  // namespace

std::int32_t place_extras_and_deletion(LayoutKit& kit, std::int32_t x, std::int32_t width, std::int32_t y) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const ScreenState& state = kit.in.state;
  if (state.format == ArchiveFormat::Kovra) {
    kit.place(ctl::advanced::size_padding, x, y, width, s(26));
    if (state.password_on) {
      y += s(26);
      kit.place(ctl::advanced::stronger_protection, x, y, width, s(26));
    }
    kit.place(ctl::advanced::self_extracting, x, y + s(26), width, s(26));
    y += s(26) + s(26) + s(4);
  }
  kit.place(ctl::advanced::delete_sources, x, y, width, s(26));
  y += s(26);
  if (!state.delete_sources) return y;
  kit.place(ctl::advanced::secure_deletion, x + s(26), y, width - s(26), s(26));
  return y + s(26);
}

void layout_advanced_options(LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const Columns c = label_and_field_columns(kit);
  kit.place(ctl::advanced::heading, m.column_left, m.content_top, m.column_width, s(32));
  std::int32_t y = place_format_rows(kit, c, m.content_top + s(32) + s(10));
  if (kit.in.state.format == ArchiveFormat::Kovra) {
    const std::int32_t recipients = place_second_factor(kit, c, y) + s(10);
    y = place_custody_rows(kit, c, place_recipients(kit, c, recipients) + s(10)) + s(10);
    kit.place(ctl::mouse_entropy::option, m.column_left, m.action_row - s(34), m.column_width, s(26));
  }
  kit.place(ctl::advanced::message, m.column_left, y, m.column_width, s(40));
  y += s(40) + s(10);
  kit.place(ctl::pack::save_row_label, m.column_left, y + s(8), c.label_width, s(20));
  kit.centre(ctl::pack::profile_name, c.field_left, y, c.field_width - s(186), s(34));
  kit.place(ctl::pack::save_profile, m.column_right - s(180), y, s(180), s(34));
  // The frame moves the back button to its place in the title band.
  kit.place(ctl::advanced::back, m.column_right - s(170), m.action_row, s(170), s(34));
}

}  // namespace kovra::gui
