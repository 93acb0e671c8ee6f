// The owner-draw half of control_lists.hpp: the painter of each button and its chosen state.
#include <algorithm>
#include <span>
#include <vector>

#include "gui/base/control_lists.hpp"

#include "gui/base/control_catalogue.hpp"
#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

// The chosen one of an option group: the id at the index of the value.
bool chosen_in(std::span<const ControlId> group, ControlId id, std::size_t value) {
  // The bounds test comes first, so a value beyond the group leaves all its options unmarked
  // instead of reading past the end.
  return value < group.size() && group[value] == id;
}

// Levels count from 1, so a 0 fills the first place and the stored code serves as the index: level
// 2 gives `level_normal`.
constexpr ControlId kLevels[] = {0, ctl::pack::level_fast, ctl::pack::level_normal, ctl::pack::level_maximum};
// Filled in the same way for codes 1 to 5; the default cipher 2 gives `cipher_two`.
constexpr ControlId kCiphers[] = {0,
                                  ctl::pack::cipher_aes,
                                  ctl::pack::cipher_two,
                                  ctl::pack::cipher_twofish,
                                  ctl::pack::cipher_serpent,
                                  ctl::pack::cipher_three};
// These kinds count from 0 and need no filler, as do the channels and generator modes below.
constexpr ControlId kPasswordKinds[] = {ctl::pack::kind_phrase, ctl::pack::kind_no_phrase, ctl::pack::kind_alphanumeric,
                                        ctl::pack::kind_alphanumeric_phrase};
constexpr ControlId kChannels[] = {ctl::send::channel_email, ctl::send::channel_cloud, ctl::send::channel_medium};
constexpr ControlId kGeneratorModes[] = {ctl::generator::mode_characters, ctl::generator::mode_words,
                                         ctl::generator::mode_phrase};

// The result is an index into `kParts` in `checked_group`, so the two must keep the same order.
std::size_t part_size_index(std::uint64_t part_size) {
  switch (part_size) {
    case 0: return 0;
    case kEmailPartSize: return 1;
    case 700'000'000: return 2;
    case 4'000'000'000: return 3;
  }
  // One past the last of the four options: a part size of 100,000,000 gives 4, and none of them
  // shows as chosen.
  return 4;
}

// The id is tried against each group with that group's own value, so an id that belongs to none of
// them fails every test and is left to the other checks.
bool checked_group(const ScreenState& s, ControlId id) {
  constexpr ControlId kParts[] = {ctl::advanced::one_file, ctl::advanced::parts_email, ctl::advanced::parts_700_mb,
                                  ctl::advanced::parts_4_gb};
  return chosen_in(kLevels, id, s.level) || chosen_in(kCiphers, id, s.cipher) ||
         chosen_in(kFormatButtons, id, static_cast<std::size_t>(s.format)) || chosen_in(kPasswordKinds, id, s.password_kind) ||
         chosen_in(kChannels, id, s.send_channel) ||
         chosen_in(kGeneratorModes, id, s.generator_mode) ||
         chosen_in(kParts, id, part_size_index(s.part_size));
}

// The top bar's box, which is no screen's.
constexpr CheckBoxRow kTopBarCheckBoxes[] = {{ctl::top_bar::contrast, &ScreenState::forced_contrast}};

// The array of spans is set up once and only views the folders' rows, so those rows must live as
// long as the program.
std::span<const std::span<const CheckBoxRow>> check_box_tables() {
  static const std::span<const CheckBoxRow> tables[] = {
      pack_check_boxes(),    open_check_boxes(),        send_check_boxes(), secrets_check_boxes(),
      identity_check_boxes(), pdf_protect_check_boxes(), kTopBarCheckBoxes};
  return tables;
}

bool checked_flag(const ScreenState& s, ControlId id) {
  for (const std::span<const CheckBoxRow> rows : check_box_tables()) {
    const auto row = std::ranges::find(rows, id, &CheckBoxRow::id);
    // The first table that lists the id decides. The row holds a pointer to a member, so the flag
    // is read from the state passed in.
    if (row != rows.end()) return s.*(row->field);
  }
  return false;
}

// What a button shows that is no flag of its own: the home tiles the mode, "Inne ▾" a compressed
// TAR format, the mouse-entropy option its flag only where it acts; and the Polish phrase always
// has its capitals, whatever their box says.
bool checked_by_rule(const ScreenState& s, ControlId id) {
  switch (id) {
    case ctl::home::pack_tile: return s.home_mode < 2;
    case ctl::home::open_tile: return s.home_mode == 2;
    case ctl::home::links_tile: return s.home_mode == 3;
    // With TAR.GZ chosen, this button and the format's own button both count as checked.
    case ctl::pack::format_other: return is_compressed_tar(s.format);
    case ctl::mouse_entropy::option: return s.mouse_entropy && mouse_entropy_option_enabled(s);
    case ctl::generator::upper: return s.generator_mode == 2;
  }
  return false;
}

}  // namespace

ButtonLook button_kind(ControlId id, bool pdf_mode) {
  // Decided before the catalogue is asked, so the look in this button's row has no effect in
  // either mode.
  if (id == ctl::pdf_protect::finish) return ButtonLook{pdf_mode ? ButtonKind::Primary : ButtonKind::Secondary};
  return control_roles(id).look;
}

bool is_control_checked(const ScreenState& state, ControlId id) {
  // Id 0 is refused first because it is the filler in `kLevels` and `kCiphers`: with a level of 0
  // it would otherwise count as chosen.
  return id != 0 && (checked_group(state, id) || checked_by_rule(state, id) || checked_flag(state, id));
}

// Searches only the rows it is given, so a flow cannot flip a box that it does not list; on false
// the state is untouched.
bool toggle_check_box(std::span<const CheckBoxRow> rows, ScreenState& state, ControlId id) {
  const auto row = std::ranges::find(rows, id, &CheckBoxRow::id);
  if (row == rows.end()) return false;
  state.*(row->field) = !(state.*(row->field));
  return true;
}

std::vector<CheckBoxRow> all_check_boxes() {
  std::vector<CheckBoxRow> rows;
  // Keeps the order of the tables, in which `checked_flag` also searches.
  for (const std::span<const CheckBoxRow> table : check_box_tables()) rows.insert(rows.end(), table.begin(), table.end());
  return rows;
}

bool mouse_entropy_option_enabled(const ScreenState& s) {
  const bool send = s.screen == Screen::SendWizard || s.screen == Screen::SendSummary;
  // Both conditions must hold to disable the option: `send_without_password` left on has no effect
  // on the pack screen.
  return !(send && s.send_without_password);
}

}  // namespace kovra::gui
