// The sizes of the folders in the send wizard's list, counted off the UI thread so that a large
// folder never blocks the window. One process-wide cache, keyed by the folder's path (compared
// component by component), filled by the counting threads and never emptied: a folder is
// counted once per process, later additions read the cache.
//
//   SizeNotice notice = open_size_notice([window] { PostMessageW(window, kSizesCounted, 0, 0); });
//   start_counting_folders({folder}, notice);      // detached; notifies when its folders are in
//   auto size = cached_folder_size(folder);       // none while it is still being counted
//   close_size_notice(notice);                     // the window closes: no thread notifies again
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kovra::gui {

std::optional<std::uint64_t> cached_folder_size(const std::filesystem::path& folder);

// The way a counting thread tells the window that its folders are in. The threads hold it
// after the window has gone; once closed, no thread calls it again, and a call under way ends
// before close_size_notice returns.
struct SizeNoticeState;
using SizeNotice = std::shared_ptr<SizeNoticeState>;
SizeNotice open_size_notice(std::function<void()> notify);
void close_size_notice(const SizeNotice& notice);

// The body of one counting thread: each folder's size (all regular files below it, links not
// followed, unreadable files left out) into the cache in order, then one notice.
void count_folder_sizes(const std::vector<std::filesystem::path>& folders, const SizeNotice& notice);
// The same on a detached thread; false when the system would not start one (nothing counted).
bool start_counting_folders(std::vector<std::filesystem::path> folders, SizeNotice notice);

}  // namespace kovra::gui
