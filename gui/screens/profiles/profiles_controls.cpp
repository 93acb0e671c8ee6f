/*
 * Declares the controls of the new-profile wizard and the profile manager, and works out which are
 * visible for the current state. The tables describe the controls these screens own; the wizard
 * also borrows format, level, password and parts controls from the pack and advanced-options
 * screens. new_profile_shown_controls picks a subset by step, format and ticks, while the handled
 * lists don't depend on the state and cover all steps.
 */
#include "gui/screens/profiles/profiles_controls.hpp"

#include <iterator>

#include "gui/base/control_lists.hpp"

namespace kovra::gui {

namespace {

using namespace control_style;

// Same order as the fields of ProfileRow: name, format, settings, kind.
constexpr ListColumn kProfiles[] = {{"Nazwa"}, {"Format"}, {"Ustawienia"}, {"Rodzaj"}};

// The heading, step line, description, next button and summary get texts that depend on the step
// from wizard_texts, so the texts here are only starting values.
constexpr ControlTraits kNewProfileRows[] = {
    {ctl::new_profile::heading, Static, kEndEllipsisLabel, "Nowy profil", true, {.font = Title}},
    {ctl::new_profile::step, Static, kLabel, "", false, {.font = Small, .colour = ColourRole::Secondary}},
    {ctl::new_profile::description, Static, kLabel, "", false, {.font = Small, .colour = ColourRole::Secondary}},
    {ctl::new_profile::summary, Static, kLabel, "", false, {.font = Small, .colour = ColourRole::Secondary}},
    {ctl::new_profile::back, Button, kOwnerDrawn, "Wstecz", true},
    {ctl::new_profile::next, Button, kOwnerDrawn, "Dalej", true, {.look = {Primary}}},
    {ctl::new_profile::cancel, Button, kOwnerDrawn, "Anuluj", true},
};

constexpr ControlTraits kProfilesRows[] = {
    {ctl::profiles::heading, Static, kEndEllipsisLabel, "Menedżer profili", true, {.font = Title}},
    {ctl::profiles::note, Static, kLabel, "", false, {.font = Small, .colour = ColourRole::Secondary}},
    {ctl::profiles::list, ListView, kReportList, "", false, {.columns = kProfiles, .single_selection = true}},
    {ctl::profiles::add, Button, kOwnerDrawn, "Nowy…", true},
    {ctl::profiles::edit, Button, kOwnerDrawn, "Edytuj…", true},
    {ctl::profiles::remove, Button, kOwnerDrawn, "Usuń", true},
    {ctl::profiles::use, Button, kOwnerDrawn, "Użyj przy pakowaniu", true},
    {ctl::profiles::close, Button, kOwnerDrawn, "Zamknij", true},
};

// TAR formats match none of the tests, so their step has no options, even if password_on is still
// set in the state. ZIP and 7z with a password offer AES alone, .kvip its five ciphers. Hiding
// names needs ZIP or 7z but no password.
void add_wizard_password_step(std::vector<ControlId>& ids, const ScreenState& s) {
  if (s.format == ArchiveFormat::Kovra || is_zip_or_7z(s.format)) ids.push_back(ctl::pack::password_on);
  if (s.password_on && is_zip_or_7z(s.format))
    add_controls(ids, {ctl::pack::cipher_label, ctl::pack::cipher_aes, ctl::pack::cipher_note});
  if (s.password_on && s.format == ArchiveFormat::Kovra)
    add_controls(ids, {ctl::pack::cipher_label, ctl::pack::cipher_aes, ctl::pack::cipher_two, ctl::pack::cipher_twofish,
                       ctl::pack::cipher_serpent, ctl::pack::cipher_three, ctl::pack::cipher_note});
  if (is_zip_or_7z(s.format)) ids.push_back(ctl::advanced::hide_names);
}

void add_wizard_parts_step(std::vector<ControlId>& ids, const ScreenState& s) {
  add_controls(ids, {ctl::advanced::parts_label, ctl::advanced::one_file, ctl::advanced::parts_email,
                     ctl::advanced::parts_700_mb, ctl::advanced::parts_4_gb, ctl::advanced::delete_sources});
  // The same limits as in apply_profile and profile_from_choices: padding and self-extracting
  // belong to .kvip, and stronger protection needs a password as well. Showing them elsewhere
  // would offer ticks that have no effect on the profile.
  if (s.format == ArchiveFormat::Kovra) {
    add_controls(ids, {ctl::advanced::size_padding, ctl::advanced::self_extracting});
    if (s.password_on) ids.push_back(ctl::advanced::stronger_protection);
  }
  // Shown only with deletion on, because profile_from_choices ignores the secure tick otherwise.
  if (s.delete_sources) ids.push_back(ctl::advanced::secure_deletion);
}

constexpr ControlId kProfileManagerShown[] = {ctl::profiles::heading, ctl::profiles::note, ctl::profiles::list,
                                              ctl::profiles::add,     ctl::profiles::edit, ctl::profiles::remove,
                                              ctl::profiles::use,     ctl::profiles::close};

// Its own controls and those it borrows from another screen.
constexpr ControlId kNewProfileHandled[] = {
    KOVRA_NEW_PROFILE_CONTROLS(KOVRA_CONTROL_ID)
    ctl::pack::format_own, ctl::pack::format_zip, ctl::pack::format_7z, ctl::pack::format_tar,
    ctl::pack::format_tar_gz, ctl::pack::format_tar_bz2, ctl::pack::format_tar_xz, ctl::pack::format_tar_zst,
    ctl::pack::level_fast, ctl::pack::level_normal, ctl::pack::level_maximum, ctl::pack::password_on,
    ctl::pack::cipher_label, ctl::pack::cipher_aes, ctl::pack::cipher_two, ctl::pack::cipher_twofish,
    ctl::pack::cipher_serpent, ctl::pack::cipher_three, ctl::pack::cipher_note, ctl::advanced::hide_names,
    ctl::advanced::parts_label, ctl::advanced::one_file, ctl::advanced::parts_email, ctl::advanced::parts_700_mb,
    ctl::advanced::parts_4_gb, ctl::advanced::delete_sources, ctl::advanced::secure_deletion,
    ctl::advanced::size_padding, ctl::advanced::self_extracting, ctl::advanced::stronger_protection,
    ctl::pack::save_row_label, ctl::pack::profile_name};

constexpr ControlId kProfileManagerHandled[] = {KOVRA_PROFILES_CONTROLS(KOVRA_CONTROL_ID)};

}  // namespace

ProfilesRows profiles_control_rows() { return {kNewProfileRows, kProfilesRows}; }

std::vector<ControlId> new_profile_shown_controls(const ScreenState& s) {
  std::vector<ControlId> ids = {ctl::new_profile::heading, ctl::new_profile::step, ctl::new_profile::description,
                                ctl::new_profile::next, ctl::new_profile::cancel};
  // The first step returns early and so has no back button; cancel is the way out.
  if (s.wizard_step == 0) {
    add_controls(ids, {ctl::pack::format_own, ctl::pack::format_zip, ctl::pack::format_7z, ctl::pack::format_tar,
                       ctl::pack::format_tar_gz, ctl::pack::format_tar_bz2, ctl::pack::format_tar_xz,
                       ctl::pack::format_tar_zst});
    return ids;
  }
  ids.push_back(ctl::new_profile::back);
  if (s.wizard_step == 1) add_controls(ids, {ctl::pack::level_fast, ctl::pack::level_normal, ctl::pack::level_maximum});
  if (s.wizard_step == 2) add_wizard_password_step(ids, s);
  if (s.wizard_step == 3) add_wizard_parts_step(ids, s);
  // Uses >= because wizard_texts clamps the step: a value of 6 has the last step's texts and must
  // show its controls too.
  if (s.wizard_step >= 4)
    add_controls(ids, {ctl::pack::save_row_label, ctl::pack::profile_name, ctl::new_profile::summary});
  return ids;
}

// The manager shows the same controls in every state, so the parameter is unnamed and unused.
std::vector<ControlId> profile_manager_shown_controls(const ScreenState&) {
  return {std::begin(kProfileManagerShown), std::end(kProfileManagerShown)};
}

// Covers every step, not just the visible one, so a control added to a step above has to be added
// to kNewProfileHandled as well. The span views a constant array and stays valid for the whole
// run.
std::span<const ControlId> new_profile_handled_ids() { return kNewProfileHandled; }

std::span<const ControlId> profile_manager_handled_ids() { return kProfileManagerHandled; }

}  // namespace kovra::gui
