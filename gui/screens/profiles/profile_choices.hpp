// What the window does with packing profiles: the profile chooser of the pack screen (its items
// and glyphs, what a choice does), the line that names the profile in use, the quick save, the
// five-step new-profile wizard with its snapshot to return to, and the profile manager's rows,
// edit, delete and use. All pure over the pack choices, the settings and the flow's own state;
// writing the settings file is the caller's function, so a failed write can be undone here.
//
//   const ComboChoice choice = choose_profile_item(app.profiles, app.settings, app.state, app.pack.choices,
//                                                  index, write);
//   if (choice.kind == ComboChoice::Kind::Wizard) start_profile_wizard(app.profiles, app.state, screen);
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/config/settings.hpp"
#include "gui/screens/pack/pack_choices.hpp"
#include "gui/base/control_lists.hpp"

namespace kovra::gui {

// The manager's rows: name, format, settings, kind.
struct ProfileRow {
  std::string name;
  std::string format;
  std::string settings;
  std::string kind;
};

// The flow's state beside the pack choices: the merged list the chooser and the manager show
// (row i is profile i), the choices to go back to when the wizard is cancelled, the stored name
// of the profile the wizard edits, the screens the wizard and the manager return to, and the
// rows the manager's list shows.
struct ProfileFlow {
  std::vector<Profile> profiles = all_profiles({});
  std::optional<Profile> snapshot;
  std::optional<std::string> edited_name;
  Screen wizard_return = Screen::Pack;
  Screen manager_return = Screen::Pack;
  std::vector<ProfileRow> rows;
};

// Writes the settings file; the window passes save_settings, the tests a stand-in.
using SettingsWriter = std::function<Status(const Settings&)>;

inline constexpr std::uint8_t kWizardLastStep = 4;

Profile profile_from_choices(const ScreenState& state, std::string name);
// The chooser keeps a password that is on; the manager and the cancelled wizard set the
// profile's own (and forget that a TAR format switched the password off).
enum class ApplyVariant : std::uint8_t { Combo, Exact };
void apply_profile(ScreenState& state, PackChoices& choices, const Profile& profile, ApplyVariant variant);

// The icon-font glyph that tells the kind of profile, as UTF-8.
std::string_view profile_glyph(const Profile& profile);
// A built-in profile's name in the active language; an own profile's as stored.
std::string profile_display_name(const Profile& profile);

struct ProfileItem {
  std::string text;
  std::string_view glyph;
};
// One item per profile, then "Nowy profil (kreator)…" and "Zarządzaj profilami…".
std::vector<ProfileItem> profile_combo_items(const std::vector<Profile>& profiles);
// The item that shows the profile in use: the first of that stored name, else the first item.
std::size_t profile_combo_selection(const std::vector<Profile>& profiles, std::string_view last_profile);

// A choice in the chooser. A profile is applied (chooser variant), becomes the profile in use
// and the settings are written (a failed write is ignored: the choice holds in memory).
struct ComboChoice {
  enum class Kind : std::uint8_t { Nothing, Applied, Wizard, Manager };
  Kind kind = Kind::Nothing;
};
ComboChoice choose_profile_item(const ProfileFlow& flow, Settings& settings, ScreenState& state, PackChoices& choices,
                                std::optional<std::size_t> index, const SettingsWriter& write);

// The profile the pack screen's line names: the chosen item when it is a profile, else the
// profile in use; none when neither is listed.
std::optional<Profile> summary_profile(const std::vector<Profile>& profiles, std::optional<std::size_t> chosen,
                                       std::string_view last_profile);
// "Pakujesz profilem „{0}”: {1}": the profile's name over the current choices.
std::string profile_summary_text(const ScreenState& state, const Profile& named);

// The save row of the pack and advanced-options screens: an own profile of that name is
// replaced or added and becomes the profile in use (a failed write is ignored). The message
// ("Zapisano profil „{0}”.") or the refusal of a blank name.
std::expected<std::string, std::string> quick_save_profile(ProfileFlow& flow, Settings& settings,
                                                           const ScreenState& state, std::string_view name_text,
                                                           const SettingsWriter& write);

// The wizard starts from the current choices, which it edits live; `from` is the screen it was
// opened on.
void start_profile_wizard(ProfileFlow& flow, ScreenState& state, Screen from);
// Back on the first step cancels: the snapshot is applied exactly and the return screen shown.
// Returns the screen to show.
Screen wizard_back(ProfileFlow& flow, ScreenState& state, PackChoices& choices);
Screen cancel_profile_wizard(ProfileFlow& flow, ScreenState& state, PackChoices& choices);
// The last step's save: the name checked against the listed profiles, the edited profile
// replaced or renamed, the profile made the one in use and the settings written. On any
// failure the settings are as before and the error's text is returned.
std::expected<std::string, std::string> save_profile_wizard(ProfileFlow& flow, Settings& settings,
                                                            const ScreenState& state, std::string_view name_text,
                                                            const SettingsWriter& write);

// The texts the wizard's screen shows for its step.
struct WizardTexts {
  std::string title;      // ctl::new_profile::heading
  std::string step_line;  // ctl::new_profile::step
  std::string help;       // ctl::new_profile::description
  std::string next;       // ctl::new_profile::next
  std::string summary;    // ctl::new_profile::summary, on the last step only
};
WizardTexts wizard_texts(const ScreenState& state);

std::vector<ProfileRow> profile_manager_rows(const std::vector<Profile>& profiles);
std::string profile_manager_note(std::size_t count);
// Where the manager returns to when opened from `from`.
Screen manager_return_screen(const ProfileFlow& flow, Screen from);

// "Użyj przy pakowaniu": the selected profile applied exactly and made the one in use (a failed
// write is ignored); the screen to show, or the message when no row is selected.
std::expected<Screen, std::string> use_profile(ProfileFlow& flow, Settings& settings, ScreenState& state,
                                               PackChoices& choices, std::optional<std::size_t> selected,
                                               const SettingsWriter& write);
// "Edytuj…": the wizard opened over the selected profile; the name the name field gets, or the
// message when no row is selected.
std::expected<std::string, std::string> edit_profile(ProfileFlow& flow, ScreenState& state, PackChoices& choices,
                                                     std::optional<std::size_t> selected);
// "Usuń", before the question: the name to ask about, or why nothing can be deleted.
std::expected<std::string, std::string> profile_to_delete(const ProfileFlow& flow, std::optional<std::size_t> selected);
// After a Yes: the own profile removed (the profile in use falls back to "Normalne") and the
// settings written; the note, or the write's error with the settings as before.
std::expected<std::string, std::string> delete_profile(ProfileFlow& flow, Settings& settings, const std::string& name,
                                                       const SettingsWriter& write);

}  // namespace kovra::gui
