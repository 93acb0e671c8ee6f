/*
 * Merges the user's profiles with a fixed table of built-in ones, edits the user's list and
 * converts profiles to and from JSON. all_profiles lays the list over the built-ins, and
 * save_profile checks a new name against that merged view before it changes the list through
 * remove_profile and put_profile. Reading goes through kProfileFields, whose readers fill one
 * Profile field by field and give an error text for a value they reject.
 */
#include "core/config/profiles.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/base/white_space.hpp"

namespace kovra {
namespace {


// 19 * 1,048,576 = 19,922,944 bytes.
constexpr std::uint64_t kEmailPartSize = 19ull * 1024 * 1024;

// Turns hide_names on for every built-in, whatever its format; delete_sources, sfx, padding and
// strong_kdf keep the defaults of Profile.
Profile builtin(std::string name, ArchiveFormat format, CompressionLevel level, CipherSuite suite,
                bool password, std::uint64_t volume_size) {
  Profile profile;
  profile.name = std::move(name);
  profile.format = format;
  profile.level = level;
  profile.suite = suite;
  profile.password = password;
  profile.hide_names = true;
  profile.volume_size = volume_size;
  profile.builtin = true;
  return profile;
}

// This reader and the next two write to the profile only after the text is recognised, so a
// rejected value leaves the field as it was.
JsonRead read_format(const nlohmann::json& value, Profile& profile) {
  auto text = json_as<std::string>(value);
  if (!text) return std::unexpected(std::move(text.error()));
  auto format = read_archive_format(*text);
  if (!format) return std::unexpected(std::move(format.error()));
  profile.format = *format;
  return {};
}

JsonRead read_level(const nlohmann::json& value, Profile& profile) {
  auto text = json_as<std::string>(value);
  if (!text) return std::unexpected(std::move(text.error()));
  const auto level = parse_level_name(*text);
  if (!level) return std::unexpected(unknown_level_message(*text));
  profile.level = *level;
  return {};
}

JsonRead read_suite(const nlohmann::json& value, Profile& profile) {
  auto text = json_as<std::string>(value);
  if (!text) return std::unexpected(std::move(text.error()));
  const auto suite = cipher_suite_from_name(*text);
  if (!suite) return std::unexpected("unknown cipher suite `" + *text + "`");
  profile.suite = *suite;
  return {};
}

// Only the two exact names change anything: an unknown word must never delete sources.
JsonRead read_delete_sources(const nlohmann::json& value, Profile& profile) {
  auto text = json_as<std::string>(value);
  if (!text) return std::unexpected(std::move(text.error()));
  // Matching is exact: "Wipe" with a capital gives Keep, and no error reports the unknown word.
  profile.delete_sources = *text == "wipe"     ? DeleteSources::Wipe
                           : *text == "delete" ? DeleteSources::Delete
                                               : DeleteSources::Keep;
  return {};
}

// Counts the entries from name to sfx; padding, strong_kdf and builtin come after them and may be
// missing.
constexpr std::size_t kRequiredProfileFields = 9;

// The order matters, because array input is matched by position and the required fields are the
// leading ones. An entry inserted in the middle would shift the later values of stored arrays, so
// optional additions belong at the end.
constexpr JsonField<Profile> kProfileFields[] = {
    {"name", &read_json_member<Profile, std::string, &Profile::name>},
    {"format", &read_format},
    {"level", &read_level},
    {"suite", &read_suite},
    {"password", &read_json_member<Profile, bool, &Profile::password>},
    {"hide_names", &read_json_member<Profile, bool, &Profile::hide_names>},
    {"volume_size", &read_json_member<Profile, std::uint64_t, &Profile::volume_size>},
    {"delete_sources", &read_delete_sources},
    {"sfx", &read_json_member<Profile, bool, &Profile::sfx>},
    {"padding", &read_json_member<Profile, bool, &Profile::padding>},
    {"strong_kdf", &read_json_member<Profile, bool, &Profile::strong_kdf>},
    {"builtin", &read_json_member<Profile, bool, &Profile::builtin>},
};

Profile as_user_profile(Profile profile) {
  profile.builtin = false;
  return profile;
}

}  // namespace


const std::vector<Profile>& builtin_profiles() {
  using enum CompressionLevel;
  static const std::vector<Profile> profiles = {
      builtin(std::string(kDefaultProfileName), ArchiveFormat::Kovra, Normal, CipherSuite::Cascade, false, 0),
      builtin("Szybkie pakowanie", ArchiveFormat::Kovra, Fast, CipherSuite::Cascade, false, 0),
      builtin("Maksymalna kompresja", ArchiveFormat::Kovra, Max, CipherSuite::Cascade, false, 0),
      builtin("Bezpieczna wysyłka", ArchiveFormat::Kovra, Normal, CipherSuite::Cascade3, true, 0),
      builtin("Załącznik e-mail (części 19 MB)", ArchiveFormat::Kovra, Normal, CipherSuite::Cascade, true,
              kEmailPartSize),
      builtin("Zgodny ZIP (AES-256)", ArchiveFormat::Zip, Normal, CipherSuite::Aes256, true, 0),
      builtin("7z (AES-256, ukryte nazwy)", ArchiveFormat::SevenZ, Normal, CipherSuite::Aes256, true, 0),
  };
  return profiles;
}

std::vector<Profile> all_profiles(const std::vector<Profile>& user_profiles) {
  std::vector<Profile> merged = builtin_profiles();
  for (const Profile& profile : user_profiles) {
    // The search covers the entries merged so far, so of two user profiles with one name the later
    // wins. A user profile named "Normalne" takes index 0, and the list does not grow.
    const auto same = std::find_if(merged.begin(), merged.end(),
                                   [&](const Profile& entry) { return entry.name == profile.name; });
    if (same != merged.end()) {
      *same = as_user_profile(profile);
    } else {
      merged.push_back(as_user_profile(profile));
    }
  }
  return merged;
}

Status save_profile(std::vector<Profile>& user_profiles, const std::optional<std::string>& old_name,
                    Profile profile) {
  if (trim_white_space(profile.name).empty()) return fail(CoreError::invalid_input("Wpisz nazwę profilu."));
  // An unchanged name skips the check below, which would find the profile itself. Saving a
  // built-in under its own name therefore adds a user profile that hides it.
  if (old_name && *old_name == profile.name) {
    put_profile(user_profiles, std::move(profile));
    return {};
  }
  const auto merged = all_profiles(user_profiles);
  if (std::any_of(merged.begin(), merged.end(), [&](const Profile& entry) { return entry.name == profile.name; })) {
    return fail(CoreError::invalid_input("Profil o tej nazwie już istnieje. Wybierz inną nazwę."));
  }
  // The new name is free by now, so put_profile appends and a renamed profile moves to the end. If
  // the old name covered a built-in, that built-in shows again.
  if (old_name) remove_profile(user_profiles, *old_name);
  put_profile(user_profiles, std::move(profile));
  return {};
}

void put_profile(std::vector<Profile>& user_profiles, Profile profile) {
  profile.builtin = false;
  const auto same = std::find_if(user_profiles.begin(), user_profiles.end(),
                                 [&](const Profile& entry) { return entry.name == profile.name; });
  if (same != user_profiles.end()) {
    *same = std::move(profile);
  } else {
    user_profiles.push_back(std::move(profile));
  }
}

// A name that matches nothing is not an error. The view must not point into the list itself,
// because erase_if moves entries while it still compares against the name.
void remove_profile(std::vector<Profile>& user_profiles, std::string_view name) {
  std::erase_if(user_profiles, [&](const Profile& entry) { return entry.name == name; });
}

// The keys must stay the same as those in kProfileFields, or a saved profile would not read back.
nlohmann::ordered_json profile_to_json(const Profile& profile) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["name"] = profile.name;
  json["format"] = archive_format_name(profile.format);
  json["level"] = compression_level_name(profile.level);
  json["suite"] = cipher_suite_name(profile.suite);
  json["password"] = profile.password;
  json["hide_names"] = profile.hide_names;
  json["volume_size"] = profile.volume_size;
  json["delete_sources"] = delete_sources_name(profile.delete_sources);
  json["sfx"] = profile.sfx;
  json["padding"] = profile.padding;
  json["strong_kdf"] = profile.strong_kdf;
  json["builtin"] = profile.builtin;
  return json;
}

// A builtin value of true in the input is kept here; put_profile and all_profiles clear it later.
std::expected<Profile, std::string> profile_from_json(const nlohmann::json& value) {
  Profile profile;  // the three optional flags stay false when missing
  if (auto read = read_json_record<Profile>(value, kProfileFields, kRequiredProfileFields, profile); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return profile;
}

}  // namespace kovra
