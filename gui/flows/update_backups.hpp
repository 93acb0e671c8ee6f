// A portable copy's clean-up at start: an update keeps each file it replaced beside the new one
// with ".old" appended, and the next start removes those backups. Only the names a package
// carries are considered, so a copy started from a folder full of the user's own files (a
// download folder) never deletes "*.old" files it did not make.
#pragma once

#include <filesystem>
#include <vector>

namespace kovra::gui {

// The backup names an update can leave in the program folder, relative to it.
std::vector<std::filesystem::path> update_backup_names();
// Removes those of them that are regular files; returns how many went. Failures are ignored.
std::size_t remove_update_backups(const std::filesystem::path& program_dir);

}  // namespace kovra::gui
