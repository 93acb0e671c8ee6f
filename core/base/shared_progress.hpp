// The progress of one phase counted by the threads that do its work: each adds the bytes it has
// just finished and the sum is reported at once, so a bar moves while a large block is still
// being compressed, not only when whole blocks are written out. Reports go to the callback one
// at a time, in the order of the sums, so `done` never goes back; the callback is entered from
// the workers' threads, never two at once.
//
//   SharedProgress meter(progress, total_bytes, threads, ProgressPhase::Packing);
//   // on any worker: meter.work_on(name) as it starts a file, and after each step of its input
//   meter.add(step.size());
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "core/base/progress.hpp"

namespace kovra {

class SharedProgress {
 public:
  // The callback is borrowed and must outlive the meter.
  SharedProgress(const ProgressCallback& progress, std::uint64_t total, std::uint64_t threads, ProgressPhase phase)
      : progress_(progress), total_(total), threads_(threads), phase_(phase) {}

  // Counts `bytes` more (the sum held at `total`) and reports the sum.
  void add(std::uint64_t bytes);
  // The name the next reports carry as `current`, until another thread names its own file.
  void work_on(std::string_view current);
  std::uint64_t done() const;

 private:
  const ProgressCallback& progress_;
  const std::uint64_t total_;
  const std::uint64_t threads_;
  const ProgressPhase phase_;
  mutable std::mutex lock_;
  std::uint64_t done_ = 0;
  std::string current_;
};

}  // namespace kovra
