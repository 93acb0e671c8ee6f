/*
 * Exercises the profile logic behind the packing screens: copying a profile into the current
 * choices and back, listing profiles, and saving, editing and deleting them. A ProfileFlow holds
 * the merged list, where an own profile replaces the built-in of the same name, while Settings
 * holds the own profiles and the name of the last one used. The tests pass in a SettingsWriter, so
 * a failed write can be staged without a disk. After such a failure, choosing, using or
 * quick-saving a profile still takes effect in memory, whereas the wizard's save and a delete
 * leave Settings as they were.
 */
#include "gui/screens/profiles/profile_choices.hpp"

#include <gtest/gtest.h>

#include "core/base/i18n.hpp"

namespace kovra::gui {
namespace {

// Reports success and stores nothing, so tests using it read the outcome from Settings and
// ProfileFlow.
Status write_ok(const Settings&) { return {}; }
// The wizard's save and delete_profile are expected to hand this text back unchanged as their
// error, which is why tests compare against it.
Status write_fails(const Settings&) { return fail(CoreError::invalid_input("Brak miejsca na dysku.")); }

// Counts the writes and keeps the last settings written.
struct RecordingWriter {
  int writes = 0;
  Settings last;
  // The returned function captures this, so the recorder has to outlive every call made through
  // it.
  SettingsWriter function() {
    return [this](const Settings& settings) {
      ++writes;
      last = settings;
      return Status{};
    };
  }
};

// Moves many fields to distinctive values, so one that gets lost in a conversion shows up as a
// difference. Tests then override just the fields they care about; hide_names and sfx keep their
// defaults here.
Profile own_profile(std::string name) {
  Profile profile;
  profile.name = std::move(name);
  profile.format = ArchiveFormat::Kovra;
  profile.level = CompressionLevel::Max;
  profile.suite = CipherSuite::Serpent;
  profile.password = true;
  profile.volume_size = 700'000'000;
  profile.delete_sources = DeleteSources::Wipe;
  profile.padding = true;
  profile.strong_kdf = true;
  return profile;
}

struct PolishTexts : ::testing::Test {
  void SetUp() override { set_language(Language::Polish); }
  // The language outlives the fixture object. Resetting it here covers tests that end in English,
  // and it still runs when a failed ASSERT leaves the test body early.
  void TearDown() override { set_language(Language::Polish); }
};

using ProfileChoices = PolishTexts;

// Applies each profile and reads it back, so a field written in one direction but forgotten in the
// other breaks the equality. The SFX profile adds what own_profile lacks: a single file, the sfx
// switch, and plain Delete instead of Wipe.
TEST_F(ProfileChoices, ProfilesSurviveTheTripThroughTheChoices) {
  std::vector<Profile> profiles = builtin_profiles();
  Profile sfx = own_profile("SFX");
  sfx.volume_size = 0;
  sfx.sfx = true;
  sfx.delete_sources = DeleteSources::Delete;
  profiles.push_back(own_profile("Własny"));
  profiles.push_back(sfx);
  for (const Profile& profile : profiles) {
    ScreenState state;
    // Set before apply_profile runs, so the check at the end of the loop would catch a profile
    // that overwrote either of them.
    state.fido2 = true;
    PackChoices choices;
    choices.key_file = "klucz.bin";
    apply_profile(state, choices, profile, ApplyVariant::Exact);
    Profile expected = profile;
    // The screen choices do not carry the built-in mark, so a profile read back from them counts
    // as an own one.
    expected.builtin = false;
    EXPECT_EQ(profile_from_choices(state, profile.name), expected) << profile.name;
    EXPECT_TRUE(state.fido2 && choices.key_file) << "the key file and FIDO2 are not a profile's";
  }
}

// The starting profile asks for Serpent, padding, strong key derivation and SFX, all of which have
// to give way once the format is ZIP. Wipe maps to two switches, delete_sources and
// secure_deletion, and both survive the change of format.
TEST_F(ProfileChoices, OtherFormatsDropTheOwnFormatExtras) {
  Profile zip = own_profile("ZIP");
  zip.format = ArchiveFormat::Zip;
  zip.sfx = true;
  ScreenState state;
  PackChoices choices;
  apply_profile(state, choices, zip, ApplyVariant::Exact);
  EXPECT_EQ(state.format, ArchiveFormat::Zip);
  EXPECT_EQ(state.cipher, 1) << "AES-256 is the only cipher of other formats";
  EXPECT_FALSE(state.self_extracting || state.size_padding || state.stronger_protection);
  EXPECT_TRUE(state.delete_sources && state.secure_deletion);
  // Strong key derivation is kept only where it acts: the own format with a password.
  ScreenState own;
  // A fresh ScreenState has the own format and no password, so the switch alone yields false.
  // Turning the password on is the one change between the two checks.
  own.stronger_protection = true;
  EXPECT_FALSE(profile_from_choices(own, "x").strong_kdf);
  own.password_on = true;
  EXPECT_TRUE(profile_from_choices(own, "x").strong_kdf);
}

// With Combo the password ends up on if it was on before or the profile asks for it; with Exact
// the profile's value replaces it. So a password that was on, met by a profile without one, stays
// on under Combo and goes off under Exact.
TEST_F(ProfileChoices, ChooserKeepsAPasswordTheManagerSetsTheProfiles) {
  struct Case {
    ApplyVariant variant;
    bool password_before;
    bool profile_password;
    bool password_after;
  };
  for (const Case& c : {Case{ApplyVariant::Combo, true, false, true}, Case{ApplyVariant::Combo, false, true, true},
                        Case{ApplyVariant::Combo, false, false, false}, Case{ApplyVariant::Exact, true, false, false},
                        Case{ApplyVariant::Exact, false, true, true}}) {
    ScreenState state;
    state.password_on = c.password_before;
    PackChoices choices;
    // This remembered password state follows the same split: Combo leaves it alone, while Exact
    // clears it.
    choices.password_on_before_tar = true;
    Profile profile = builtin_profiles()[0];
    profile.password = c.profile_password;
    apply_profile(state, choices, profile, c.variant);
    EXPECT_EQ(state.password_on, c.password_after) << c.password_before << c.profile_password;
    EXPECT_EQ(choices.password_on_before_tar, c.variant == ApplyVariant::Combo);
  }
}

TEST_F(ProfileChoices, GlyphTellsTheKindOfProfileFirstMatchFirst) {
  const auto& builtins = builtin_profiles();
  // One glyph per built-in, in list order. The loop below is bounded by the number of built-ins,
  // so adding a built-in means adding its glyph here too.
  const std::string_view expected[] = {"\uE7B8", "\uE945", "\uE896", "\uE72E", "\uE715", "\uF012", "\uED1A"};
  for (std::size_t i = 0; i < builtins.size(); ++i) EXPECT_EQ(profile_glyph(builtins[i]), expected[i]) << i;
  // Without hidden names the 7z profile falls back to the glyph that the ZIP built-in has, so the
  // hidden-names glyph depends on both the format and the switch.
  Profile visible_7z = builtins[6];
  visible_7z.hide_names = false;
  EXPECT_EQ(profile_glyph(visible_7z), "\uF012");
  // Splitting into parts is tested before the format: the ZIP profile takes the glyph of the
  // e-mail built-in as soon as it has a part size.
  Profile zip_in_parts = builtins[5];
  zip_in_parts.volume_size = kEmailPartSize;
  EXPECT_EQ(profile_glyph(zip_in_parts), "\uE715");
}

TEST_F(ProfileChoices, BuiltinProfilesAreTranslatedInEveryLanguage) {
  for (const Language language : {Language::English, Language::German, Language::French, Language::Czech}) {
    set_language(language);
    const std::vector<ProfileItem> items = profile_combo_items(all_profiles({}));
    // Seven built-ins followed by two action rows, the wizard and the manager.
    ASSERT_EQ(items.size(), 9u);
    for (std::size_t i = 0; i < 7; ++i) {
      // The stored name stays Polish and just the row text is translated, so an untranslated row
      // would equal the name and fail here.
      EXPECT_NE(items[i].text, builtin_profiles()[i].name) << static_cast<int>(language) << " " << i;
      EXPECT_EQ(items[i].glyph, profile_glyph(builtin_profiles()[i]));
    }
    EXPECT_NE(items[7].text, "Nowy profil (kreator)…");
    EXPECT_EQ(items[7].glyph, "\uE710");
    EXPECT_EQ(items[8].glyph, "\uE713");
  }
  set_language(Language::English);
  Profile own = own_profile("Mój profil");
  const auto items = profile_combo_items(all_profiles({own}));
  // The own profile follows the seven built-ins at index 7 and pushes the two action rows down by
  // one.
  EXPECT_EQ(items[7].text, "Mój profil") << "own names stay as typed";
  EXPECT_EQ(items[0].text, "Normal");
}

TEST_F(ProfileChoices, ChooserItemsApplyOpenTheWizardOrTheManager) {
  ProfileFlow flow;
  // A default ProfileFlow already lists the built-ins. An unknown name selects row 0, so a last
  // profile that has since been deleted still gives a valid selection.
  EXPECT_EQ(profile_combo_selection(flow.profiles, "Bezpieczna wysyłka"), 3u);
  EXPECT_EQ(profile_combo_selection(flow.profiles, "nie ma takiego"), 0u);
  // Row meaning depends on the length of the list: with seven profiles, rows 0 to 6 apply a
  // profile, 7 opens the wizard and 8 the manager. Only an applied profile changes last_profile
  // and causes a write.
  struct Case {
    std::optional<std::size_t> index;
    ComboChoice::Kind kind;
    std::string last_profile;
  };
  for (const Case& c : {Case{std::nullopt, ComboChoice::Kind::Nothing, "Normalne"},
                        Case{7, ComboChoice::Kind::Wizard, "Normalne"}, Case{8, ComboChoice::Kind::Manager, "Normalne"},
                        Case{5, ComboChoice::Kind::Applied, "Zgodny ZIP (AES-256)"}}) {
    Settings settings;
    ScreenState state;
    PackChoices choices;
    RecordingWriter writer;
    EXPECT_EQ(choose_profile_item(flow, settings, state, choices, c.index, writer.function()).kind, c.kind);
    EXPECT_EQ(settings.last_profile, c.last_profile);
    EXPECT_EQ(writer.writes, c.kind == ComboChoice::Kind::Applied ? 1 : 0);
    EXPECT_EQ(state.format, c.kind == ComboChoice::Kind::Applied ? ArchiveFormat::Zip : ArchiveFormat::Kovra);
  }
  // The choice holds in memory when the file cannot be written.
  Settings settings;
  ScreenState state;
  PackChoices choices;
  EXPECT_EQ(choose_profile_item(flow, settings, state, choices, 6, write_fails).kind, ComboChoice::Kind::Applied);
  EXPECT_EQ(settings.last_profile, "7z (AES-256, ukryte nazwy)");
  EXPECT_EQ(state.format, ArchiveFormat::SevenZ);
}

// The profile passed in supplies just the name; the rest of the line is built from the
// ScreenState, so it describes what will really be packed even after the user has changed
// something.
TEST_F(ProfileChoices, SummaryNamesTheProfileAndListsTheCurrentChoices) {
  const std::vector<Profile> profiles = all_profiles({});
  struct Case {
    const char* what;
    // Lambdas without captures convert to this plain function pointer. Each one edits a fresh
    // ScreenState, so the cases do not add up.
    void (*change)(ScreenState&);
    std::string_view text;
  };
  // The cipher is named only when a password is on, and cipher 0 leaves its place out altogether.
  // Part sizes are shown in units of 1,048,576 bytes: 700,000,000 / 1,048,576 is about 667.57,
  // printed as 667,6 MB with a decimal comma.
  const Case cases[] = {
      {"defaults", [](ScreenState&) {}, "Pakujesz profilem „Normalne”: .kvip"},
      {"password", [](ScreenState& s) { s.password_on = true; }, "Pakujesz profilem „Normalne”: .kvip  ·  2×256  ·  hasło"},
      {"zip", [](ScreenState& s) { s.format = ArchiveFormat::Zip; s.cipher = 1; s.password_on = true; s.part_size = kEmailPartSize; },
       "Pakujesz profilem „Normalne”: .zip  ·  AES-256  ·  hasło  ·  części 19 MB"},
      {"extras", [](ScreenState& s) { s.password_on = s.self_extracting = s.size_padding = s.stronger_protection = true; s.cipher = 5; },
       "Pakujesz profilem „Normalne”: .kvip  ·  3×256  ·  hasło  ·  SFX  ·  ukryty rozmiar  ·  mocniejsza ochrona hasła"},
      {"no suite", [](ScreenState& s) { s.password_on = true; s.cipher = 0; s.part_size = 700'000'000; },
       "Pakujesz profilem „Normalne”: .kvip  ·  hasło  ·  części 667,6 MB"},
  };
  for (const Case& c : cases) {
    ScreenState state;
    c.change(state);
    EXPECT_EQ(profile_summary_text(state, profiles[0]), c.text) << c.what;
  }
  // Row 2 wins over the name given. Row 7 lies past the seven profiles, so the name decides there.
  // With no row and an unknown name the result is empty, and callers must test it before
  // dereferencing.
  EXPECT_EQ(summary_profile(profiles, 2, "Normalne")->name, "Maksymalna kompresja") << "the chosen row first";
  EXPECT_EQ(summary_profile(profiles, 7, "Bezpieczna wysyłka")->name, "Bezpieczna wysyłka") << "not a profile row";
  EXPECT_FALSE(summary_profile(profiles, std::nullopt, "usunięty"));
  set_language(Language::English);
  EXPECT_EQ(profile_summary_text(ScreenState{}, profiles[1]), "Packing with the profile “Fast packing”: .kvip");
}

TEST_F(ProfileChoices, QuickSaveTakesABuiltinsPlaceAndIgnoresAFailedWrite) {
  ProfileFlow flow;
  Settings settings;
  ScreenState state;
  state.format = ArchiveFormat::SevenZ;
  // A name of blanks counts as empty after trimming and is refused before the settings change.
  EXPECT_EQ(quick_save_profile(flow, settings, state, "  \t", write_ok).error(), "Wpisz nazwę profilu.");
  EXPECT_TRUE(settings.profiles.empty());
  RecordingWriter writer;
  EXPECT_EQ(quick_save_profile(flow, settings, state, " Normalne ", writer.function()).value(),
            "Zapisano profil „Normalne”.");
  EXPECT_EQ(writer.writes, 1);
  // The writer already sees the new last_profile, so the settings are updated before the write,
  // not after it.
  EXPECT_EQ(writer.last.last_profile, "Normalne");
  ASSERT_EQ(flow.profiles.size(), 7u) << "the own profile takes the built-in's place";
  EXPECT_EQ(flow.profiles[0].format, ArchiveFormat::SevenZ);
  EXPECT_EQ(profile_manager_rows(flow.profiles)[0].kind, "własny");
  state.format = ArchiveFormat::Zip;
  // Saving under a name that an own profile has replaces that profile without asking, unlike the
  // wizard, which refuses the name. That is why settings still holds one profile at the end.
  EXPECT_TRUE(quick_save_profile(flow, settings, state, "Normalne", write_fails));
  EXPECT_EQ(flow.profiles[0].format, ArchiveFormat::Zip) << "replaced in memory though the file was not written";
  EXPECT_EQ(settings.profiles.size(), 1u);
}

TEST_F(ProfileChoices, WizardCancelReturnsToTheSnapshot) {
  struct Case {
    Screen from;
    Screen back_to;
  };
  // The wizard returns to the screen it was opened from, except that the advanced options lead
  // back to the pack screen.
  for (const Case& c : {Case{Screen::Pack, Screen::Pack}, Case{Screen::AdvancedOptions, Screen::Pack},
                        Case{Screen::Home, Screen::Home}, Case{Screen::ProfileManager, Screen::ProfileManager}}) {
    ProfileFlow flow;
    ScreenState state;
    state.password_on = true;
    PackChoices choices;
    start_profile_wizard(flow, state, c.from);
    // Taken after the wizard has started, so it holds the choices as the wizard found them, before
    // the edits below.
    const ScreenState before = state;
    state.format = ArchiveFormat::TarXz;  // TAR.XZ, and the password switched off by hand
    state.password_on = false;
    state.level = 3;
    state.wizard_step = 3;
    // From step 3, going back shows steps 2, 1 and 0 and stays in the wizard. The fourth call,
    // made on step 0, cancels it.
    for (int step = 2; step >= 0; --step) {
      EXPECT_EQ(wizard_back(flow, state, choices), Screen::NewProfile);
      EXPECT_EQ(state.wizard_step, step);
    }
    EXPECT_EQ(wizard_back(flow, state, choices), c.back_to) << "back on the first step cancels";
    // Comparing through profile_from_choices limits the check to what a profile stores; the empty
    // name is the same on both sides. The wizard step is therefore left out of the comparison.
    EXPECT_EQ(profile_from_choices(state, ""), profile_from_choices(before, ""));
    EXPECT_FALSE(flow.snapshot);
    EXPECT_EQ(output_extension(state), "kvip");
  }
}

// The four refusals cover a blank name, an own name in use, a built-in name in use and a failed
// write. After each one Settings must equal the copy taken beforehand and the snapshot must still
// exist, so the user can correct the name and try again.
TEST_F(ProfileChoices, WizardSaveChecksTheNameAndRestoresTheSettingsOnFailure) {
  ProfileFlow flow;
  Settings settings;
  settings.profiles = {own_profile("Moje")};
  flow.profiles = all_profiles(settings.profiles);
  ScreenState state;
  start_profile_wizard(flow, state, Screen::Pack);
  state.wizard_step = kWizardLastStep;
  const Settings before = settings;
  struct Refusal {
    std::string_view name;
    SettingsWriter write;
    std::string_view message;
  };
  for (const Refusal& r : {Refusal{"   ", write_ok, "Wpisz nazwę profilu."},
                           Refusal{"Moje", write_ok, "Profil o tej nazwie już istnieje. Wybierz inną nazwę."},
                           Refusal{"Szybkie pakowanie", write_ok, "Profil o tej nazwie już istnieje. Wybierz inną nazwę."},
                           Refusal{"Nowe", write_fails, "Brak miejsca na dysku."}}) {
    EXPECT_EQ(save_profile_wizard(flow, settings, state, r.name, r.write).error(), r.message) << r.name;
    EXPECT_EQ(settings, before) << r.name;
    EXPECT_TRUE(flow.snapshot) << "the wizard stays open";
  }
  EXPECT_EQ(save_profile_wizard(flow, settings, state, " Nowe ", write_ok).value(), "Zapisano profil „Nowe”.");
  EXPECT_EQ(settings.last_profile, "Nowe");
  // A profile with a new name goes to the end of the list, after the own profiles already there,
  // and the surrounding spaces are trimmed from its name.
  EXPECT_EQ(flow.profiles.back().name, "Nowe");
  EXPECT_FALSE(flow.snapshot);
}

TEST_F(ProfileChoices, ManagerEditsABuiltinUnderItsOwnName) {
  ProfileFlow flow;
  Settings settings;
  ScreenState state;
  PackChoices choices;
  EXPECT_EQ(edit_profile(flow, state, choices, std::nullopt).error(), "Zaznacz profil na liście.");
  // A leftover step from an earlier wizard run; editing has to start over at step 0.
  state.wizard_step = 2;
  EXPECT_EQ(edit_profile(flow, state, choices, 5).value(), "Zgodny ZIP (AES-256)");
  EXPECT_EQ(state.format, ArchiveFormat::Zip);
  EXPECT_EQ(state.wizard_step, 0);
  EXPECT_EQ(flow.wizard_return, Screen::ProfileManager);
  state.level = 3;
  // The name is taken, yet the save passes because this profile is the one being edited. The
  // result is an own profile standing at index 5 in place of the built-in, with level 3 stored as
  // Max.
  ASSERT_TRUE(save_profile_wizard(flow, settings, state, "Zgodny ZIP (AES-256)", write_ok));
  EXPECT_EQ(flow.profiles[5].level, CompressionLevel::Max);
  EXPECT_FALSE(flow.profiles[5].builtin);
  // Cancelling an edit puts back the choices from before it.
  ScreenState other;
  other.format = ArchiveFormat::SevenZ;
  // Editing loads profile 0, which has the own format, over the 7z choice. The snapshot must be
  // taken before that load, or cancelling would bring back the profile's format instead of 7z.
  ASSERT_TRUE(edit_profile(flow, other, choices, 0));
  EXPECT_EQ(cancel_profile_wizard(flow, other, choices), Screen::ProfileManager);
  EXPECT_EQ(other.format, ArchiveFormat::SevenZ);
  EXPECT_FALSE(flow.edited_name);
}

TEST_F(ProfileChoices, ManagerUsesAndDeletesProfiles) {
  ProfileFlow flow;
  Settings settings;
  // The first name matches a built-in and takes over row 3; the second is new and lands at row 7,
  // which makes eight profiles.
  settings.profiles = {own_profile("Bezpieczna wysyłka"), own_profile("Moje")};
  settings.last_profile = "Moje";
  flow.profiles = all_profiles(settings.profiles);
  flow.manager_return = Screen::Home;
  ScreenState state;
  state.password_on = true;
  PackChoices choices;
  EXPECT_EQ(use_profile(flow, settings, state, choices, std::nullopt, write_ok).error(), "Zaznacz profil na liście.");
  // The failed write does not stop the profile from being used: the call still returns the screen
  // stored in manager_return.
  EXPECT_EQ(use_profile(flow, settings, state, choices, 0, write_fails).value(), Screen::Home);
  EXPECT_FALSE(state.password_on) << "used from the manager the profile's own switch counts";
  EXPECT_EQ(settings.last_profile, "Normalne");

  EXPECT_EQ(profile_to_delete(flow, std::nullopt).error(), "Zaznacz profil na liście.");
  EXPECT_EQ(profile_to_delete(flow, 0).error(), "Profil wbudowany - można go zmienić, ale nie usunąć.");
  // Row 3 carries a built-in's name but holds an own profile, so it can be deleted; row 0 is still
  // the built-in itself.
  EXPECT_EQ(profile_to_delete(flow, 3).value(), "Bezpieczna wysyłka");
  EXPECT_EQ(profile_to_delete(flow, 7).value(), "Moje");

  // Using row 0 above moved last_profile to the default. It is put back so that the deletions
  // below can show when it changes: deleting another profile keeps it, deleting this one resets
  // it.
  settings.last_profile = "Moje";
  const Settings before = settings;
  EXPECT_EQ(delete_profile(flow, settings, "Moje", write_fails).error(), "Brak miejsca na dysku.");
  EXPECT_EQ(settings, before);
  EXPECT_EQ(flow.profiles.size(), 8u);
  EXPECT_EQ(delete_profile(flow, settings, "Bezpieczna wysyłka", write_ok).value(),
            "Profil „Bezpieczna wysyłka” wrócił do ustawień domyślnych.");
  // Deleting an own profile that covered a built-in uncovers the original in the same row, so the
  // list does not get shorter there.
  EXPECT_EQ(flow.profiles[3], builtin_profiles()[3]);
  EXPECT_EQ(settings.last_profile, "Moje");
  EXPECT_EQ(delete_profile(flow, settings, "Moje", write_ok).value(), "Usunięto profil „Moje”.");
  EXPECT_EQ(settings.last_profile, "Normalne") << "the profile in use was deleted";
  EXPECT_EQ(flow.profiles, builtin_profiles());
}

TEST_F(ProfileChoices, ManagerRowsDescribeEachProfile) {
  Profile parts = own_profile("Części");
  parts.volume_size = kEmailPartSize;
  parts.sfx = true;
  Profile seven = own_profile("Siedem");
  seven.format = ArchiveFormat::SevenZ;
  seven.suite = CipherSuite::Aes256;
  seven.strong_kdf = false;
  seven.hide_names = true;
  seven.delete_sources = DeleteSources::Delete;
  seven.padding = false;
  seven.volume_size = 0;
  // With no cipher, padding, parts or deletion left, the row shrinks to the level, a dash in the
  // cipher's place and the password.
  Profile bare = own_profile("Bez szyfru");
  bare.suite = CipherSuite::None;
  bare.volume_size = 0;
  bare.delete_sources = DeleteSources::Keep;
  bare.padding = bare.strong_kdf = false;
  const auto rows = profile_manager_rows(all_profiles({parts, seven, bare}));
  ASSERT_EQ(rows.size(), 10u);
  // Columns are name, format, settings and kind. The settings keep a fixed order, starting with
  // level, cipher and password. Built-ins without a password list the level alone, as the first
  // three rows show.
  const std::string_view expected[][4] = {
      {"Normalne", "Kovra", "Normalna", "wbudowany"},
      {"Szybkie pakowanie", "Kovra", "Szybka", "wbudowany"},
      {"Maksymalna kompresja", "Kovra", "Maksymalna", "wbudowany"},
      {"Bezpieczna wysyłka", "Kovra", "Normalna  ·  3×256  ·  hasło", "wbudowany"},
      {"Załącznik e-mail (części 19 MB)", "Kovra", "Normalna  ·  2×256  ·  hasło  ·  części 19 MB", "wbudowany"},
      {"Zgodny ZIP (AES-256)", "ZIP", "Normalna  ·  AES-256  ·  hasło  ·  ukryte nazwy", "wbudowany"},
      {"7z (AES-256, ukryte nazwy)", "7z", "Normalna  ·  AES-256  ·  hasło  ·  ukryte nazwy", "wbudowany"},
      {"Części", "Kovra",
       "Maksymalna  ·  Serpent  ·  hasło  ·  części 19 MB  ·  SFX  ·  ukryty rozmiar  ·  mocniejsza ochrona hasła  ·  "
       "bezpieczne usunięcie źródeł",
       "własny"},
      {"Siedem", "7z", "Maksymalna  ·  AES-256  ·  hasło  ·  ukryte nazwy  ·  usunięcie źródeł", "własny"},
      {"Bez szyfru", "Kovra", "Maksymalna  ·  -  ·  hasło", "własny"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, expected[i][0]);
    EXPECT_EQ(rows[i].format, expected[i][1]) << i;
    EXPECT_EQ(rows[i].settings, expected[i][2]) << i;
    EXPECT_EQ(rows[i].kind, expected[i][3]) << i;
  }
  EXPECT_TRUE(profile_manager_note(10).starts_with("Profilów: 10. "));
}

TEST_F(ProfileChoices, WizardTextsFollowTheStep) {
  ScreenState state;
  const std::string_view titles[] = {"Format archiwum", "Stopień kompresji", "Hasło i szyfrowanie", "Części i dodatki",
                                     "Nazwa profilu"};
  // Steps count from 0 but are shown from 1, so step 4 reads as 5 of 5. The summary stays empty
  // until that last step, where the button changes from next to save.
  for (std::uint8_t step = 0; step <= kWizardLastStep; ++step) {
    state.wizard_step = step;
    const WizardTexts texts = wizard_texts(state);
    EXPECT_EQ(texts.title, titles[step]);
    EXPECT_EQ(texts.step_line, "Krok " + std::to_string(step + 1) + " z 5");
    EXPECT_FALSE(texts.help.empty());
    EXPECT_EQ(texts.next, step == kWizardLastStep ? "Zapisz profil" : "Dalej");
    EXPECT_EQ(texts.summary.empty(), step != kWizardLastStep);
  }
  // The loop leaves wizard_step on the last step, which the summary below depends on.
  state.format = ArchiveFormat::SevenZ;
  state.cipher = 1;
  state.password_on = true;
  state.hide_names = true;
  state.part_size = 700'000'000;
  state.delete_sources = true;
  EXPECT_EQ(wizard_texts(state).summary,
            "Format: 7z\r\nKompresja: Normalna\r\nHasło: wymagane, szyfrowanie AES-256\r\nNazwy plików: ukryte\r\n"
            "Części: 667,6 MB\r\nDodatki: ukryte nazwy, usunięcie źródeł");
  // With default choices the lines for file names and extras are dropped, while password and parts
  // stay and say that there is none and that the result is one file.
  EXPECT_EQ(wizard_texts(ScreenState{.wizard_step = kWizardLastStep}).summary,
            "Format: Kovra\r\nKompresja: Normalna\r\nHasło: bez hasła\r\nCzęści: jeden plik");
}

}  // namespace
}  // namespace kovra::gui
