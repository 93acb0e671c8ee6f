// Whether the running copy is one the product's installer put in place (it names the program
// folder in its uninstall entry, for all users or for the current user), and whether that copy
// may update itself through the installer role; and the clean-up that runs when the program is
// uninstalled, which removes what the program added after the installer ran.
//
//   const auto locations = read_install_locations();
//   copy.updatable = program_files_install(exe_dir(), locations, program_files_folder());
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kovra {

enum class CopyKind : std::uint8_t {
  Machine = 0,       // the all-users entry names this folder
  User = 1,          // the current user's entry names it
  NotInstalled = 2,  // a portable copy, or one that nobody installed here
};

// The folders the two uninstall entries name, as they stand.
struct InstallLocations {
  std::optional<std::string> machine;
  std::optional<std::string> user;
};

InstallLocations read_install_locations();

// The entry's text against the program folder: white space around the entry and trailing
// separators on both are ignored, and ASCII letters match in either case.
bool same_install_folder(std::string_view location, std::string_view folder);

// The all-users entry first, then the current user's.
CopyKind installed_copy_kind(const std::filesystem::path& folder, const InstallLocations& locations);
CopyKind installed_copy_kind(const std::filesystem::path& folder);

// True when this copy may replace its own program files through the installer role: a copy
// installed for the current user, or one installed for all users whose entry names this very
// folder (through links) and that lies inside Program Files. Any folder that cannot be resolved
// gives false.
bool program_files_install(const std::filesystem::path& folder, const InstallLocations& locations,
                           const std::optional<std::filesystem::path>& program_files);

// What an installed copy gains after its installer ran -- the PDF module, its licence texts, the
// update lock and the backups of replaced files -- deleted (at the next restart when in use), and
// the licence folder when that leaves it empty. A portable copy, or one nobody installed, keeps
// everything.
void remove_update_leftovers(const std::filesystem::path& program_dir, bool portable, CopyKind kind);

}  // namespace kovra
