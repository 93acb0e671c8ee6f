/*
 * Decides how the program's folder relates to the recorded install locations, and uses that to
 * allow or refuse self-update and clean-up. The kind comes from comparing text alone; the update
 * decision then also resolves the folder on disk and, for an all-users copy, compares resolved
 * paths component by component. The clean-up touches the disk only for an installed copy: it
 * gathers its candidates, deletes them, then tries the licence folder.
 */
#include "core/services/installed_copy.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/services/update_install.hpp"
#include "core/services/update_role.hpp"
#include "core/system/file.hpp"
#include "core/system/installation.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLicenceFolder = "licencje";
constexpr std::array<std::string_view, 2> kProgramFolderLeftovers = {"pdfium.dll", kUpdateLockFileName};
constexpr std::array<std::string_view, 2> kLicenceLeftovers = {"PDFium-LICENSE.txt", "Biblioteki-LICENSE.txt"};

// Strips every trailing separator, not just one, so "C:\Kovra\\" and "C:\Kovra" compare equal;
// text made only of separators becomes empty.
std::string_view without_trailing_separators(std::string_view text) {
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.remove_suffix(1);
  return text;
}

// Windows folder names: ASCII letters match in either case.
bool same_component(const fs::path& a, const fs::path& b) {
  // Letters outside ASCII must match exactly, so "Ł" and "ł" count as different.
  return equals_ignore_ascii_case(path_to_utf8(a), path_to_utf8(b));
}

bool same_components(const fs::path& a, const fs::path& b) {
  // With both ends passed, paths of different length are unequal; a shared beginning is not
  // enough.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_component);
}

// Strictly below `outer`, component by component.
bool lies_inside(const fs::path& inner, const fs::path& outer) {
  // The outer path must be used up while the inner one still has a component. "C:\Program
  // Files\Kovra" passes against "C:\Program Files", the folder itself does not, and "C:\Program
  // Files (x86)\Kovra" stops at the second component, where a plain text prefix would have
  // matched.
  const auto [outer_left, inner_left] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end(), same_component);
  return outer_left == outer.end() && inner_left != inner.end();
}

std::optional<fs::path> final_path(const fs::path& path) {
  auto resolved = resolve_final_path(path);
  if (!resolved) return std::nullopt;
  return *resolved;
}

bool machine_install_in_program_files(const fs::path& canonical_folder, const std::string& location,
                                      const std::optional<fs::path>& program_files) {
  const auto canonical_location = final_path(path_from_utf8(without_trailing_separators(trim_white_space(location))));
  // Both sides are resolved by now, so a link in either spelling does not make the same folder
  // look different.
  if (!canonical_location || !same_components(*canonical_location, canonical_folder)) return false;
  if (!program_files) return false;
  const auto canonical_program_files = final_path(*program_files);
  return canonical_program_files && lies_inside(canonical_folder, *canonical_program_files);
}

bool is_file(const fs::path& path) {
  std::error_code error;
  // symlink_status looks at the link itself, so a symbolic link is not a regular file here and is
  // left alone; an absent path gives false too.
  return fs::is_regular_file(fs::symlink_status(path, error));
}

void remove_leftover(const fs::path& path) {
  if (!is_file(path)) return;
  std::error_code error;
  // The error overload does not throw: a file that cannot be deleted now gives false and is handed
  // on for deletion at restart.
  if (!fs::remove(path, error)) delete_at_restart(path);
}

// The whole list is built before anything is deleted, so the folder does not change while it is
// being iterated.
std::vector<fs::path> leftover_candidates(const fs::path& program_dir) {
  std::vector<fs::path> candidates;
  for (const std::string_view name : kProgramFolderLeftovers) candidates.push_back(program_dir / path_from_utf8(name));
  const fs::path licences = program_dir / path_from_utf8(kLicenceFolder);
  for (const std::string_view name : kLicenceLeftovers) candidates.push_back(licences / path_from_utf8(name));
  std::error_code error;
  // A missing licence folder sets the error at construction, so the loop body never runs; an error
  // while advancing ends the search and keeps the candidates found so far.
  for (fs::directory_iterator entry(licences, error), end; !error && entry != end; entry.increment(error)) {
    if (name_text(entry->path().filename()).find(kUpdateBackupMark) != std::string::npos) candidates.push_back(entry->path());
  }
  return candidates;
}

}  // namespace

InstallLocations read_install_locations() {
  return {read_install_location(InstallScope::Machine), read_install_location(InstallScope::User)};
}

bool same_install_folder(std::string_view location, std::string_view folder) {
  return equals_ignore_ascii_case(without_trailing_separators(trim_white_space(location)),
                                  without_trailing_separators(folder));
}

CopyKind installed_copy_kind(const fs::path& folder, const InstallLocations& locations) {
  const std::string text = path_to_utf8(folder);
  // When both entries name the folder, Machine wins, and the copy then has to pass the Program
  // Files check as well.
  if (locations.machine && same_install_folder(*locations.machine, text)) return CopyKind::Machine;
  if (locations.user && same_install_folder(*locations.user, text)) return CopyKind::User;
  return CopyKind::NotInstalled;
}

CopyKind installed_copy_kind(const fs::path& folder) { return installed_copy_kind(folder, read_install_locations()); }

bool program_files_install(const fs::path& folder, const InstallLocations& locations,
                           const std::optional<fs::path>& program_files) {
  // Resolved before the kind is looked at, so even a current user's copy is refused when its
  // folder cannot be resolved.
  const auto canonical_folder = final_path(folder);
  if (!canonical_folder) return false;
  switch (installed_copy_kind(folder, locations)) {
    case CopyKind::User: return true;
    case CopyKind::NotInstalled: return false;
    // Machine is returned only when locations.machine has a value, which is why it can be
    // dereferenced here.
    case CopyKind::Machine: return machine_install_in_program_files(*canonical_folder, *locations.machine, program_files);
  }
  return false;
}

void remove_update_leftovers(const fs::path& program_dir, bool portable, CopyKind kind) {
  if (portable || kind == CopyKind::NotInstalled) return;
  for (const fs::path& candidate : leftover_candidates(program_dir)) remove_leftover(candidate);
  std::error_code error;
  const fs::path licences = program_dir / path_from_utf8(kLicenceFolder);
  // A file still waiting for the restart keeps the folder from being empty, so the folder stays;
  // so does one holding files that are not on the candidate list.
  if (fs::is_directory(licences, error) && fs::is_empty(licences, error)) fs::remove(licences, error);
}

}  // namespace kovra
