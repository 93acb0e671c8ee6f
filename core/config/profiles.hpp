// Packing profiles: named sets of packing choices. Seven built-in profiles live in code only; the
// user's own profiles are stored in the settings file and edited through the functions here,
// which act on the caller's list (the caller saves the settings afterwards).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/names.hpp"
#include "core/config/strict_json.hpp"

namespace kovra {

struct Profile {
  std::string name;
  ArchiveFormat format = ArchiveFormat::Kovra;
  CompressionLevel level = CompressionLevel::Normal;
  CipherSuite suite = CipherSuite::Cascade;
  bool password = false;  // ask for a password when packing
  bool hide_names = false;
  std::uint64_t volume_size = 0;  // part size in bytes; 0 = one file
  DeleteSources delete_sources = DeleteSources::Keep;
  bool sfx = false;
  bool padding = false;
  bool strong_kdf = false;
  bool builtin = false;

  bool operator==(const Profile&) const = default;
};

// Names of the built-in profiles that other code refers to.
inline constexpr std::string_view kDefaultProfileName = "Normalne";

// The seven built-in profiles in menu order, all with `builtin` set.
const std::vector<Profile>& builtin_profiles();

// Built-ins first; each user profile replaces the entry of the same name in place (built-in or an
// earlier user profile) or is appended. Copies of user profiles never carry `builtin`.
std::vector<Profile> all_profiles(const std::vector<Profile>& user_profiles);

// Adds a new profile (old_name none) or replaces the edited one. Fails with InvalidInput
// "Wpisz nazwę profilu." for a blank name and "Profil o tej nazwie już istnieje. Wybierz inną
// nazwę." when the new name is taken (built-in names included); the list is then unchanged.
Status save_profile(std::vector<Profile>& user_profiles, const std::optional<std::string>& old_name,
                    Profile profile);
// Overwrites the first user profile of the same name, or appends; stored without `builtin`.
void put_profile(std::vector<Profile>& user_profiles, Profile profile);
// Removes every user profile of exactly that name.
void remove_profile(std::vector<Profile>& user_profiles, std::string_view name);

// The profile's JSON form: an object with its twelve keys in field order.
nlohmann::ordered_json profile_to_json(const Profile& profile);
// Reads one profile from an object or an array of its values; the first nine fields are required.
std::expected<Profile, std::string> profile_from_json(const nlohmann::json& value);

}  // namespace kovra
