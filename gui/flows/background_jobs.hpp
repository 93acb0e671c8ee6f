// Work the window hands to other threads: the one task with its progress screen, and the quiet
// jobs beside it (counting folder sizes, clearing a copied secret from the clipboard later).
// Each runs on a thread of its own that the jobs keep track of, so that the window's end has
// one place where background work stops: stop_and_wait raises the stop signal every job sees
// and waits until all have returned, before the program tears down what they use.
//
//   jobs.start([window](const StopSignal& stop) {
//     if (!stop.wait_for(std::chrono::seconds(60))) PostMessageW(window, kLater, 0, 0);
//   });
//   ...after the message loop:  jobs.stop_and_wait();
//
// A job never touches a window beyond posting to it: the window's thread may be waiting for it.
// The jobs are started and stopped from one thread (the window's).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kovra::gui {

// Raised once, when the window ends; a job polls it between steps or sleeps on it.
class StopSignal {
 public:
  bool raised() const;
  // Sleeps until the signal is raised or `duration` has passed; true when it was raised.
  bool wait_for(std::chrono::milliseconds duration) const;
  void raise();

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  bool raised_ = false;
};

class BackgroundJobs {
 public:
  using Job = std::function<void(const StopSignal&)>;

  BackgroundJobs() = default;
  BackgroundJobs(const BackgroundJobs&) = delete;
  BackgroundJobs& operator=(const BackgroundJobs&) = delete;
  ~BackgroundJobs() { stop_and_wait(); }

  // Runs the job on a thread of its own; false when the system would not start one or the jobs
  // have been stopped (the job is dropped).
  bool start(Job job);
  // Raises the stop signal and waits until every job has returned; later starts are refused.
  void stop_and_wait();

 private:
  struct Running {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void join_finished();

  std::shared_ptr<StopSignal> stop_ = std::make_shared<StopSignal>();
  std::vector<Running> running_;
};

}  // namespace kovra::gui
