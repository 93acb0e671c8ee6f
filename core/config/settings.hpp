// The user's settings: one pretty-printed JSON file, ".config", in the program's data folder.
// Loading never fails (anything unreadable gives the defaults); saving replaces the file whole
// through a temporary file, so a reader never sees it half-written.
//
// The data folder is "Kovra-dane" beside the program in a portable copy (a regular file
// "kovra.portable" beside the program), otherwise "Kovra" in the user's configuration folder:
// %APPDATA% on Windows; natively $XDG_CONFIG_HOME, else $HOME/.config. A variable that is unset,
// empty or not an absolute path counts as missing, and then the program's own folder is used,
// so the data folder never depends on the current folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/product.hpp"
#include "core/config/profiles.hpp"

namespace kovra {

// The host of the signed update manifest; the update client accepts no other.
inline constexpr std::string_view kUpdateHost = kProductHost;
inline constexpr std::string_view kBuiltinManifestUrl = "https://kovra.invalid/manifest.json";

inline constexpr std::string_view kSettingsFileName = ".config";
inline constexpr std::string_view kLegacySettingsFileName = "ustawienia.json";
inline constexpr std::string_view kPortableMarkerName = "kovra.portable";
inline constexpr std::string_view kPortableDataFolderName = "Kovra-dane";
inline constexpr std::string_view kDataFolderName = "Kovra";

// Members in the order of the file.
struct Settings {
  std::string language = "pl";
  std::string theme = "light";
  bool protect_close = false;
  std::vector<Profile> profiles;
  std::string last_profile = std::string(kDefaultProfileName);
  bool check_updates = true;
  std::int64_t last_update_check = 0;  // seconds since 1970 UTC; 0 = never
  std::uint32_t update_interval_hours = 24;
  std::string update_url = std::string(kBuiltinManifestUrl);
  bool open_folder_after = true;
  std::uint32_t text_scale = 100;  // percent
  bool high_contrast = false;
  std::string last_action;  // "pack", "open", "links" or empty
  std::string identity_path;
  bool pdf_mode = false;
  std::string seen_version;

  bool operator==(const Settings&) const = default;
};

// The folder of the running executable; "." when it cannot be found.
std::filesystem::path exe_dir();
bool is_portable();
// Creates nothing; looks only at the portable marker.
std::filesystem::path data_dir();
std::filesystem::path settings_path();

// The data folder rule on its parts: the program's folder, whether the copy is portable and the
// user's configuration folder (see usable_config_root).
std::filesystem::path choose_data_dir(const std::filesystem::path& program_dir, bool portable,
                                      const std::optional<std::filesystem::path>& config_root);
// An environment value as a configuration folder: none when unset, empty or not absolute.
std::optional<std::filesystem::path> usable_config_root(const std::optional<std::filesystem::path>& value);
// Portable marker test: a regular file; a folder, a link or other name surrogate does not count.
bool is_portable_marker(const std::filesystem::path& path);

Settings default_settings();

// Reads ".config" in the data folder (or migrates "ustawienia.json" when ".config" is missing).
Settings load_settings();
// The same for a given data folder.
Settings load_settings_from(const std::filesystem::path& folder);
Status save_settings(const Settings& settings);
// Serialises and writes atomically, creating missing folders; the file is marked hidden.
Status write_settings_file(const Settings& settings, const std::filesystem::path& target);

// The text of the file: two-space indentation, keys in member order, UTF-8 unescaped.
std::string settings_to_json(const Settings& settings);
// Strict reading with the per-key values for missing keys; none on any failure.
std::optional<Settings> settings_from_json(std::string_view text);

// ---- Platform half (settings_posix.cpp / settings_windows.cpp) ----

// The running program's own file; none when the system cannot say.
std::optional<std::filesystem::path> running_executable_path();
// %APPDATA%, natively $XDG_CONFIG_HOME or else $HOME/.config, each through usable_config_root.
std::optional<std::filesystem::path> user_config_root();
// Adds the hidden attribute (natively the leading dot of the name already hides the file).
Status set_hidden_attribute(const std::filesystem::path& path);
// Whether file listings hide the file: the hidden attribute, natively a leading dot.
bool is_hidden_file(const std::filesystem::path& path);

}  // namespace kovra
