// Progress of long operations. Jobs report through a callback lent by their caller and never
// wait for it; cancelling goes the other way, through the job's cancel flag. A job reports from
// the thread that called it, or from its workers through a SharedProgress
// (core/base/shared_progress.hpp), which enters the callback one report at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

// The codes travel to the front ends; the names are printed by the command-line program.
enum class ProgressPhase : std::uint8_t {
  Scanning = 0,
  DerivingKey = 1,
  Packing = 2,
  Unpacking = 3,
  Verifying = 4,
  Finishing = 5,
  Splitting = 6,
  Hashing = 7,
  Documents = 8,
};

// "scanning", "deriving_key", "packing", "unpacking", "verifying", "finishing", "splitting",
// "hashing", "documents".
std::string_view progress_phase_name(ProgressPhase phase);

struct Progress {
  std::string current;  // the entry name or path being worked on, or empty
  std::uint64_t done = 0;
  std::uint64_t total = 0;  // 0 while not yet counted
  std::uint64_t threads = 0;
  ProgressPhase phase = ProgressPhase::Scanning;

  bool operator==(const Progress&) const = default;
};

// Must return quickly, must not call back into the job, and copies what it keeps: the report
// is only borrowed for the call.
using ProgressCallback = std::function<void(const Progress&)>;

// A callback that drops every report, for callers that show no progress.
ProgressCallback ignore_progress();

// A background task's progress slot: the last report, read by the window on its own timer.
struct TaskProgressSlot {
  std::mutex lock;
  std::optional<Progress> last;
};

// Copies the report into the slot under its lock and returns at once.
void report_task_progress(TaskProgressSlot& slot, const Progress& progress);
// The last report copied into the slot, if any.
std::optional<Progress> read_task_progress(TaskProgressSlot& slot);
// A callback over report_task_progress; the slot must outlive it.
ProgressCallback task_progress_callback(TaskProgressSlot& slot);

// Keeps every report in order, for checking what a job reported.
class ProgressRecorder {
 public:
  // The recorder must outlive the callback.
  ProgressCallback callback();
  std::vector<Progress> reports() const;
  std::vector<ProgressPhase> phases() const;

 private:
  mutable std::mutex lock_;
  std::vector<Progress> reports_;
};

// The seconds a job has run, for its result.
double seconds_since(std::chrono::steady_clock::time_point started);

}  // namespace kovra
