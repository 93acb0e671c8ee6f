// The sizes of the folders in the send wizard's list, counted off the UI thread so that a large
// folder never blocks the window. One process-wide cache, keyed by the folder's path (compared
// component by component), filled by the counting jobs and never emptied: a folder is counted
// once per process, later additions read the cache.
//
//   app.tasks.start_side_job([folders, window](const StopSignal& stop) {
//     count_folder_sizes(folders, stop, [window] { PostMessageW(window, kSizesCounted, 0, 0); });
//   });
//   auto size = cached_folder_size(folder);       // none while it is still being counted
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "gui/flows/background_jobs.hpp"

namespace kovra::gui {

std::optional<std::uint64_t> cached_folder_size(const std::filesystem::path& folder);

// The body of one counting job: each folder's size (all regular files below it, links not
// followed, unreadable files left out) into the cache in order, then `counted`. Once the stop
// signal is raised no further folder is begun and nothing is told: the window has gone.
void count_folder_sizes(const std::vector<std::filesystem::path>& folders, const StopSignal& stop,
                        const std::function<void()>& counted);

}  // namespace kovra::gui
