/*
 * Pins how settings are written to .config, read back, migrated from ustawienia.json, and where
 * the data folder lies. Most tests write raw text into a scratch folder and load it through
 * load_settings_from, which returns a Settings value even when the text is unusable. Missing keys
 * are filled in one by one, while a single malformed value discards the whole file in favour of
 * the defaults. The exact texts below fix key order, spacing and escaping, so a change to the
 * format shows up as a failed comparison.
 */
#include "core/config/settings.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>

#include "core/base/text.hpp"
#include "core/system/win.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as they are on disk, which the byte-for-byte comparisons need. A
// file that can't be opened reads as empty text.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces existing content and writes the bytes unchanged, so tests can store invalid UTF-8 or a
// byte-order mark. The parent folder must already exist.
void write_text(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

class SettingsFileTest : public ::testing::Test {
 protected:

  fs::path config() const { return dir_ / ".config"; }
  fs::path legacy() const { return dir_ / "ustawienia.json"; }
  // Overwrites .config and loads the folder, so repeated calls in one test are independent of each
  // other.
  Settings load_text(std::string_view text) {
    write_text(config(), text);
    return load_settings_from(dir_);
  }

  // Must stay declared before dir_: members are initialised in declaration order, and dir_ refers
  // to the path this object owns.
  testing::ScratchDir scratch_{"kovra-settings-"};
  const fs::path& dir_ = scratch_.path();
};

// Each setting differs from its default, so a field that is skipped on saving or loading can't go
// unnoticed. The quotes, backslashes and Polish letters exercise escaping, and 4294967295 is the
// largest 32-bit unsigned value.
Settings sample_settings() {
  Settings settings;
  settings.language = "cs";
  settings.theme = "dark";
  settings.protect_close = true;
  Profile profile;
  profile.name = "Mój \"profil\"";
  profile.format = ArchiveFormat::TarXz;
  profile.level = CompressionLevel::Store;
  profile.suite = CipherSuite::None;
  profile.volume_size = 1;
  profile.delete_sources = DeleteSources::Delete;
  profile.strong_kdf = true;
  settings.profiles = {profile};
  settings.last_profile = "Mój \"profil\"";
  settings.check_updates = false;
  settings.last_update_check = -5;
  settings.update_interval_hours = 4294967295;
  settings.update_url = "https://kovra.invalid/beta/manifest.json";
  settings.open_folder_after = false;
  settings.text_scale = 130;
  settings.high_contrast = true;
  settings.last_action = "links";
  settings.identity_path = "C:\\Użytkownicy\\ja\\tożsamość.kvid";
  settings.pdf_mode = true;
  settings.seen_version = "1.2.3";
  return settings;
}

// Also the key order for the array form. There is no newline after the closing brace, and an empty
// list stays on one line.
constexpr std::string_view kDefaultText = R"({
  "language": "pl",
  "theme": "light",
  "protect_close": false,
  "profiles": [],
  "last_profile": "Normalne",
  "check_updates": true,
  "last_update_check": 0,
  "update_interval_hours": 24,
  "update_url": "https://kovra.invalid/manifest.json",
  "open_folder_after": true,
  "text_scale": 100,
  "high_contrast": false,
  "last_action": "",
  "identity_path": "",
  "pdf_mode": false,
  "seen_version": ""
})";

// Quotes and backslashes are escaped while Polish letters are stored as plain UTF-8. In this raw
// string "C:\\" is two backslashes in the file and one in the loaded path.
constexpr std::string_view kSampleText = R"({
  "language": "cs",
  "theme": "dark",
  "protect_close": true,
  "profiles": [
    {
      "name": "Mój \"profil\"",
      "format": "tar_xz",
      "level": "store",
      "suite": "none",
      "password": false,
      "hide_names": false,
      "volume_size": 1,
      "delete_sources": "delete",
      "sfx": false,
      "padding": false,
      "strong_kdf": true,
      "builtin": false
    }
  ],
  "last_profile": "Mój \"profil\"",
  "check_updates": false,
  "last_update_check": -5,
  "update_interval_hours": 4294967295,
  "update_url": "https://kovra.invalid/beta/manifest.json",
  "open_folder_after": false,
  "text_scale": 130,
  "high_contrast": true,
  "last_action": "links",
  "identity_path": "C:\\Użytkownicy\\ja\\tożsamość.kvid",
  "pdf_mode": true,
  "seen_version": "1.2.3"
})";

TEST(SettingsTest, DefaultsAndTheManifestAddress) {
  const Settings defaults = default_settings();
  EXPECT_EQ(defaults.last_profile, "Normalne");
  EXPECT_EQ(defaults.update_url, kBuiltinManifestUrl);
  // Ties the two constants together, so changing the host in one place only fails here.
  EXPECT_EQ(kBuiltinManifestUrl, "https://" + std::string(kUpdateHost) + "/manifest.json");
  EXPECT_EQ(settings_to_json(defaults), kDefaultText);
}

TEST_F(SettingsFileTest, SaveWritesExactTextAndLoadReadsItBack) {
  const Settings sample = sample_settings();
  // Neither "nowy" nor "folder" exists yet, so saving has to create the whole chain.
  const auto target = dir_ / "nowy" / "folder" / ".config";
  ASSERT_TRUE(write_settings_file(sample, target));
  EXPECT_EQ(read_text(target), kSampleText);
  EXPECT_TRUE(is_hidden_file(target));

  // Load and save again: the same record and the same bytes; replacing a hidden file works.
  const Settings loaded = load_settings_from(target.parent_path());
  EXPECT_EQ(loaded, sample);
  ASSERT_TRUE(write_settings_file(loaded, target));
  EXPECT_EQ(read_text(target), kSampleText);
  ASSERT_TRUE(write_settings_file(default_settings(), target));
  EXPECT_EQ(read_text(target), kDefaultText);
  EXPECT_TRUE(is_hidden_file(target));

  // Only the file itself is left in the folder: no temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(SettingsFileTest, SaveFailureLeavesThePreviousFile) {
  // A regular file stands where the parent folder should be, so the save can't create or open
  // anything beneath it.
  write_text(dir_ / "plik", "nie folder");
  const auto saved = write_settings_file(default_settings(), dir_ / "plik" / ".config");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), ErrorKind::Io);
  EXPECT_EQ(read_text(dir_ / "plik"), "nie folder");
}

TEST_F(SettingsFileTest, NoFileGivesDefaultsAndCreatesNothing) {
  const auto missing = dir_ / "brak";
  EXPECT_EQ(load_settings_from(missing), default_settings());
  EXPECT_FALSE(fs::exists(missing));
  // An existing but empty folder behaves the same: loading alone must not write a settings file.
  EXPECT_EQ(load_settings_from(dir_), default_settings());
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(SettingsFileTest, MissingKeysTakeTheirWhenMissingValues) {
  Settings when_missing = default_settings();
  // A missing last_profile reads as empty, not as the default "Normalne". So an empty object and a
  // missing file give different results.
  when_missing.last_profile.clear();
  EXPECT_EQ(load_text("{}"), when_missing);
  EXPECT_EQ(load_text(" \t\r\n[] \n"), when_missing);

  Settings partial = when_missing;
  partial.language = "en";
  partial.theme = "system";
  // A short array fills fields from the front, and the rest count as missing.
  EXPECT_EQ(load_text(R"(["en","system"])"), partial);

  // Unknown keys are skipped with any value; the others are used.
  partial = when_missing;
  partial.text_scale = 150;
  EXPECT_EQ(load_text(R"({"foo":{"a":[1,{"b":null}]},"text_scale":150,"bar":-1.5e3})"), partial);

  // The array form in full.
  const Settings sample = sample_settings();
  // The ordered type is needed here: plain nlohmann::json sorts keys by name, which would put the
  // values in the wrong positions.
  auto as_array = nlohmann::ordered_json::array();
  const auto sample_json = nlohmann::ordered_json::parse(kSampleText);
  for (const auto& [key, value] : sample_json.items()) as_array.push_back(value);
  EXPECT_EQ(load_text(as_array.dump()), sample);
  // There are 16 settings, so a 17th element makes the whole array invalid rather than being
  // ignored.
  as_array.push_back("siedemnasty");
  EXPECT_EQ(load_text(as_array.dump()), default_settings());
}

TEST_F(SettingsFileTest, AnythingMalformedGivesAllDefaults) {
  // Numbers must be written as integers: 1e2 is refused although it equals 100. 4294967296 and
  // 9223372036854775808 are each one past the range of their field. Repeated keys, trailing
  // commas, comments and text after the value are refused too. A single bad profile, one lacking
  // volume_size or naming an unknown format, spoils the entire file. The array case fails on its
  // eleventh element, where text_scale is a string.
  const std::string_view texts[] = {
      "",
      "   ",
      "\xEF\xBB\xBF{}",  // byte-order mark
      "\"pl\"",
      "null",
      R"({"language":"pl","language":"en"})",
      R"({"text_scale":-1})",
      R"({"text_scale":100.5})",
      R"({"text_scale":1e2})",
      R"({"text_scale":4294967296})",
      R"({"last_update_check":9223372036854775808})",
      R"({"last_update_check":1.0})",
      R"({"language":null})",
      R"({"protect_close":0})",
      R"({"theme":"dark"} x)",
      R"({"theme":"dark"}{})",
      R"({"theme":"dark",})",
      R"({"theme":"dark"} // komentarz)",
      R"({"profiles":{}})",
      R"({"profiles":[{"name":"A","format":"zip","level":"normal","suite":"aes256","password":true,)"
      R"("hide_names":true,"delete_sources":"keep","sfx":false}]})",
      R"({"profiles":[{"name":"A","format":"gz","level":"normal","suite":"aes256","password":true,)"
      R"("hide_names":true,"volume_size":0,"delete_sources":"keep","sfx":false}]})",
      R"(["pl","light",false,[],"Normalne",true,0,24,"u",true,"100"])",
      "{\"language\":\"\xFF\"}",
  };
  Settings changed = default_settings();
  changed.language = "en";
  for (const auto text : texts) {
    write_text(config(), text);
    EXPECT_EQ(load_settings_from(dir_), default_settings()) << text;
  }
  // Sanity: a valid change is seen, so the defaults above are not an accident.
  EXPECT_EQ(load_text(R"({"language":"en","last_profile":"Normalne"})"), changed);
}

TEST_F(SettingsFileTest, LastUpdateCheckTakesTheWholeSignedRange) {
  // Both ends of the 64-bit range must load exactly; one step beyond the upper end gives all
  // defaults.
  EXPECT_EQ(load_text(R"({"last_update_check":-9223372036854775808})").last_update_check, INT64_MIN);
  EXPECT_EQ(load_text(R"({"last_update_check":9223372036854775807})").last_update_check, INT64_MAX);
  EXPECT_EQ(load_text(R"({"update_interval_hours":0})").update_interval_hours, 0u);
}

TEST_F(SettingsFileTest, BlankUpdateAddressIsReplacedInMemory) {
  for (const char* blank : {"", "   ", "\t\n", "\xE3\x80\x80"}) {
    const auto loaded = load_text(std::string(R"({"update_url":")") + blank + "\"}");
    EXPECT_EQ(loaded.update_url, kBuiltinManifestUrl) << blank;
  }
  // Only a wholly blank address is replaced; any other is kept as written, surrounding spaces
  // included.
  EXPECT_EQ(load_text(R"({"update_url":" x "})").update_url, " x ");
}

TEST_F(SettingsFileTest, LegacyFileIsMigratedOnce) {
  // The blank address makes it possible to tell the migrated text from the loaded values, where it
  // has been replaced.
  write_text(legacy(), R"({"language":"de","update_url":"  ","last_profile":"Szybkie pakowanie"})");
  const Settings loaded = load_settings_from(dir_);
  EXPECT_EQ(loaded.language, "de");
  EXPECT_EQ(loaded.last_profile, "Szybkie pakowanie");
  EXPECT_EQ(loaded.update_url, kBuiltinManifestUrl);
  EXPECT_FALSE(fs::exists(legacy()));
  ASSERT_TRUE(fs::exists(config()));
  EXPECT_TRUE(is_hidden_file(config()));
  // The migrated file keeps the blank address until the next save.
  EXPECT_NE(read_text(config()).find("\"update_url\": \"  \""), std::string::npos);
  // The second load reads .config, as the old file is gone, and must give the same settings.
  EXPECT_EQ(load_settings_from(dir_), loaded);
}

TEST_F(SettingsFileTest, InvalidLegacyFileStaysAndNothingIsWritten) {
  // The trailing comma makes the JSON invalid. The old file has to survive, since it is still the
  // only copy of the user's settings.
  write_text(legacy(), R"({"language":"de",})");
  EXPECT_EQ(load_settings_from(dir_), default_settings());
  EXPECT_TRUE(fs::exists(legacy()));
  EXPECT_FALSE(fs::exists(config()));
}

TEST_F(SettingsFileTest, UnreadableConfigHidesTheLegacyFile) {
  // A folder named .config exists but can't be read as a file. Its presence alone rules out
  // migration, so the language "de" is not picked up and nothing is replaced.
  fs::create_directory(config());
  write_text(legacy(), R"({"language":"de"})");
  EXPECT_EQ(load_settings_from(dir_), default_settings());
  EXPECT_TRUE(fs::exists(legacy()));
  EXPECT_TRUE(fs::is_directory(config()));
}

TEST(DataFolderTest, ChoiceOfTheFolder) {
  const fs::path program = fs::temp_directory_path() / "program";
  const fs::path roaming = fs::temp_directory_path() / "roaming";
  // The portable flag wins even when a roaming folder is known.
  EXPECT_EQ(choose_data_dir(program, true, roaming), program / "Kovra-dane");
  EXPECT_EQ(choose_data_dir(program, false, roaming), roaming / "Kovra");
  // Without a roaming folder the data goes next to the program, but under "Kovra", not the
  // portable "Kovra-dane".
  EXPECT_EQ(choose_data_dir(program, false, std::nullopt), program / "Kovra");

  EXPECT_EQ(usable_config_root(roaming), roaming);
  EXPECT_FALSE(usable_config_root(std::nullopt));
  EXPECT_FALSE(usable_config_root(fs::path()));
  // A relative path is rejected, because it would point to a different place whenever the working
  // directory changed.
  EXPECT_FALSE(usable_config_root(fs::path("wzgledny")));
}

TEST(DataFolderTest, ProgramFolderAndDataFolder) {
  const fs::path program_dir = exe_dir();
  EXPECT_TRUE(program_dir.is_absolute()) << path_to_utf8(program_dir);
  EXPECT_TRUE(fs::is_directory(program_dir));
  EXPECT_TRUE(data_dir().is_absolute());
  EXPECT_EQ(settings_path(), data_dir() / ".config");
  EXPECT_EQ(settings_path().filename(), ".config");
}

TEST_F(SettingsFileTest, PortableMarkerMustBeARegularFile) {
  const auto marker = dir_ / "kovra.portable";
  EXPECT_FALSE(is_portable_marker(marker));
  fs::create_directory(marker);
  EXPECT_FALSE(is_portable_marker(marker));
  fs::remove(marker);
  write_text(dir_ / "cel", "");
  // Creating a symbolic link can need extra rights on Windows, so a failure skips this check
  // instead of failing the test.
  std::error_code link_error;
  fs::create_symlink(dir_ / "cel", marker, link_error);
  if (!link_error) {
    EXPECT_FALSE(is_portable_marker(marker));
  }
  // Removes the link itself and not its target, and does nothing if no link was created. Without
  // it, the next write would go through the link into "cel".
  fs::remove(marker);
  // An empty file is enough: its presence counts, not its content.
  write_text(marker, "");
  EXPECT_TRUE(is_portable_marker(marker));
}

}  // namespace
}  // namespace kovra
