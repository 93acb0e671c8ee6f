// The controls of the home, pack, advanced options and result screens and the security window's
// buttons: their names, their rows (everything about a control that never changes: class, style,
// caption, look), which of them each screen shows in its present state and every id each screen
// answers. control_ids.hpp joins the names of all screen folders, control_catalogue.cpp their rows
// in creation order, control_lists.cpp their screens.
#pragma once

#include <span>
#include <vector>

#include "gui/base/control_names.hpp"
#include "gui/base/control_traits.hpp"

// X(screen, name, number)
#define KOVRA_HOME_CONTROLS(X)                                                                   \
  X(home, pack_tile, 101) X(home, pick_folder_link, 102) X(home, open_tile, 103)                  \
  X(home, send_link, 104) X(home, links_tile, 105) X(home, add_tile, 1600)                        \
  X(home, extract_tile, 1601) X(home, test_tile, 1602) X(home, send_tile, 1603)                   \
  X(home, link_analysis_tile, 1604) X(home, repair_tile, 1605) X(home, add_files, 1700)           \
  X(home, add_folder, 1711) X(home, add_files_and_folders, 1712) X(home, clear_list, 1713)        \
  X(home, files, 1716) X(home, remove_from_list, 1717) X(home, status, 1718)                      \
  X(home, show_all_links, 1719) X(home, link_report, 1720) X(home, format_chooser, 1721)          \
  X(home, level_chooser, 1722) X(home, password_on, 1723) X(home, cipher_chooser, 1724)           \
  X(home, advanced_options, 1725) X(home, advanced_note, 1726) X(home, password_off_note, 1727)   \
  X(home, format_label, 1728) X(home, level_label, 1729) X(home, cipher_label, 1730)              \
  X(home, scroll_up, 1739) X(home, scroll_down, 1740) X(home, password_note, 1743)

#define KOVRA_PACK_CONTROLS(X)                                                                   \
  X(pack, files_title, 201) X(pack, output_label, 202) X(pack, output_path, 203)                  \
  X(pack, change_place, 204) X(pack, level_label, 205) X(pack, level_fast, 206)                   \
  X(pack, level_normal, 207) X(pack, level_maximum, 208) X(pack, password_on, 209)                \
  X(pack, password_label, 210) X(pack, password, 211) X(pack, eye, 212)                           \
  X(pack, repeat_label, 213) X(pack, repeat, 214) X(pack, strength, 215)                          \
  X(pack, show_password, 216) X(pack, cipher_label, 217) X(pack, cipher_aes, 218)                 \
  X(pack, cipher_two, 219) X(pack, back, 220) X(pack, start, 221) X(pack, status, 222)            \
  X(pack, files, 223) X(pack, profile_label, 224) X(pack, profile, 225)                           \
  X(pack, generate, 226) X(pack, from_vault, 227) X(pack, change_options, 228)                    \
  X(pack, profile_status, 229) X(pack, cipher_twofish, 230) X(pack, cipher_serpent, 231)          \
  X(pack, cipher_three, 232) X(pack, remember_password, 233) X(pack, open_save_row, 234)          \
  X(pack, format_label, 251) X(pack, format_own, 252) X(pack, format_zip, 253)                    \
  X(pack, format_7z, 254) X(pack, format_tar_gz, 255) X(pack, format_tar_xz, 256)                 \
  X(pack, format_tar_zst, 257) X(pack, format_tar, 1606) X(pack, format_tar_bz2, 1607)            \
  X(pack, format_other, 278) X(pack, format_note, 279) X(pack, cipher_note, 277)                  \
  X(pack, save_row_label, 272) X(pack, profile_name, 273) X(pack, save_profile, 274)              \
  X(pack, add_files_and_folders, 1714) X(pack, add_folder, 1715)                                  \
  X(pack, password_kind_label, 2402) X(pack, kind_phrase, 2403) X(pack, kind_no_phrase, 2404)     \
  X(pack, kind_alphanumeric, 2405) X(pack, kind_alphanumeric_phrase, 2406)                        \
  X(pack, length_label, 2407) X(pack, length, 2408) X(pack, length_unit, 2409)                    \
  X(pack, length_down, 2410) X(pack, length_up, 2411)

#define KOVRA_ADVANCED_CONTROLS(X)                                                               \
  X(advanced, heading, 250) X(advanced, hide_names, 258) X(advanced, parts_label, 259)            \
  X(advanced, one_file, 260) X(advanced, parts_email, 261) X(advanced, parts_700_mb, 262)         \
  X(advanced, parts_4_gb, 263) X(advanced, self_extracting, 264) X(advanced, delete_sources, 265) \
  X(advanced, secure_deletion, 266) X(advanced, factor_label, 267) X(advanced, key_file, 268)      \
  X(advanced, create_key_file, 269) X(advanced, key_file_path, 270) X(advanced, fido2, 271)       \
  X(advanced, back, 275) X(advanced, message, 276) X(advanced, size_padding, 1611)                \
  X(advanced, stronger_protection, 1745) X(advanced, recipients_label, 1780)                      \
  X(advanced, add_recipient, 1781) X(advanced, remove_recipients, 1782)                           \
  X(advanced, recipients, 1783) X(advanced, sign, 1784) X(advanced, identity_password_label, 1785) \
  X(advanced, identity_password, 1786) X(advanced, custody_report, 1810)                          \
  X(advanced, case_label, 1811) X(advanced, case_reference, 1812) X(advanced, custody_note, 1816)

#define KOVRA_RESULT_CONTROLS(X)                                                                 \
  X(result, heading, 601) X(result, text, 602) X(result, copy, 603) X(result, show_in_folder, 604) \
  X(result, done, 605) X(result, copy_checksum, 606) X(result, copy_password, 607)                \
  X(result, save_report_pdf, 1504) X(result, save_custody_report, 1813)                           \
  X(result, case_label, 1814) X(result, case_reference, 1815)

#define KOVRA_SECURITY_CONTROLS(X)                                                               \
  X(security, confirm, 1608) X(security, cancel, 1609) X(security, change_password, 1610)

namespace kovra::gui {

namespace ctl {
KOVRA_CONTROL_ENUM(home, KOVRA_HOME_CONTROLS)
KOVRA_CONTROL_ENUM(pack, KOVRA_PACK_CONTROLS)
KOVRA_CONTROL_ENUM(advanced, KOVRA_ADVANCED_CONTROLS)
KOVRA_CONTROL_ENUM(result, KOVRA_RESULT_CONTROLS)
KOVRA_CONTROL_ENUM(security, KOVRA_SECURITY_CONTROLS)
}  // namespace ctl

struct ScreenState;
struct CheckBoxRow;

// The folder's rows in the batches they are created in; the batches of all folders interleave.
struct PackRows {
  std::span<const ControlTraits> parcel_report;
  std::span<const ControlTraits> icon_tiles;
  std::span<const ControlTraits> tar_formats;
  std::span<const ControlTraits> security_window;
  std::span<const ControlTraits> home_panel;
  std::span<const ControlTraits> panel_arrows;
  std::span<const ControlTraits> pack_add_buttons;
  std::span<const ControlTraits> home_actions;
  std::span<const ControlTraits> pack_form;
  std::span<const ControlTraits> advanced_heading;
  std::span<const ControlTraits> format_buttons;
  std::span<const ControlTraits> advanced_options;
  std::span<const ControlTraits> save_row;
  std::span<const ControlTraits> advanced_back;
  std::span<const ControlTraits> result;
  std::span<const ControlTraits> recipients;
  std::span<const ControlTraits> custody;
  std::span<const ControlTraits> result_custody;
};
PackRows pack_control_rows();

// Which controls each screen shows in its present state, in the screen's order (without the
// top bar), and every id the screen answers.
std::vector<ControlId> home_shown_controls(const ScreenState& state);
std::span<const ControlId> home_handled_ids();
std::vector<ControlId> pack_shown_controls(const ScreenState& state);
std::span<const ControlId> pack_handled_ids();
std::vector<ControlId> advanced_shown_controls(const ScreenState& state);
std::span<const ControlId> advanced_handled_ids();
std::vector<ControlId> result_shown_controls(const ScreenState& state);
std::span<const ControlId> result_handled_ids();
// The check boxes this folder's flow answers, each with the flag it shows.
std::span<const CheckBoxRow> pack_check_boxes();

// The buttons at the right of the pack screen's output path, left to right.
std::span<const ControlId> pack_output_row_buttons();
// Keyboard order of the pack screen, starting with its back button; the others keep the order
// their controls are created in.
std::vector<ControlId> pack_tab_order(bool save_row_open, bool password_on);

}  // namespace kovra::gui
