// Which controls make up each screen in its present state, how each owner-drawn button is
// painted, and whether a toggle is shown as chosen. All controls of all screens exist from the
// start; a screen is the set of them that is visible. These lookups read the state only.
//
//   for (ControlId id : screen_control_ids(state, Screen::Pack)) show(id);
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "core/base/names.hpp"
#include "gui/base/control_catalogue.hpp"
#include "gui/base/geometry.hpp"
#include "gui/base/screens.hpp"

namespace kovra::gui {

// The pack screen's format buttons, one per format the window writes, in the order of the
// formats' codes (own, ZIP, 7z, TAR, TAR.GZ, TAR.BZ2, TAR.XZ, TAR.ZST).
inline constexpr ControlId kFormatButtons[] = {ctl::pack::format_own,    ctl::pack::format_zip,    ctl::pack::format_7z,
                                               ctl::pack::format_tar,    ctl::pack::format_tar_gz, ctl::pack::format_tar_bz2,
                                               ctl::pack::format_tar_xz, ctl::pack::format_tar_zst};
// The format's button; the own format's for a format the window does not write.
ControlId format_button(ArchiveFormat format);
std::optional<ArchiveFormat> format_of_button(ControlId id);
// The formats that take a password besides the own one.
bool is_zip_or_7z(ArchiveFormat format);
// TAR and its compressed kinds, which take no password.
bool is_tar_family(ArchiveFormat format);
// The compressed TAR kinds, which the pack screen offers behind "Inne ▾".
bool is_compressed_tar(ArchiveFormat format);

// The part of the application state the lookups read. Byte codes as the settings keep them:
// level 1 fast, 2 normal, 3 maximum; cipher 1-5.
struct ScreenState {
  std::uint8_t level = 2;
  std::uint8_t cipher = 2;
  ArchiveFormat format = ArchiveFormat::Kovra;
  bool password_on = false;
  bool show_passwords = false;
  bool remember_pack_password = false;
  bool hide_names = true;
  bool self_extracting = false;
  bool delete_sources = false;
  bool secure_deletion = false;
  bool fido2 = false;
  bool size_padding = false;
  bool stronger_protection = false;
  std::uint8_t password_kind = 0;
  bool save_row_open = false;
  std::uint64_t part_size = 0;
  std::uint8_t wizard_step = 0;
  bool remember_open_password = false;
  bool vault_hint = false;
  std::uint8_t send_channel = 0;
  bool send_without_password = false;
  bool send_more_shown = false;
  std::uint8_t generator_mode = 0;  // 0 characters, 1 words, 2 Polish phrase
  bool lower = true, upper = true, digits = true, special = true;
  bool show_generated = false;
  bool generator_target_waits = false;
  std::uint8_t home_mode = 0;  // 0 or 1 pack, 2 open, 3 links
  bool forced_contrast = false;
  bool mouse_entropy = false;
  Screen screen = Screen::Home;
  bool parcel_prepared = false;
  bool pdf_protected = false;
  bool custody_report_saveable = false;
  bool custody_option = false;
  bool sign_with_identity = false;
  bool protect_with_fido2 = false;
  bool remove_fido2 = false;
  bool show_pdf_password = false;
  bool preview_shows_pages = false;
  bool preview_image_shown = false;
  std::size_t preview_documents = 0;
  bool preview_current_in_memory = false;
  bool prompt_for_pdf_password = false;
  bool prompt_for_link_pdf_password = false;
  bool pdf_mode = false;
  // Vault: 0 locked, 1 set the master password, 2 change it, 3 open list of entries.
  std::uint8_t vault_form = 0;
  bool vault_has_hint = false;
  bool vault_pick = false;
  bool vault_hint_wanted = false;
  // Identity screen: the change form (an identity is open) or the create form.
  bool identity_change_form = false;
  std::uint32_t identity_fido2_keys = 0;
  bool identity_path_set = false;
};

inline constexpr std::uint64_t kEmailPartSize = 19'922'944;

// A check box that shows one flag of the state. The painter reads its row, and the flow that
// answers the box flips the flag through the same row; each screen folder lists the boxes its
// flow answers (`<folder>_check_boxes` in its `*_controls.cpp`).
struct CheckBoxRow {
  ControlId id;
  bool ScreenState::*field;
};
// Flips the flag of the box among `rows`; false when none of them is that box.
bool toggle_check_box(std::span<const CheckBoxRow> rows, ScreenState& state, ControlId id);
// The rows of every folder, joined.
std::vector<CheckBoxRow> all_check_boxes();

// The controls of a screen in its present state, in the screen's order; without the top bar.
// Each screen folder's `*_controls.cpp` says which for its screens; this joins them.
std::vector<ControlId> screen_control_ids(const ScreenState& state, Screen screen);
// Every id the screen answers: its own controls and those it borrows from another screen.
std::span<const ControlId> screen_handled_ids(Screen screen);
// For the screen lists: appends a run of ids.
inline void add_controls(std::vector<ControlId>& ids, std::initializer_list<ControlId> more) {
  ids.insert(ids.end(), more);
}
// The same plus the top bar, which every screen but the mouse-entropy one carries.
std::vector<ControlId> shown_control_ids(const ScreenState& state, Screen screen);

// The painter of an owner-drawn button: its row's look, but the PDF tool's finish button is the
// primary one while the PDF mode is on.
ButtonLook button_kind(ControlId id, bool pdf_mode);
bool is_control_checked(const ScreenState& state, ControlId id);
// The mouse-entropy option (toggle and menu item) acts everywhere but on the send screens
// while the parcel goes without a password, where no secret is drawn.
bool mouse_entropy_option_enabled(const ScreenState& state);

}  // namespace kovra::gui
