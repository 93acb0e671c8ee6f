// The password vault in its four forms: locked (the master password), the first master password
// or its change (new password, repeat, the hint), and open (the entries, the chosen entry's
// name and password, a row of five buttons). Labels stand in a column of 150, fields from s(10)
// after it to the column's right edge.
#include <algorithm>

#include "gui/screens/layout_kit.hpp"

#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

struct VaultRow {
  ControlId label = 0;
  ControlId field = 0;
  bool eye = false;
  bool generate = false;
};

std::int32_t box_left(const LayoutKit& kit) { return kit.m.column_left + kit.s(150) + kit.s(10); }
std::int32_t box_width(const LayoutKit& kit) { return kit.m.column_right - box_left(kit); }

// The label, the field's box shortened by the eye and "Generuj…" that follow it.
void place_vault_row(LayoutKit& kit, const VaultRow& row, std::int32_t y) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t buttons = (row.generate ? s(110) : 0) + (row.eye ? s(44) : 0);
  const std::int32_t bx = box_left(kit);
  kit.place(row.label, kit.m.column_left, y + s(8), s(150), s(20));
  kit.centre(row.field, bx, y, box_width(kit) - buttons, s(34));
  if (row.eye) kit.place(ctl::vault::eye, bx + box_width(kit) - buttons + s(4), y, s(40), s(34));
  if (row.generate) kit.place(ctl::vault::generate, kit.m.column_right - s(106), y, s(106), s(34));
}

void layout_locked(LayoutKit& kit, std::int32_t y) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  place_vault_row(kit, {ctl::vault::password_label, ctl::vault::password, true, false}, y);
  std::int32_t button = y + s(34) + s(10);
  if (kit.in.state.vault_has_hint) {
    kit.place(ctl::vault::stored_hint, box_left(kit), y + s(4) + s(34), box_width(kit), s(40));
    button += s(40);
  }
  kit.place(ctl::vault::action, box_left(kit), button, s(180), s(34));
  kit.place(ctl::vault::message, box_left(kit), button + s(10) + s(34), box_width(kit), s(20));
  const std::int32_t forgotten = kit.grown(ctl::vault::forgotten, s(280), kit.m.column_width / 2);
  kit.place(ctl::vault::forgotten, kit.m.column_right - forgotten, kit.m.action_row, forgotten, s(34));
}

// The first master password (form 1) or its change (form 2, the present one first).
void layout_master_password(LayoutKit& kit, std::int32_t y) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const bool change = kit.in.state.vault_form == 2;
  if (change) {
    place_vault_row(kit, {ctl::vault::password_label, ctl::vault::password, true, false}, y);
    y += s(6) + s(34);
  }
  place_vault_row(kit, {ctl::vault::new_password_label, ctl::vault::new_password, !change, true}, y);
  const std::int32_t repeat = y + s(6) + s(34);
  place_vault_row(kit, {ctl::vault::repeat_label, ctl::vault::repeat, false, false}, repeat);
  const std::int32_t strength = repeat + s(10) + s(34);
  kit.place(ctl::vault::add_hint, box_left(kit), strength, box_width(kit), s(26));
  std::int32_t hint = strength + s(6) + s(26);
  if (kit.in.state.vault_hint_wanted) {
    place_vault_row(kit, {ctl::vault::hint_label, ctl::vault::hint, false, false}, hint);
    hint += s(10) + s(34);
  }
  kit.place(ctl::vault::action, box_left(kit), hint, s(220), s(34));
  kit.place(ctl::vault::message, box_left(kit), hint + s(10) + s(34), box_width(kit), s(40));
}

// The open vault: the entries take the height the rows under them leave, so that the message
// line ends where the viewport does.
void layout_open(LayoutKit& kit, std::int32_t y) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t below = s(10) + s(34) + s(6) + s(34) + s(10) + s(34) + s(10) + s(20);
  const std::int32_t list = std::max(s(80), std::max(m.action_row - s(16) - s(8), m.content_top) - y - below);
  kit.place(ctl::vault::entries, m.column_left, y, m.column_width, list);
  kit.out.columns.push_back({ctl::vault::entries, {m.column_width - s(8)}});
  const std::int32_t name = y + list + s(10);
  place_vault_row(kit, {ctl::vault::name_label, ctl::vault::name, false, false}, name);
  const std::int32_t password = name + s(6) + s(34);
  place_vault_row(kit, {ctl::vault::password_label, ctl::vault::password, true, true}, password);
  const std::int32_t buttons = password + s(34) + s(10);
  const ControlId last = kit.in.state.vault_pick ? ctl::vault::use_selected : ctl::vault::master_password;
  kit.place_row({ctl::vault::action, ctl::vault::change, ctl::vault::remove, ctl::vault::copy_password, last},
                box_left(kit), buttons, box_width(kit));
  kit.place(ctl::vault::message, box_left(kit), buttons + s(34) + s(10), box_width(kit), s(20));
  kit.place(ctl::vault::reveal, m.column_right - s(326), m.action_row, s(160), s(34));
  kit.place(ctl::vault::lock, m.column_right - s(160), m.action_row, s(160), s(34));
}

}  // namespace

void layout_vault(LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  kit.place(ctl::vault::heading, m.column_left, m.content_top, m.column_width, s(32));
  kit.place(ctl::vault::description, m.column_left, m.content_top + s(32), m.column_width, s(40));
  const std::int32_t rows = m.content_top + s(32) + s(40) + s(10);
  switch (kit.in.state.vault_form) {
    case 1:
    case 2: layout_master_password(kit, rows); break;
    case 3: layout_open(kit, rows); break;
    default: layout_locked(kit, rows); break;
  }
  // The frame moves the back button to its place in the title band.
  kit.place(ctl::vault::close, m.column_left, m.action_row, s(120), s(34));
}

}  // namespace kovra::gui
