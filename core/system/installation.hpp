// What the system records of an installed copy: the uninstall entry the product's installer
// writes (where it installed the program, the version it shows), the Program Files folder, and
// deleting a file that is still in use once the system restarts. Natively there is no uninstall
// entry and no Program Files folder, so every copy is a copy nobody installed.
//
//   if (auto location = read_install_location(InstallScope::Machine)) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// Installed for all users (the machine's entry, 64-bit view) or for the current user.
enum class InstallScope : std::uint8_t { Machine, User };

// The uninstall entry's key below the scope's root.
inline constexpr std::string_view kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{7B2D41C6-3A9E-4F15-B8D0-52C6E9A1F374}_is1";
// A longer `InstallLocation` than this (UTF-16 units, its end included) counts as missing.
inline constexpr std::size_t kInstallLocationMaxUnits = 1024;

// The entry's `InstallLocation` as text (invalid UTF-16 replaced, trailing NULs cut); none when
// the key or the value is missing or the value too long.
std::optional<std::string> read_install_location(InstallScope scope);
// Sets the entry's `DisplayVersion`; false when the key cannot be opened for writing.
bool write_install_version(InstallScope scope, std::string_view version);
// The system's Program Files folder, none when it cannot be found.
std::optional<std::filesystem::path> program_files_folder();
// Asks the system to delete `file` at the next restart; false when it refused.
bool delete_at_restart(const std::filesystem::path& file);

}  // namespace kovra
