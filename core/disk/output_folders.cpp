#include "core/disk/output_folders.hpp"

#include <vector>

namespace kovra {

void OutputFolders::add_root(const std::filesystem::path& root, bool made) {
  // "out/" and the parent of "out/a" must meet under one key.
  remember(root.has_filename() ? root : root.parent_path(), made);
}

Status OutputFolders::make(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path at = folder; !folders_.contains(at.native());) {
    missing.push_back(at);
    std::filesystem::path parent = at.parent_path();
    if (parent.empty() || parent == at) break;
    at = std::move(parent);
  }
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    std::error_code error;
    const bool made = std::filesystem::create_directory(*at, error);
    if (error) return fail(CoreError::io(error, *at));
    remember(*at, made);
  }
  return {};
}

bool OutputFolders::made_here(const std::filesystem::path& folder) const {
  const auto found = folders_.find(folder.native());
  return found != folders_.end() && found->second.made;
}

bool OutputFolders::holds_folder(const std::filesystem::path& path) const {
  return keys_.contains(output_name_key(path));
}

std::optional<std::filesystem::path> OutputFolders::canonical(const std::filesystem::path& folder) {
  const auto found = folders_.find(folder.native());
  if (found == folders_.end()) return std::nullopt;
  Folder& known = found->second;
  if (!known.resolved) {
    // A folder made here is a real folder of that name: nothing on its way is left to resolve.
    const auto parent = known.made ? canonical(folder.parent_path()) : std::nullopt;
    known.path = parent ? *parent / folder.filename() : canonical_path(folder);
    known.resolved = true;
  }
  return known.path;
}

void OutputFolders::remember(const std::filesystem::path& folder, bool made) {
  folders_.try_emplace(folder.native(), Folder{made, false, std::nullopt});
  keys_.insert(output_name_key(folder));
}

}  // namespace kovra
