/*
 * Counting threads put folder sizes into a shared map, and the window reads them from there after
 * being notified. The map and each notice have their own mutex, and no function here holds both at
 * once. The shared pointer keeps a notice's state alive for whichever side lets go last.
 */
#include "gui/flows/folder_sizes.hpp"

#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/services/file_list.hpp"

namespace kovra::gui {

struct SizeNoticeState {
  std::mutex lock;
  std::function<void()> notify;  // empty once closed
};

namespace {

struct FolderSizeCache {
  std::mutex lock;
  std::map<std::filesystem::path, std::uint64_t> sizes;  // path order: component by component
};

FolderSizeCache& folder_size_cache() {
  static FolderSizeCache cache;
  return cache;
}

// A folder counted again replaces its earlier size; nothing here skips folders already in the map.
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
  if (found == cache.sizes.end()) return std::nullopt;
  return found->second;
}

SizeNotice open_size_notice(std::function<void()> notify) {
  auto notice = std::make_shared<SizeNoticeState>();
  notice->notify = std::move(notify);
  return notice;
}

void close_size_notice(const SizeNotice& notice) {
  // notify runs under this same mutex, so closing waits for a call in progress. For that reason
  // notify must not close its own notice: the mutex is not recursive.
  const std::lock_guard guard(notice->lock);
  notice->notify = nullptr;
}

void count_folder_sizes(const std::vector<std::filesystem::path>& folders, const SizeNotice& notice) {
  // The size is worked out before store_size takes the lock, so a slow disk walk does not hold up
  // readers of the cache.
  for (const std::filesystem::path& folder : folders) store_size(folder, total_size_of_paths({folder}));
  const std::lock_guard guard(notice->lock);
  if (notice->notify) notice->notify();
}

bool start_counting_folders(std::vector<std::filesystem::path> folders, SizeNotice notice) {
  // The thread owns its folders and notice, so the caller may return at once. The std::thread
  // constructor throws system_error when no thread can be started.
  try {
    std::thread(
        [](std::vector<std::filesystem::path> queued, SizeNotice told) { count_folder_sizes(queued, told); },
        std::move(folders), std::move(notice))
        .detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace kovra::gui
