/*
 * Keeps folder sizes in one mutex-guarded map, which counting jobs write and cached_folder_size
 * reads by copy.
 */
#include "gui/screens/send/folder_sizes.hpp"

#include <map>
#include <mutex>

#include "core/services/file_list.hpp"

namespace kovra::gui {

namespace {

struct FolderSizeCache {
  std::mutex lock;
  // "a//b" and "a/b" are one key, but "a/b/" is another because its trailing slash adds an empty
  // component.
  std::map<std::filesystem::path, std::uint64_t> sizes;  // path order: component by component
};

FolderSizeCache& folder_size_cache() {
  static FolderSizeCache cache;
  return cache;
}

void store_size(const std::filesystem::path& folder, std::uint64_t size) {
  FolderSizeCache& cache = folder_size_cache();
  const std::lock_guard guard(cache.lock);
  cache.sizes[folder] = size;
}

}  // namespace

std::optional<std::uint64_t> cached_folder_size(const std::filesystem::path& folder) {
  FolderSizeCache& cache = folder_size_cache();
  const std::lock_guard guard(cache.lock);
  const auto found = cache.sizes.find(folder);
  // No entry differs from a stored 0, the size of an empty folder.
  if (found == cache.sizes.end()) return std::nullopt;
  return found->second;
}

void count_folder_sizes(const std::vector<std::filesystem::path>& folders, const StopSignal& stop,
                        const std::function<void()>& counted) {
  for (const std::filesystem::path& folder : folders) {
    if (stop.raised()) return;
    // The size is computed before store_size takes the lock, so readers don't wait for a count.
    store_size(folder, total_size_of_paths({folder}));
  }
  // An empty list also reaches this call.
  if (!stop.raised()) counted();
}

}  // namespace kovra::gui
