// The pack screen in two columns of cards. On the left the files card (the list of files to
// pack, with the add button in its title band), the output card and the profile card; on the
// right the options card (format, compression, password and encryption). The files list grows
// so that the profile card ends level with the options card. A window too narrow for the
// options beside the files stacks the four cards in one column, the options last, and the
// screen scrolls. The status line and "Spakuj" stand in the action row.
#include <algorithm>
#include <array>
#include <iterator>

#include "gui/screens/layout_kit.hpp"

#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

constexpr std::size_t kFilesCard = 0;
constexpr std::size_t kOutputCard = 1;
constexpr std::size_t kOptionsCard = 2;
constexpr std::size_t kProfileCard = 3;

// The rows inside the cards, each inset s(18) from its card's edges.
struct PackColumns {
  std::int32_t card_width = 0;  // of each left card
  std::int32_t left = 0, right = 0;  // left rows
  std::int32_t options_left = 0;  // the options card's left edge
  std::int32_t inner_left = 0, inner_right = 0;  // right rows
  std::int32_t field_left = 0;  // the password fields' column
  std::int32_t inset = 0;
  bool one_column = false;
};

// The narrowest the options card's rows may be beside the files (the formats' row with its
// captions), and the files list's height when the cards stand in one column.
constexpr std::int32_t kOptionsMinWidth = 400;
constexpr std::int32_t kOneColumnListHeight = 140;

// The labels beside the password fields and the length take 80, or what the longest of them
// needs in the language shown ("Wiederholen", "Mot de passe") with a gap before the fields, up to
// a third of the rows.
std::int32_t field_labels_width(const LayoutKit& kit, std::int32_t rows_width) {
  constexpr ControlId kFieldLabels[] = {ctl::pack::password_label, ctl::pack::repeat_label, ctl::pack::length_label};
  const std::int32_t widest = std::ranges::max(kit.needs(kFieldLabels)) + kit.s(14);
  return std::clamp(widest, kit.s(80), std::max(kit.s(80), rows_width / 3));
}

PackColumns pack_columns(const LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  PackColumns c;
  c.card_width = (m.column_width - kit.s(20)) / 2;
  c.inset = kit.s(18);
  c.left = m.column_left + c.inset;
  c.right = m.column_left + c.card_width - c.inset;
  c.options_left = m.column_left + c.card_width + kit.s(20);
  c.inner_left = c.options_left + c.inset;
  c.inner_right = m.column_right - c.inset;
  c.field_left = c.inner_left + field_labels_width(kit, c.inner_right - c.inner_left);
  if (c.inner_right - c.inner_left >= kit.s(kOptionsMinWidth)) return c;
  c.one_column = true;
  c.card_width = m.column_width;
  c.right = m.column_right - c.inset;
  c.options_left = m.column_left;
  c.inner_left = c.left;
  c.inner_right = c.right;
  c.field_left = c.inner_left + field_labels_width(kit, c.inner_right - c.inner_left);
  return c;
}

// The own format takes nine units, ZIP, 7z and TAR four each, "Inne ▾" the rest.
std::int32_t place_formats(LayoutKit& kit, const PackColumns& c, std::int32_t y) {
  const std::int32_t width = c.inner_right - c.inner_left;
  kit.place(ctl::pack::format_label, c.inner_left, y, width, kit.s(20));
  const std::int32_t row = y + kit.s(22);
  const std::int32_t units = width - 4 * kit.s(6);
  constexpr ControlId kFormats[] = {ctl::pack::format_own, ctl::pack::format_zip, ctl::pack::format_7z,
                                    ctl::pack::format_tar};
  constexpr std::int32_t kShares[] = {9, 4, 4, 4};
  std::vector<std::int32_t> widths;
  for (std::int32_t share : kShares) widths.push_back(units * share / 26);
  // "Inne ▾" keeps the room its caption needs; the four formats share what is left by their
  // shares, each keeping its own caption's need.
  const std::int32_t other_room = units - widths[0] - widths[1] - widths[2] - widths[3];
  const std::int32_t other_needs = kit.grown(ctl::pack::format_other, other_room, width / 3);
  if (other_needs > other_room) widths = split_row(kit.needs(kFormats), kShares, units - other_needs);
  std::int32_t x = c.inner_left;
  for (std::size_t k = 0; k < widths.size(); ++k) {
    kit.place(kFormats[k], x, row, widths[k], kit.s(34));
    x += widths[k] + kit.s(6);
  }
  kit.place(ctl::pack::format_other, x, row, c.inner_right - x, kit.s(34));
  return row + kit.s(34);
}

// Two controls side by side in the given widths while both captions fit them, else one under
// the other, each as wide as its caption needs within the row; `row` gives the left edge, top,
// width and height of the first row. Returns the bottom of the last row.
std::int32_t place_pair(LayoutKit& kit, const std::array<ControlId, 2>& ids, const std::array<std::int32_t, 2>& widths,
                        std::int32_t gap, const Place& row, std::int32_t step) {
  const std::vector<std::int32_t> needs = kit.needs(ids);
  if (needs[0] <= widths[0] && needs[1] <= widths[1]) {
    kit.place(ids[0], row.x, row.y, widths[0], row.height);
    kit.place(ids[1], row.x + widths[0] + gap, row.y, widths[1], row.height);
    return row.y + row.height;
  }
  for (std::size_t k = 0; k < ids.size(); ++k) {
    kit.place(ids[k], row.x, row.y + static_cast<std::int32_t>(k) * step, kit.grown(ids[k], widths[k], row.width),
              row.height);
  }
  return row.y + step + row.height;
}

// The password switch keeps what its caption needs; "Zmień hasło…" (the security window) ends
// its row, as wide as its own caption needs, or stands under it where both do not fit side by
// side. Returns the rows' bottom.
std::int32_t place_password_switch(LayoutKit& kit, const PackColumns& c, std::int32_t y) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t width = c.inner_right - c.inner_left;
  const std::int32_t change = kit.grown(ctl::security::change_password, s(140), width);
  constexpr ControlId kSwitch[] = {ctl::pack::password_on};
  if (kit.needs(kSwitch)[0] + s(6) + change <= width) {
    kit.place(ctl::pack::password_on, c.inner_left, y, width - change - s(6), s(26));
    kit.place(ctl::security::change_password, c.inner_right - change, y - s(2), change, s(30));
    return y + s(26);
  }
  kit.place(ctl::pack::password_on, c.inner_left, y, width, s(26));
  kit.place(ctl::security::change_password, c.inner_left, y + s(30), change, s(30));
  return y + s(30) + s(30);
}

// Format description, compression and the password switch with the button of the security
// window under the card's top; returns the bottom of the switch's rows.
std::int32_t place_format_and_level(LayoutKit& kit, const PackColumns& c, std::int32_t top) {
  const std::int32_t width = c.inner_right - c.inner_left;
  const std::int32_t formats_end = place_formats(kit, c, top + kit.s(40) + kit.s(4));
  const std::int32_t hint = formats_end + kit.s(4);
  const std::int32_t hint_height = kit.wrapped_height(ctl::pack::format_note, width);
  kit.place(ctl::pack::format_note, c.inner_left, hint, width, hint_height);
  const std::int32_t level = hint + hint_height + kit.s(6);
  kit.place(ctl::pack::level_label, c.inner_left, level, width, kit.s(20));
  kit.place_row({ctl::pack::level_fast, ctl::pack::level_normal, ctl::pack::level_maximum}, c.inner_left,
                level + kit.s(22), width);
  return place_password_switch(kit, c, level + kit.s(22) + kit.s(34) + kit.s(10));
}

// Password, repeat, generate and vault, strength, the two options; returns the next row's top.
std::int32_t place_password_rows(LayoutKit& kit, const PackColumns& c, std::int32_t y) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t step = s(34) + s(6);
  const std::int32_t field_width = c.inner_right - c.field_left;
  kit.place(ctl::pack::password_label, c.inner_left, y + s(8), c.field_left - c.inner_left, s(20));
  kit.centre(ctl::pack::password, c.field_left, y, field_width - s(40) - s(6), s(34));
  kit.place(ctl::pack::eye, c.inner_right - s(40), y, s(40), s(34));
  kit.place(ctl::pack::repeat_label, c.inner_left, y + step + s(8), c.field_left - c.inner_left, s(20));
  kit.centre(ctl::pack::repeat, c.field_left, y + step, field_width - s(40) - s(6), s(34));
  // In a narrow column the vault button ends at the card's inner edge.
  const std::int32_t vault_width = std::min(s(120), field_width - s(116));
  const std::int32_t meter = place_pair(kit, {ctl::pack::generate, ctl::pack::from_vault}, {s(110), vault_width}, s(6),
                                        {c.field_left, y + 2 * step, field_width, s(34)}, step) +
                             s(6);
  // The strength word takes the room its text needs ("At least 5 characters") from the bar.
  const std::int32_t word = kit.grown(ctl::pack::strength, s(140), field_width - s(60) - s(10));
  const std::int32_t meter_width = std::max(field_width - word - s(10), s(60));
  kit.out.painted[kPackMeterItem] = {c.field_left, meter + s(7), c.field_left + meter_width, meter + s(11)};
  kit.place(ctl::pack::strength, c.field_left + meter_width + s(10), meter, field_width - meter_width - s(10), s(20));
  const std::int32_t options = meter + s(20) + s(4);
  // "Pokaż hasło" is short; the rest of the row goes to "Zapamiętaj hasło w sejfie". Where the
  // field column cuts a caption, the two options take the labels' column too.
  constexpr std::array<ControlId, 2> kOptions = {ctl::pack::show_password, ctl::pack::remember_password};
  const std::int32_t x = std::ranges::max(kit.needs(kOptions)) > field_width ? c.inner_left : c.field_left;
  const std::int32_t room = c.inner_right - x;
  const std::int32_t show = std::min(s(120), room / 2);
  return place_pair(kit, kOptions, {show, room - show}, 0, {x, options, room, s(26)}, s(26)) + s(10);
}

// The kind and length of a generated password; returns the length row's top.
std::int32_t place_generator_rows(LayoutKit& kit, const PackColumns& c, std::int32_t y) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t step = s(34) + s(6);
  const std::int32_t width = c.inner_right - c.inner_left;
  kit.place(ctl::pack::password_kind_label, c.inner_left, y, width, s(20));
  // Two kinds a row, or one where a caption does not fit half the row.
  constexpr ControlId kLetterKinds[] = {ctl::pack::kind_phrase, ctl::pack::kind_no_phrase};
  constexpr ControlId kWordKinds[] = {ctl::pack::kind_alphanumeric, ctl::pack::kind_alphanumeric_phrase};
  const std::int32_t words = kit.place_wrapped(kLetterKinds, c.inner_left, y + s(22), width, s(34), step) + s(6);
  const std::int32_t length = kit.place_wrapped(kWordKinds, c.inner_left, words, width, s(34), step) + s(6);
  const std::int32_t fx = c.field_left;
  kit.place(ctl::pack::length_label, c.inner_left, length + s(8), fx - c.inner_left, s(20));
  kit.centre(ctl::pack::length, fx, length, s(64), s(34));
  kit.place(ctl::pack::length_down, fx + s(76), length, s(38), s(34));
  kit.place(ctl::pack::length_up, fx + s(118), length, s(38), s(34));
  kit.place(ctl::pack::length_unit, fx + s(166), length + s(8), c.inner_right - fx - s(166), s(20));
  return length;
}

// The five ciphers of the own format side by side while each caption fits (the chosen one is
// bolder and ticked, and the row is laid out again at each choice), else wrapped into as many
// rows as they need; returns the bottom of the last row.
std::int32_t place_own_ciphers(LayoutKit& kit, const PackColumns& c, std::int32_t row) {
  constexpr ControlId kCiphers[] = {ctl::pack::cipher_aes, ctl::pack::cipher_two, ctl::pack::cipher_twofish,
                                    ctl::pack::cipher_serpent, ctl::pack::cipher_three};
  return kit.place_wrapped(kCiphers, c.inner_left, row, c.inner_right - c.inner_left, kit.s(34), kit.s(34) + kit.s(6));
}

// The ciphers (all five for the own format, AES alone for the others) and their description;
// returns the column's end.
std::int32_t place_cipher_rows(LayoutKit& kit, const PackColumns& c, std::int32_t y) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t width = c.inner_right - c.inner_left;
  kit.place(ctl::pack::cipher_label, c.inner_left, y, width, s(20));
  const std::int32_t row = y + s(22);
  std::int32_t row_end = row + s(34);
  if (kit.in.state.format == ArchiveFormat::Kovra) {
    row_end = place_own_ciphers(kit, c, row);
  } else {
    kit.place(ctl::pack::cipher_aes, c.inner_left, row, kit.grown(ctl::pack::cipher_aes, s(140), width), s(34));
  }
  const std::int32_t hint = row_end + s(4);
  const std::int32_t hint_height = kit.wrapped_height(ctl::pack::cipher_note, width);
  kit.place(ctl::pack::cipher_note, c.inner_left, hint, width, hint_height);
  return hint + hint_height;
}

// The options card from its top; returns its bottom.
std::int32_t place_options_card(LayoutKit& kit, const PackColumns& c, std::int32_t top) {
  std::int32_t end = place_format_and_level(kit, c, top) + kit.s(6);
  if (kit.in.state.password_on) {
    const std::int32_t generator = place_password_rows(kit, c, end);
    const std::int32_t length = place_generator_rows(kit, c, generator);
    end = place_cipher_rows(kit, c, length + kit.s(34) + kit.s(10));
  }
  const FrameMeasures& m = kit.m;
  kit.out.cards[kOptionsCard] = {c.options_left, top, m.column_right, end + c.inset};
  return end + c.inset;
}

Rect left_card(const LayoutKit& kit, const PackColumns& c, std::int32_t top, std::int32_t bottom) {
  return {kit.m.column_left, top, kit.m.column_left + c.card_width, bottom};
}

// The files card with its list of the given height; returns the card's bottom.
std::int32_t place_files_card(LayoutKit& kit, const PackColumns& c, std::int32_t list_height) {
  const std::int32_t top = kit.m.content_top;
  // The add button stands beside the card's title while its caption fits there, else on a row
  // of its own under the title; the title keeps what it needs in the language shown.
  const std::int32_t title_room =
      std::max(kit.s(110), kit.card_title_need(kFilesCard) - 2 * c.inset + kit.s(12));
  const std::int32_t room_beside = c.right - c.left - title_room;
  const std::int32_t beside = kit.grown(ctl::pack::add_files_and_folders, kit.s(240), room_beside);
  const bool own_row =
      beside > room_beside || kit.grown(ctl::pack::add_files_and_folders, kit.s(240), c.right - c.left) > beside;
  std::int32_t list = top + kit.s(12) + kit.s(40);
  if (own_row) {
    kit.place(ctl::pack::add_files_and_folders, c.left, list, c.right - c.left, kit.s(34));
    list += kit.s(40);
  } else {
    kit.place(ctl::pack::add_files_and_folders, c.right - beside, top + kit.s(10), beside, kit.s(34));
  }
  kit.place(ctl::pack::files, c.left, list, c.right - c.left, list_height);
  kit.out.cards[kFilesCard] = left_card(kit, c, top, list + list_height + c.inset);
  return list + list_height + c.inset;
}

std::int32_t place_output_card(LayoutKit& kit, const PackColumns& c, std::int32_t top) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t label = top + s(40) + s(4);
  kit.place(ctl::pack::output_label, c.left, label, c.right - c.left, s(20));
  const std::int32_t row = label + s(22);
  // The path takes what its buttons, each as wide as its caption needs, leave of the row.
  const std::span<const ControlId> buttons = pack_output_row_buttons();
  std::vector<std::int32_t> widths;
  std::int32_t buttons_width = 0;
  for (ControlId id : buttons) {
    widths.push_back(kit.grown(id, s(140), (c.right - c.left) / 2));
    buttons_width += widths.back() + s(6);
  }
  kit.centre(ctl::pack::output_path, c.left, row, c.right - c.left - buttons_width, s(34));
  std::int32_t x = c.right - buttons_width + s(6);
  for (std::size_t k = 0; k < buttons.size(); ++k) {
    kit.place(buttons[k], x, row, widths[k], s(34));
    x += widths[k] + s(6);
  }
  kit.out.cards[kOutputCard] = left_card(kit, c, top, row + s(34) + c.inset);
  return row + s(34) + c.inset;
}

// The profile chooser with the band the painter uses under it, the save-as-profile row while it
// is open, the profile status and its two buttons.
std::int32_t place_profile_card(LayoutKit& kit, const PackColumns& c, std::int32_t top) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t width = c.right - c.left;
  const std::int32_t label = top + s(44);
  kit.place(ctl::pack::profile_label, c.left, label, width, s(20));
  kit.place(ctl::pack::profile, c.left, label + s(22) + s(3), width, s(300));
  const std::int32_t notice = label + s(22) + s(38);
  kit.out.painted[kPackNoticeItem] = {c.left, notice, c.right, notice + s(26)};
  std::int32_t y = notice + s(26) + s(6);
  if (kit.in.state.save_row_open) {
    kit.place(ctl::pack::save_row_label, c.left, y, width, s(20));
    kit.centre(ctl::pack::profile_name, c.left, y + s(22), width - s(196), s(34));
    kit.place(ctl::pack::save_profile, c.right - s(190), y + s(22), s(190), s(34));
    y += s(22) + s(34) + s(6);
  }
  kit.place(ctl::pack::profile_status, c.left, y, width, s(40));
  const std::int32_t half = (width - s(6)) / 2;
  kit.place(ctl::pack::open_save_row, c.left, y + s(44), half, s(34));
  kit.place(ctl::pack::change_options, c.right - half, y + s(44), half, s(34));
  kit.out.cards[kProfileCard] = left_card(kit, c, top, y + s(44) + s(34) + c.inset);
  return y + s(44) + s(34) + c.inset;
}

// Returns the profile card's bottom.
std::int32_t place_left_column(LayoutKit& kit, const PackColumns& c, std::int32_t list_height) {
  const std::int32_t output = place_files_card(kit, c, list_height) + kit.s(14);
  const std::int32_t profile = place_output_card(kit, c, output) + kit.s(14);
  return place_profile_card(kit, c, profile);
}

}  // namespace

void layout_pack(LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const PackColumns c = pack_columns(kit);
  if (c.one_column) {
    place_options_card(kit, c, place_left_column(kit, c, s(kOneColumnListHeight)) + s(14));
  } else {
    const std::int32_t options_end = place_options_card(kit, c, m.content_top);
    // A trial run with the shortest list tells how much it must grow to end level.
    LayoutKit trial = kit;
    const std::int32_t shortest_end = place_left_column(trial, c, s(80));
    place_left_column(kit, c, s(80) + std::max(options_end - shortest_end, 0));
  }
  kit.place(ctl::pack::status, m.column_left, m.action_row, m.column_width - s(280), s(22));
  kit.place(ctl::pack::start, m.column_right - s(260), m.action_row - s(8), s(260), s(8) + s(34));
  // The frame moves the back button to its place in the title band.
  kit.place(ctl::pack::back, m.column_left, m.action_row, s(120), s(34));
}

}  // namespace kovra::gui
