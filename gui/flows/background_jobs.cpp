#include "gui/flows/background_jobs.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace kovra::gui {

bool StopSignal::raised() const {
  const std::lock_guard guard(lock_);
  return raised_;
}

bool StopSignal::wait_for(std::chrono::milliseconds duration) const {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, duration, [this] { return raised_; });
}

void StopSignal::raise() {
  {
    const std::lock_guard guard(lock_);
    raised_ = true;
  }
  changed_.notify_all();
}

bool BackgroundJobs::start(Job job) {
  if (stop_->raised()) return false;
  join_finished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([job = std::move(job), stop = stop_, done] {
      job(*stop);
      done->store(true);
    });
    running_.push_back({std::move(thread), std::move(done)});
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void BackgroundJobs::stop_and_wait() {
  stop_->raise();
  for (Running& job : running_) job.thread.join();
  running_.clear();
}

// Threads whose job has returned are joined as new ones start, so the list stays as short as
// the work that is really under way.
void BackgroundJobs::join_finished() {
  const auto finished = std::ranges::partition(running_, [](const Running& job) { return !job.done->load(); });
  for (auto it = finished.begin(); it != finished.end(); ++it) it->thread.join();
  running_.erase(finished.begin(), finished.end());
}

}  // namespace kovra::gui
