#include "core/disk/output_folders.hpp"

#include <vector>

namespace kovra {
namespace {

std::span<const std::byte> native_bytes(const std::filesystem::path& path) {
  return std::as_bytes(std::span(path.native()));
}

}  // namespace

void OutputFolders::add_root(const std::filesystem::path& root, bool made) {
  // "out/" and the parent of "out/a" must meet under one key.
  remember(root.has_filename() ? root : root.parent_path(), made);
}

Status OutputFolders::make(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path at = folder; !met(at);) {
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

bool OutputFolders::made_here(const std::filesystem::path& folder) const { return made_.contains(native_bytes(folder)); }

bool OutputFolders::holds_folder(const std::filesystem::path& path) const {
  return keys_.contains(output_name_key(path));
}

std::optional<std::filesystem::path> OutputFolders::canonical(const std::filesystem::path& folder) {
  if (folder != last_folder_) {
    last_canonical_ = find_canonical(folder);
    last_folder_ = folder;
  }
  return last_canonical_;
}

std::optional<std::filesystem::path> OutputFolders::find_canonical(const std::filesystem::path& folder) {
  if (!met(folder)) return std::nullopt;
  // A folder made here is a real folder of that name: nothing on its way is left to resolve.
  if (made_here(folder)) {
    if (const auto parent = find_canonical(folder.parent_path())) return *parent / folder.filename();
  }
  const auto [known, fresh] = asked_.try_emplace(folder.native());
  if (fresh) known->second = canonical_path(folder);
  return known->second;
}

bool OutputFolders::met(const std::filesystem::path& folder) const {
  return made_.contains(native_bytes(folder)) || found_.contains(native_bytes(folder));
}

void OutputFolders::remember(const std::filesystem::path& folder, bool made) {
  if (met(folder)) return;
  (made ? made_ : found_).insert(native_bytes(folder));
  if (!made) found_list_.push_back(folder);
  keys_.insert(output_name_key(folder));
}

}  // namespace kovra
