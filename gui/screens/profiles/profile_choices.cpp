/*
 * Translates between the pack screen's live choices and stored Profile records, and builds the
 * Polish texts that describe either. profile_from_choices reads the choices into a profile and
 * apply_profile writes a profile back; the chooser, wizard and manager functions are built on that
 * pair. The wizard edits the live choices themselves, so start_profile_wizard or edit_profile has
 * to take a snapshot first, which cancelling applies and a successful save drops. Changes go to
 * Settings, and flow.profiles is then rebuilt from them by all_profiles, so row numbers and
 * pointers taken earlier no longer count.
 */
#include "gui/screens/profiles/profile_choices.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/base/i18n.hpp"
#include "core/base/names.hpp"
#include "core/base/white_space.hpp"
#include "core/system/win.hpp"

namespace kovra::gui {

namespace {

// The cipher code that apply_profile sets for formats other than .kvip; it is also index 1,
// "AES-256", in suite_short_name.
constexpr std::uint8_t kAes256 = 1;
constexpr std::string_view kDot = "  ·  ";
constexpr std::string_view kNewProfileItem = "Nowy profil (kreator)…";
constexpr std::string_view kManagerItem = "Zarządzaj profilami…";
constexpr std::string_view kNoRowSelected = "Zaznacz profil na liście.";

// Titles and help are indexed by the wizard step, so both arrays need kWizardLastStep + 1 entries
// (4 + 1 = 5). A further step also means changing the literal "z 5" in wizard_texts.
constexpr std::array<std::string_view, 5> kStepTitles = {"Format archiwum", "Stopień kompresji", "Hasło i szyfrowanie",
                                                         "Części i dodatki", "Nazwa profilu"};
constexpr std::array<std::string_view, 5> kStepHelp = {
    "W jakim formacie profil ma pakować. .kvip to własny format Kovra: najmocniejsze szyfrowanie i sumy SHA-256 "
    "każdego pliku. ZIP i 7z otworzy każdy inny program. Formaty TAR nie mają szyfrowania.",
    "Szybka kompresja kończy pracę najprędzej, maksymalna daje najmniejszy plik kosztem czasu.",
    "Profil z hasłem będzie o nie pytał przy każdym pakowaniu. Samo hasło nigdy nie jest zapamiętywane w profilu - "
    "zapisujesz tylko wymóg i rodzaj szyfru.",
    "Podział na części ułatwia wysyłkę pocztą. Archiwum samorozpakowujące się otworzy odbiorca bez Kovra. Ukryty "
    "rozmiar danych dokłada losowe wypełnienie.",
    "Pod tą nazwą profil pojawi się na liście na ekranie pakowania. Znak przy nazwie Kovra dobierze sam, po "
    "ustawieniach profilu."};

bool is_own(const Profile& profile) { return profile.format == ArchiveFormat::Kovra; }

// The cipher code is the index: 2 gives "2×256". Code 0 and codes from 6 up give an empty text,
// which manager_settings shows as "-" and joined leaves out of the pack screen's line.
std::string_view suite_short_name(std::uint8_t suite) {
  constexpr std::array<std::string_view, 6> kNames = {"", "AES-256", "2×256", "Twofish", "Serpent", "3×256"};
  return suite < kNames.size() ? kNames[suite] : kNames[0];
}

std::string_view level_name(CompressionLevel level) {
  if (level == CompressionLevel::Fast) return "Szybka";
  if (level == CompressionLevel::Max) return "Maksymalna";
  return "Normalna";
}

// Empty parts are skipped along with their separator, so {"a", "", "b"} with ", " gives "a, b",
// and a list with nothing but empty parts gives an empty text.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

std::string_view delete_sources_text(DeleteSources mode) {
  if (mode == DeleteSources::Delete) return "usunięcie źródeł";
  if (mode == DeleteSources::Wipe) return "bezpieczne usunięcie źródeł";
  return {};
}

// The extras of a profile as the manager and the wizard's summary list them.
std::vector<std::string> extras_of(const Profile& profile) {
  std::vector<std::string> parts;
  if (profile.sfx) parts.emplace_back("SFX");
  if (profile.padding) parts.push_back(tr_owned("ukryty rozmiar"));
  // Each format shows just the extra that applies to it: .kvip the stronger key derivation, and
  // only with a password; ZIP and 7z the hidden names. A TAR profile lists neither, even if the
  // fields are set.
  if (is_own(profile) && profile.password && profile.strong_kdf) {
    parts.push_back(tr_owned("mocniejsza ochrona hasła"));
  } else if ((profile.format == ArchiveFormat::Zip || profile.format == ArchiveFormat::SevenZ) && profile.hide_names) {
    parts.push_back(tr_owned("ukryte nazwy"));
  }
  if (profile.delete_sources != DeleteSources::Keep) parts.push_back(tr_owned(delete_sources_text(profile.delete_sources)));
  return parts;
}

std::string manager_settings(const Profile& profile) {
  std::vector<std::string> parts = {tr_owned(level_name(profile.level))};
  if (profile.password) {
    const std::string_view suite = suite_short_name(static_cast<std::uint8_t>(profile.suite));
    parts.emplace_back(suite.empty() ? "-" : suite);
    parts.push_back(tr_owned("hasło"));
  }
  if (profile.volume_size != 0) parts.push_back(part_size_text(profile.volume_size));
  // The vector returned by extras_of lives until the loop ends, so its strings can be moved out
  // instead of copied.
  for (std::string& extra : extras_of(profile)) parts.push_back(std::move(extra));
  return joined(parts, kDot);
}

std::string parts_line(std::uint64_t size) {
  // A size of 0 stands for no splitting, so it must be caught before format_size would print it as
  // a size.
  if (size == 0) return tr_owned("Części: jeden plik");
  if (size == kEmailPartSize) return tr_owned("Części: 19 MB (e-mail)");
  return tr_format("Części: {0}", {format_size(size)});
}

std::string wizard_summary(const ScreenState& state) {
  // The name stays empty because the summary doesn't print it. Reading through
  // profile_from_choices makes the summary show the values a save would store, such as an unknown
  // level turned into Normal.
  const Profile profile = profile_from_choices(state, {});
  std::vector<std::string> lines = {
      tr_format("Format: {0}", {archive_format_label(profile.format)}),
      tr_format("Kompresja: {0}", {tr(level_name(profile.level))})};
  lines.push_back(profile.password ? tr_format("Hasło: wymagane, szyfrowanie {0}",
                                               {suite_short_name(static_cast<std::uint8_t>(profile.suite))})
                                   : tr_owned("Hasło: bez hasła"));
  if (is_zip_or_7z(state.format)) {
    lines.push_back(tr_owned(state.hide_names ? "Nazwy plików: ukryte" : "Nazwy plików: widoczne"));
  }
  lines.push_back(parts_line(profile.volume_size));
  const std::string extras = joined(extras_of(profile), ", ");
  if (!extras.empty()) lines.push_back(tr_format("Dodatki: {0}", {extras}));
  // Windows text controls break lines at "\r\n".
  return joined(lines, "\r\n");
}

// Exact comparison with the stored name, not the translated one; among duplicates the first row
// wins.
std::optional<std::size_t> index_of(const std::vector<Profile>& profiles, std::string_view name) {
  const auto found = std::ranges::find(profiles, name, &Profile::name);
  if (found == profiles.end()) return std::nullopt;
  return static_cast<std::size_t>(found - profiles.begin());
}

// Turns a list selection into a profile, or null when nothing is selected or the row is past the
// end. The pointer goes into flow.profiles, so it must not be used after that vector is
// reassigned.
const Profile* selected_in(const ProfileFlow& flow, std::optional<std::size_t> selected) {
  if (!selected || *selected >= flow.profiles.size()) return nullptr;
  return &flow.profiles[*selected];
}

std::string saved_message(std::string_view name) { return tr_format("Zapisano profil „{0}”.", {name}); }

}  // namespace

// The one place where choices become a profile; saves, snapshots and summaries all use it. An
// unknown level code falls back to Normal, while the cipher code is cast as it stands. Stronger
// key derivation is kept only for .kvip with a password on, so a tick left over from another
// format or from before the password was switched off isn't stored.
Profile profile_from_choices(const ScreenState& state, std::string name) {
  Profile profile;
  profile.name = std::move(name);
  profile.format = state.format;
  profile.level = compression_level_from_code(state.level).value_or(CompressionLevel::Normal);
  profile.suite = static_cast<CipherSuite>(state.cipher);
  profile.password = state.password_on;
  profile.hide_names = state.hide_names;
  profile.volume_size = state.part_size;
  // Two ticks become one mode. Secure deletion counts only while deletion itself is on: off with
  // secure gives Keep, on alone gives Delete, on with secure gives Wipe.
  profile.delete_sources = !state.delete_sources   ? DeleteSources::Keep
                           : state.secure_deletion ? DeleteSources::Wipe
                                                   : DeleteSources::Delete;
  profile.sfx = state.self_extracting;
  profile.padding = state.size_padding;
  profile.strong_kdf = state.format == ArchiveFormat::Kovra && state.stronger_protection && state.password_on;
  return profile;
}

// The reverse of profile_from_choices, except that what only .kvip supports is switched off for
// other formats and their cipher becomes AES-256. A ZIP profile with sfx set therefore leaves
// self-extracting off.
void apply_profile(ScreenState& state, PackChoices& choices, const Profile& profile, ApplyVariant variant) {
  const bool own = is_own(profile);
  state.format = profile.format;
  state.level = static_cast<std::uint8_t>(profile.level);
  state.hide_names = profile.hide_names;
  state.part_size = profile.volume_size;
  state.cipher = own ? static_cast<std::uint8_t>(profile.suite) : kAes256;
  state.self_extracting = own && profile.sfx;
  state.size_padding = own && profile.padding;
  state.stronger_protection = own && profile.strong_kdf;
  state.delete_sources = profile.delete_sources != DeleteSources::Keep;
  // Splits the mode into the two ticks again: Wipe sets both, Delete only the first, Keep neither.
  state.secure_deletion = profile.delete_sources == DeleteSources::Wipe;
  if (variant == ApplyVariant::Combo) {
    // With a password already on, choosing a profile without one leaves it on; a profile that
    // wants one switches it on. The early return also keeps password_on_before_tar as it was.
    state.password_on = state.password_on || profile.password;
    return;
  }
  state.password_on = profile.password;
  choices.password_on_before_tar = false;
}

// The first matching test decides, so the order is the priority: a ZIP profile split at the e-mail
// size gets the e-mail glyph, not the ZIP one. TAR and .kvip profiles get past the format tests
// and are told apart by password, then by level.
std::string_view profile_glyph(const Profile& profile) {
  if (profile.volume_size == kEmailPartSize) return "\uE715";
  if (profile.format == ArchiveFormat::Zip) return "\uF012";
  if (profile.format == ArchiveFormat::SevenZ) return profile.hide_names ? "\uED1A" : "\uF012";
  if (profile.password) return "\uE72E";
  if (profile.level == CompressionLevel::Fast) return "\uE945";
  if (profile.level == CompressionLevel::Max) return "\uE896";
  return "\uE7B8";
}

// For display only. Lookups, last_profile and edited_name use the stored name, which doesn't
// change with the language.
std::string profile_display_name(const Profile& profile) {
  return profile.builtin ? tr_owned(profile.name) : profile.name;
}

std::vector<ProfileItem> profile_combo_items(const std::vector<Profile>& profiles) {
  std::vector<ProfileItem> items;
  for (const Profile& profile : profiles) items.push_back({profile_display_name(profile), profile_glyph(profile)});
  // The two commands must stay last and in this order, since choose_profile_item knows them by
  // position: with 5 profiles, index 5 opens the wizard and 6 the manager.
  items.push_back({tr_owned(kNewProfileItem), "\uE710"});
  items.push_back({tr_owned(kManagerItem), "\uE713"});
  return items;
}

std::size_t profile_combo_selection(const std::vector<Profile>& profiles, std::string_view last_profile) {
  return index_of(profiles, last_profile).value_or(0);
}

ComboChoice choose_profile_item(const ProfileFlow& flow, Settings& settings, ScreenState& state, PackChoices& choices,
                                std::optional<std::size_t> index, const SettingsWriter& write) {
  if (!index) return {};
  // Commands return before anything is changed; the caller acts on the kind. Both tests also guard
  // the indexing below, as only rows of real profiles get past them.
  if (*index == flow.profiles.size()) return {ComboChoice::Kind::Wizard};
  if (*index > flow.profiles.size()) return {ComboChoice::Kind::Manager};
  const Profile& profile = flow.profiles[*index];
  apply_profile(state, choices, profile, ApplyVariant::Combo);
  settings.last_profile = profile.name;
  (void)write(settings);
  return {ComboChoice::Kind::Applied};
}

std::optional<Profile> summary_profile(const std::vector<Profile>& profiles, std::optional<std::size_t> chosen,
                                       std::string_view last_profile) {
  // While one of the two command items is chosen its index is past the profiles, so the line goes
  // on naming the last used profile.
  if (chosen && *chosen < profiles.size()) return profiles[*chosen];
  if (const auto index = index_of(profiles, last_profile)) return profiles[*index];
  return std::nullopt;
}

// Only the name comes from the given profile. The settings are read from the current choices, so
// the line follows changes made after the profile was applied.
std::string profile_summary_text(const ScreenState& state, const Profile& named) {
  const Profile current = profile_from_choices(state, {});
  std::string extension = ".";
  extension += archive_format_extension(current.format);
  std::vector<std::string> parts = {std::move(extension)};
  if (current.password) {
    parts.emplace_back(suite_short_name(state.cipher));
    parts.push_back(tr_owned("hasło"));
  }
  if (current.volume_size != 0) parts.push_back(part_size_text(current.volume_size));
  if (current.sfx) parts.emplace_back("SFX");
  if (current.padding) parts.push_back(tr_owned("ukryty rozmiar"));
  if (current.strong_kdf) parts.push_back(tr_owned("mocniejsza ochrona hasła"));
  return tr_format("Pakujesz profilem „{0}”: {1}", {profile_display_name(named), joined(parts, kDot)});
}

std::expected<std::string, std::string> quick_save_profile(ProfileFlow& flow, Settings& settings,
                                                           const ScreenState& state, std::string_view name_text,
                                                           const SettingsWriter& write) {
  const std::string name(trim_white_space(name_text));
  // Checked after trimming and before any change, so a name of spaces only leaves the settings and
  // the list untouched.
  if (name.empty()) return std::unexpected(tr_owned("Wpisz nazwę profilu."));
  put_profile(settings.profiles, profile_from_choices(state, name));
  settings.last_profile = name;
  (void)write(settings);
  flow.profiles = all_profiles(settings.profiles);
  return saved_message(name);
}

void start_profile_wizard(ProfileFlow& flow, ScreenState& state, Screen from) {
  // Taken before the wizard's controls can change the choices. Clearing edited_name marks this as
  // a new profile; a name left from an earlier edit would make save_profile_wizard treat it as a
  // change to that one.
  flow.snapshot = profile_from_choices(state, {});
  flow.edited_name.reset();
  // Advanced options lead back to the pack screen; other screens are returned to directly.
  flow.wizard_return = from == Screen::Pack || from == Screen::AdvancedOptions ? Screen::Pack : from;
  state.wizard_step = 0;
}

Screen wizard_back(ProfileFlow& flow, ScreenState& state, PackChoices& choices) {
  if (state.wizard_step == 0) return cancel_profile_wizard(flow, state, choices);
  // Clamped before subtracting, so a step beyond the last goes to 3 like step 4 does. Step 0 has
  // left above, so the result can't drop below zero.
  state.wizard_step = static_cast<std::uint8_t>(std::min<int>(state.wizard_step, kWizardLastStep) - 1);
  return Screen::NewProfile;
}

Screen cancel_profile_wizard(ProfileFlow& flow, ScreenState& state, PackChoices& choices) {
  flow.edited_name.reset();
  // The exchange empties the snapshot while applying it, so a second cancel can't overwrite later
  // choices. Its temporary lives until the call ends, which keeps the reference passed to
  // apply_profile valid.
  if (flow.snapshot) apply_profile(state, choices, *std::exchange(flow.snapshot, std::nullopt), ApplyVariant::Exact);
  return flow.wizard_return;
}

std::expected<std::string, std::string> save_profile_wizard(ProfileFlow& flow, Settings& settings,
                                                            const ScreenState& state, std::string_view name_text,
                                                            const SettingsWriter& write) {
  const std::string name(trim_white_space(name_text));
  if (name.empty()) return std::unexpected(tr_owned("Wpisz nazwę profilu."));
  // A full copy to roll back to, needed because save_profile and last_profile change the settings
  // in memory before the write is known to succeed.
  const Settings before = settings;
  // edited_name tells save_profile which stored profile is being changed, if any, so a new name
  // can count as a rename. The write is tried only when this succeeds, and one status carries
  // either error.
  Status saved = save_profile(settings.profiles, flow.edited_name, profile_from_choices(state, name));
  if (saved) {
    settings.last_profile = name;
    saved = write(settings);
  }
  // The snapshot and edited_name are left alone here, so after an error the user can correct the
  // name and save again, or still cancel.
  if (!saved) {
    settings = before;
    return std::unexpected(saved.error().message());
  }
  flow.profiles = all_profiles(settings.profiles);
  // Dropped without being applied: after a save the choices made in the wizard stay on the pack
  // screen.
  flow.snapshot.reset();
  flow.edited_name.reset();
  return saved_message(name);
}

WizardTexts wizard_texts(const ScreenState& state) {
  // Keeps the index inside the two text arrays whatever the state holds. Steps count from 0 but
  // are shown from 1, so step 4 reads "Krok 5 z 5".
  const std::size_t step = std::min<std::size_t>(state.wizard_step, kWizardLastStep);
  const bool last = step == kWizardLastStep;
  WizardTexts texts;
  texts.title = tr(kStepTitles[step]);
  texts.step_line = tr_format("Krok {0} z 5", {std::to_string(step + 1)});
  texts.help = tr(kStepHelp[step]);
  texts.next = tr(last ? "Zapisz profil" : "Dalej");
  if (last) texts.summary = wizard_summary(state);
  return texts;
}

std::vector<ProfileRow> profile_manager_rows(const std::vector<Profile>& profiles) {
  std::vector<ProfileRow> rows;
  for (const Profile& profile : profiles) {
    rows.push_back({profile_display_name(profile), std::string(archive_format_label(profile.format)),
                    manager_settings(profile), tr_owned(profile.builtin ? "wbudowany" : "własny")});
  }
  return rows;
}

std::string profile_manager_note(std::size_t count) {
  return tr_format("Profilów: {0}. Wbudowanych nie da się usunąć, ale po edycji dostają Twoje ustawienia - „Usuń” "
                   "przywraca wtedy wersję domyślną.",
                   {std::to_string(count)});
}

Screen manager_return_screen(const ProfileFlow& flow, Screen from) {
  if (from == Screen::Pack || from == Screen::AdvancedOptions) return Screen::Pack;
  // Opened from the wizard, the manager goes back to where the wizard came from: pack screen,
  // wizard, manager returns to the pack screen.
  if (from == Screen::NewProfile) return flow.wizard_return;
  return from;
}

std::expected<Screen, std::string> use_profile(ProfileFlow& flow, Settings& settings, ScreenState& state,
                                               PackChoices& choices, std::optional<std::size_t> selected,
                                               const SettingsWriter& write) {
  const Profile* profile = selected_in(flow, selected);
  if (profile == nullptr) return std::unexpected(tr_owned(kNoRowSelected));
  apply_profile(state, choices, *profile, ApplyVariant::Exact);
  settings.last_profile = profile->name;
  (void)write(settings);
  return flow.manager_return;
}

std::expected<std::string, std::string> edit_profile(ProfileFlow& flow, ScreenState& state, PackChoices& choices,
                                                     std::optional<std::size_t> selected) {
  const Profile* profile = selected_in(flow, selected);
  if (profile == nullptr) return std::unexpected(tr_owned(kNoRowSelected));
  // Must come before apply_profile below; otherwise cancelling would bring back the edited profile
  // instead of the user's own pack choices.
  flow.snapshot = profile_from_choices(state, {});
  flow.edited_name = profile->name;
  apply_profile(state, choices, *profile, ApplyVariant::Exact);
  state.wizard_step = 0;
  flow.wizard_return = Screen::ProfileManager;
  return profile_display_name(*profile);
}

std::expected<std::string, std::string> profile_to_delete(const ProfileFlow& flow,
                                                          std::optional<std::size_t> selected) {
  const Profile* profile = selected_in(flow, selected);
  if (profile == nullptr) return std::unexpected(tr_owned(kNoRowSelected));
  // A built-in profile the user has edited is an own profile to this test if its flag is off, so
  // deleting it is allowed and brings the default back.
  if (profile->builtin) return std::unexpected(tr_owned("Profil wbudowany - można go zmienić, ale nie usunąć."));
  return profile->name;
}

std::expected<std::string, std::string> delete_profile(ProfileFlow& flow, Settings& settings, const std::string& name,
                                                       const SettingsWriter& write) {
  const Settings before = settings;
  remove_profile(settings.profiles, name);
  // Keeps the settings from pointing at a removed name. It is done before the write so that both
  // changes are stored, or rolled back, together.
  if (settings.last_profile == name) settings.last_profile = std::string(kDefaultProfileName);
  if (Status saved = write(settings); !saved) {
    settings = before;
    return std::unexpected(saved.error().message());
  }
  flow.profiles = all_profiles(settings.profiles);
  // The rebuilt list tells the two outcomes apart: a name still present after its own profile was
  // removed belongs to a built-in one that shows again.
  if (index_of(flow.profiles, name)) return tr_format("Profil „{0}” wrócił do ustawień domyślnych.", {name});
  return tr_format("Usunięto profil „{0}”.", {name});
}

}  // namespace kovra::gui
