// The texts of the progress screen, made from a job's latest report on the window's 100 ms tick:
// the bar's fraction, the progress line "phase  ·  %  ·  rate  ·  threads" with the time left,
// and the waiting line of a task that has not reported yet. The job's reports are only stored
// as they come (TaskProgressSlot); these functions run once per tick, so the window shows at
// most ten states a second however often a job reports.
//
//   const std::string line = progress_line(report, seconds_since_start);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/progress.hpp"
#include "gui/base/task_kind.hpp"

namespace kovra::gui {

// done / total, at most 1; 0 while the total is unknown.
double progress_fraction(const Progress& progress);
// "wątek", "wątki" or "wątków" for n threads, in the active language.
std::string_view thread_word(std::uint64_t threads);
// "7,5 s" below a minute, else "2 min 5 s".
std::string duration_text(double seconds);
// The line under the title for a report, `elapsed` seconds after the task started.
std::string progress_line(const Progress& progress, double elapsed);
// The line a task shows before its first report: opening and identity tasks say what they wait
// for; other kinds keep what is shown.
std::optional<std::string> waiting_line(TaskKind kind);

}  // namespace kovra::gui
