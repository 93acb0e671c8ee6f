/*
 * Carries a job's reports to whoever shows or checks them, through callbacks that copy each report
 * under a lock. A slot keeps just the latest report, so a slow reader skips the ones between,
 * while the recorder appends each one. Readers are handed copies too, so no lock is held while
 * they use them.
 */
#include "core/base/progress.hpp"

#include <array>

namespace kovra {

namespace {

// Indexed by the numeric value of ProgressPhase, so the order must follow the enum: Packing = 2
// gives "packing".
constexpr std::array<std::string_view, 9> kPhaseNames = {
    "scanning", "deriving_key", "packing", "unpacking", "verifying",
    "finishing", "splitting", "hashing", "documents",
};

}  // namespace

std::string_view progress_phase_name(ProgressPhase phase) {
  return kPhaseNames[static_cast<std::size_t>(phase)];
}

ProgressCallback ignore_progress() {
  return [](const Progress&) {};
}

void report_task_progress(TaskProgressSlot& slot, const Progress& progress) {
  const std::lock_guard guard(slot.lock);
  slot.last = progress;
}

std::optional<Progress> read_task_progress(TaskProgressSlot& slot) {
  const std::lock_guard guard(slot.lock);
  return slot.last;
}

ProgressCallback task_progress_callback(TaskProgressSlot& slot) {
  return [&slot](const Progress& progress) { report_task_progress(slot, progress); };
}

ProgressCallback ProgressRecorder::callback() {
  return [this](const Progress& progress) {
    const std::lock_guard guard(lock_);
    reports_.push_back(progress);
  };
}

std::vector<Progress> ProgressRecorder::reports() const {
  const std::lock_guard guard(lock_);
  return reports_;
}

std::vector<ProgressPhase> ProgressRecorder::phases() const {
  const std::lock_guard guard(lock_);
  std::vector<ProgressPhase> phases;
  phases.reserve(reports_.size());
  for (const auto& report : reports_) phases.push_back(report.phase);
  return phases;
}

// The steady clock never goes back, so setting the system time does not distort the result.
double seconds_since(std::chrono::steady_clock::time_point started) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace kovra
