/*
 * Derives backup names from the required package files and deletes only those in the program
 * folder, counting the files that really went.
 */
#include "gui/flows/update_backups.hpp"

#include "core/base/text.hpp"
#include "core/services/update_install.hpp"

namespace kovra::gui {

std::vector<std::filesystem::path> update_backup_names() {
  std::vector<std::filesystem::path> names;
  for (std::string_view file : kRequiredPackageFiles) names.push_back(path_from_utf8(std::string(file) + ".old"));
  return names;
}

std::size_t remove_update_backups(const std::filesystem::path& program_dir) {
  std::size_t removed = 0;
  for (const std::filesystem::path& name : update_backup_names()) {
    const std::filesystem::path backup = program_dir / name;
    std::error_code error;
    // symlink_status does not follow links, so a link bearing a backup's name is skipped, as are
    // folders and missing files.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(backup, error))) continue;
    if (std::filesystem::remove(backup, error)) ++removed;
  }
  return removed;
}

}  // namespace kovra::gui
