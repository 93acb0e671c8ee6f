// The owner-draw half of control_lists.hpp: the painter kind of each button and its chosen state.
#include <algorithm>
#include <span>

#include "gui/base/control_lists.hpp"

namespace kovra::gui {

namespace {

constexpr ControlId kPrimary[] = {221, 241, 309, 508, 605, 732, 746, 908, 964, 1502, 1608, 1706,
                                  1773, 1802, 1843};
constexpr ControlId kOptions[] = {206, 207, 208, 218, 219, 230, 231, 232, 252, 253, 254, 255,
                                  256, 257, 260, 261, 262, 263, 278, 708, 709, 710, 951, 952,
                                  968, 1606, 1607, 1734, 2403, 2404, 2405, 2406};
constexpr ControlId kCheckBoxes[] = {209, 216, 233, 258, 264, 265, 266, 271, 306,
                                     312, 714, 925, 956, 957, 958, 959, 962, 1500,
                                     1611, 1723, 1745, 1784, 1810, 1821, 1825, 1839};
constexpr ControlId kEyes[] = {212, 305, 718, 907};
constexpr ControlId kTextLinks[] = {102, 104, 723, 920, 1767, 1769};
constexpr ControlId kSideChoosers[] = {1721, 1722, 1724};

struct Glyph {
  ControlId id;
  std::uint8_t glyph;
};
constexpr Glyph kAccentGlyphs[] = {{101, 0},  {103, 1},  {105, 2},  {703, 3},  {705, 4},
                                   {1700, 3}, {1712, 3}, {1714, 3}, {1717, 4}, {1719, 5},
                                   {1720, 6}, {1725, 7}, {1846, 8}};

bool listed(std::span<const ControlId> ids, ControlId id) {
  return std::ranges::find(ids, id) != ids.end();
}

std::optional<ButtonLook> listed_look(ControlId id) {
  if (listed(kPrimary, id)) return ButtonLook{ButtonKind::Primary};
  if (id >= 1600 && id <= 1605) return ButtonLook{ButtonKind::GlyphTile, std::uint8_t(id - 1600)};
  if (listed(kOptions, id)) return ButtonLook{ButtonKind::Option};
  if (listed(kCheckBoxes, id)) return ButtonLook{ButtonKind::CheckBox};
  if (listed(kEyes, id)) return ButtonLook{ButtonKind::Eye};
  if (listed(kTextLinks, id)) return ButtonLook{ButtonKind::TextLink};
  if (listed(kSideChoosers, id)) return ButtonLook{ButtonKind::SideChooser};
  if (id == 227) return ButtonLook{ButtonKind::VaultPicker};
  if (id == 1739) return ButtonLook{ButtonKind::ScrollArrow, 1};
  if (id == 1740) return ButtonLook{ButtonKind::ScrollArrow, 0};
  const auto* accent = std::ranges::find(kAccentGlyphs, id, &Glyph::id);
  if (accent != std::end(kAccentGlyphs)) return ButtonLook{ButtonKind::AccentGlyph, accent->glyph};
  return std::nullopt;
}

// The chosen one of an option group: the id at the index of the value.
bool chosen_in(std::span<const ControlId> group, ControlId id, std::size_t value) {
  return value < group.size() && group[value] == id;
}

constexpr ControlId kLevels[] = {0, 206, 207, 208};
constexpr ControlId kCiphers[] = {0, 218, 219, 230, 231, 232};
constexpr ControlId kFormats[] = {252, 253, 254, 1606, 255, 1607, 256, 257};
constexpr ControlId kPasswordKinds[] = {2403, 2404, 2405, 2406};
constexpr ControlId kChannels[] = {708, 709, 710};
constexpr ControlId kGeneratorModes[] = {951, 952, 968};

std::size_t part_size_index(std::uint64_t part_size) {
  switch (part_size) {
    case 0: return 0;
    case kEmailPartSize: return 1;
    case 700'000'000: return 2;
    case 4'000'000'000: return 3;
  }
  return 4;
}

bool checked_group(const ScreenState& s, ControlId id) {
  constexpr ControlId kParts[] = {260, 261, 262, 263};
  return chosen_in(kLevels, id, s.level) || chosen_in(kCiphers, id, s.cipher) ||
         chosen_in(kFormats, id, s.format) || chosen_in(kPasswordKinds, id, s.password_kind) ||
         chosen_in(kChannels, id, s.send_channel) ||
         chosen_in(kGeneratorModes, id, s.generator_mode) ||
         chosen_in(kParts, id, part_size_index(s.part_size));
}

bool checked_flag(const ScreenState& s, ControlId id) {
  switch (id) {
    case 101: return s.home_mode < 2;
    case 103: return s.home_mode == 2;
    case 105: return s.home_mode == 3;
    case 209: case 1723: return s.password_on;
    case 216: case 306: return s.show_passwords;
    case 233: return s.remember_pack_password;
    case 278: return s.format >= 4 && s.format <= 7;
    case 258: return s.hide_names;
    case 264: return s.self_extracting;
    case 265: return s.delete_sources;
    case 266: return s.secure_deletion;
    case 271: return s.fido2;
    case 1611: return s.size_padding;
    case 1745: return s.stronger_protection;
    case 312: return s.remember_open_password;
    case 714: return s.send_without_password;
    case 925: return s.vault_hint;
    case 956: return s.lower;
    case 957: return s.upper || s.generator_mode == 2;
    case 958: return s.digits;
    case 959: return s.special;
    case 962: return s.show_generated;
    case 1500: return s.mouse_entropy && mouse_entropy_option_enabled(s);
    case 1734: return s.forced_contrast;
    case 1784: return s.sign_with_identity;
    case 1810: return s.custody_option;
    case 1821: return s.protect_with_fido2;
    case 1825: return s.remove_fido2;
    case 1839: return s.show_pdf_password;
  }
  return false;
}

}  // namespace

ButtonLook button_kind(ControlId id, bool pdf_mode) {
  if (id == 1845) return ButtonLook{pdf_mode ? ButtonKind::Primary : ButtonKind::Secondary};
  return listed_look(id).value_or(ButtonLook{ButtonKind::Secondary});
}

bool is_control_checked(const ScreenState& state, ControlId id) {
  return id != 0 && (checked_group(state, id) || checked_flag(state, id));
}

bool mouse_entropy_option_enabled(const ScreenState& s) {
  const bool send = s.screen == Screen::SendWizard || s.screen == Screen::SendSummary;
  return !(send && s.send_without_password);
}

}  // namespace kovra::gui
