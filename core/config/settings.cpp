/*
 * Turns the settings record into JSON text and back, chooses the folder that holds it and moves it
 * to and from disk. A load goes from the folder through a size-limited read and the strict parser
 * to the field table, and a failure on that path leaves the defaults standing. A save serialises
 * the record, fills a temporary file and renames it over the target. The field table and the
 * writer list the same keys in the same order, so a new setting has to go into both.
 */
#include "core/config/settings.hpp"

#include <span>
#include <system_error>
#include <utility>

#include "core/base/white_space.hpp"
#include "core/config/strict_json.hpp"
#include "core/system/atomic_file.hpp"
#include "core/system/file.hpp"

namespace kovra {
namespace {

// Far above any real settings file; a larger one is treated as unreadable rather than loaded.
constexpr std::uint64_t kMaxSettingsFileBytes = 64ull * 1024 * 1024;

// The list is built aside and moved in only after the last element was read, so one bad profile
// fails the read and leaves `settings.profiles` as it was. An empty array is valid and gives no
// profiles.
JsonRead read_profiles(const nlohmann::json& value, Settings& settings) {
  if (!value.is_array()) return std::unexpected(std::string("invalid type: expected a sequence"));
  std::vector<Profile> profiles;
  profiles.reserve(value.size());
  for (const auto& element : value) {
    auto profile = profile_from_json(element);
    if (!profile) return std::unexpected(std::move(profile.error()));
    profiles.push_back(std::move(*profile));
  }
  settings.profiles = std::move(profiles);
  return {};
}

template <class T, T Settings::*member>
constexpr auto kMember = &read_json_member<Settings, T, member>;

// The order matters because a record may also be an array, read by position: ["en", "dark"] sets
// language and theme and keeps the rest. A field inserted in the middle would shift the later
// values of such a file.
constexpr JsonField<Settings> kSettingsFields[] = {
    {"language", kMember<std::string, &Settings::language>},
    {"theme", kMember<std::string, &Settings::theme>},
    {"protect_close", kMember<bool, &Settings::protect_close>},
    {"profiles", &read_profiles},
    {"last_profile", kMember<std::string, &Settings::last_profile>},
    {"check_updates", kMember<bool, &Settings::check_updates>},
    {"last_update_check", kMember<std::int64_t, &Settings::last_update_check>},
    {"update_interval_hours", kMember<std::uint32_t, &Settings::update_interval_hours>},
    {"update_url", kMember<std::string, &Settings::update_url>},
    {"open_folder_after", kMember<bool, &Settings::open_folder_after>},
    {"text_scale", kMember<std::uint32_t, &Settings::text_scale>},
    {"high_contrast", kMember<bool, &Settings::high_contrast>},
    {"last_action", kMember<std::string, &Settings::last_action>},
    {"identity_path", kMember<std::string, &Settings::identity_path>},
    {"pdf_mode", kMember<bool, &Settings::pdf_mode>},
    {"seen_version", kMember<std::string, &Settings::seen_version>},
};

// What a key takes when the file parses but lacks it: the defaults, except that no last
// profile is assumed.
Settings settings_when_missing() {
  Settings settings = default_settings();
  // The struct's initialiser names a default profile. Clearing it makes `{}` load with an empty
  // last profile, while an absent file gives kDefaultProfileName.
  settings.last_profile.clear();
  return settings;
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  auto file = File::open_read(path);
  if (!file) return std::nullopt;
  const auto size = file->size();
  if (!size || *size > kMaxSettingsFileBytes) return std::nullopt;
  std::string text(static_cast<std::size_t>(*size), '\0');
  const auto got = file->read_full(std::as_writable_bytes(std::span(text)));
  if (!got) return std::nullopt;
  // The buffer was sized from the reported length, so a shorter read is cut to the bytes received;
  // otherwise the filler NULs would be passed on as file text.
  text.resize(*got);
  return text;
}

}  // namespace

std::filesystem::path exe_dir() {
  const auto exe = running_executable_path();
  if (!exe || !exe->has_parent_path()) return ".";
  return exe->parent_path();
}

bool is_portable() { return is_portable_marker(exe_dir() / kPortableMarkerName); }

std::optional<std::filesystem::path> usable_config_root(const std::optional<std::filesystem::path>& value) {
  // A relative folder would follow the current folder, which Explorer and shortcuts set freely.
  if (!value || value->empty() || !value->is_absolute()) return std::nullopt;
  return value;
}

std::filesystem::path choose_data_dir(const std::filesystem::path& program_dir, bool portable,
                                      const std::optional<std::filesystem::path>& config_root) {
  if (portable) return program_dir / kPortableDataFolderName;
  if (config_root) return *config_root / kDataFolderName;
  return program_dir / kDataFolderName;
}

std::filesystem::path data_dir() {
  const auto program_dir = exe_dir();
  return choose_data_dir(program_dir, is_portable_marker(program_dir / kPortableMarkerName),
                         user_config_root());
}

std::filesystem::path settings_path() { return data_dir() / kSettingsFileName; }

Settings default_settings() { return Settings{}; }

std::string settings_to_json(const Settings& settings) {
  // ordered_json keeps insertion order, so the assignments below fix the key order of the file;
  // the plain json type would sort the keys.
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["language"] = settings.language;
  json["theme"] = settings.theme;
  json["protect_close"] = settings.protect_close;
  // Set before the loop so that a record without profiles still writes `[]` instead of leaving the
  // key out.
  json["profiles"] = nlohmann::ordered_json::array();
  for (const Profile& profile : settings.profiles) json["profiles"].push_back(profile_to_json(profile));
  json["last_profile"] = settings.last_profile;
  json["check_updates"] = settings.check_updates;
  json["last_update_check"] = settings.last_update_check;
  json["update_interval_hours"] = settings.update_interval_hours;
  json["update_url"] = settings.update_url;
  json["open_folder_after"] = settings.open_folder_after;
  json["text_scale"] = settings.text_scale;
  json["high_contrast"] = settings.high_contrast;
  json["last_action"] = settings.last_action;
  json["identity_path"] = settings.identity_path;
  json["pdf_mode"] = settings.pdf_mode;
  json["seen_version"] = settings.seen_version;
  // Texts that reached the record from a file are valid UTF-8; anything else (a path that was
  // not valid Unicode) is written with U+FFFD rather than refused.
  return json.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<Settings> settings_from_json(std::string_view text) {
  const auto json = parse_strict_json(text);
  if (!json) return std::nullopt;
  Settings settings = settings_when_missing();
  // With 0 required fields, absent keys keep the values set above. A wrong type in one known key
  // fails the whole text, and the half-filled local record is dropped.
  if (!read_json_record<Settings>(*json, kSettingsFields, 0, settings)) return std::nullopt;
  return settings;
}

Settings load_settings() { return load_settings_from(data_dir()); }

Settings load_settings_from(const std::filesystem::path& folder) {
  const auto config = folder / kSettingsFileName;
  const auto legacy = folder / kLegacySettingsFileName;
  // Whatever ".config" is, once it exists the legacy file is no longer looked at.
  std::error_code status_error;
  const auto config_status = std::filesystem::status(config, status_error);
  const bool migrating = status_error || !std::filesystem::exists(config_status);

  Settings settings = default_settings();
  if (const auto text = read_whole_file(migrating ? legacy : config)) {
    if (auto parsed = settings_from_json(*text)) {
      settings = std::move(*parsed);
      // The legacy file goes only after the new one was written. If the write fails, the parsed
      // settings are still returned and a later load can migrate again.
      if (migrating && write_settings_file(settings, config)) {
        std::error_code ignored;
        std::filesystem::remove(legacy, ignored);
      }
    }
  }
  // After the migration write, so a migrated file keeps its blank value until the next save.
  if (trim_white_space(settings.update_url).empty()) settings.update_url = std::string(kBuiltinManifestUrl);
  return settings;
}

Status save_settings(const Settings& settings) { return write_settings_file(settings, settings_path()); }

Status write_settings_file(const Settings& settings, const std::filesystem::path& target) {
  const std::string text = settings_to_json(settings);
  if (target.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    // An existing folder is no error but makes the call return false, so `error` is tested, not
    // the result.
    if (error) return fail(CoreError::io(error, target.parent_path()));
  }
  auto temp = atomic_temp_create(target);
  if (!temp) return fail(std::move(temp.error()));
  if (auto written = temp->file().write(std::as_bytes(std::span(text))); !written) {
    return fail(CoreError::io(written.error()));
  }
  // Done on the temporary file, so the settings are hidden from the moment they take the target
  // name; a failure here returns before the commit and the old file stays.
  if (auto hidden = set_hidden_attribute(temp->path()); !hidden) return hidden;
  return atomic_temp_commit(std::move(*temp), target, RenameFlags::replace_existing);
}

}  // namespace kovra
