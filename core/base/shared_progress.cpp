/*
 * Sums the workers' bytes under one lock, which stays held during the callback so that reports
 * keep the order of the sums.
 */
#include "core/base/shared_progress.hpp"

#include <algorithm>

namespace kovra {

void SharedProgress::add(std::uint64_t bytes) {
  const std::lock_guard guard(lock_);
  // Clamped by what is left, so the sum cannot overflow: at 90 of 100, adding 30 counts 10.
  done_ += std::min(bytes, total_ - done_);
  if (progress_) progress_(Progress{current_, done_, total_, threads_, phase_});
}

void SharedProgress::work_on(std::string_view current) {
  const std::lock_guard guard(lock_);
  current_ = current;
}

std::uint64_t SharedProgress::done() const {
  const std::lock_guard guard(lock_);
  return done_;
}

}  // namespace kovra
