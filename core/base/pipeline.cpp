/*
 * Picks the worker count, records a run's first failure and meters the work in flight. The two
 * record functions keep the first of their kind under the mutex, then set the stop flag, which
 * RunControl::stopping also sets once it sees the job's cancel flag. TokenPool::take blocks until
 * give frees enough room or abort ends the wait.
 */
#include "core/base/pipeline.hpp"

#include <cassert>

namespace kovra {

std::uint64_t pipeline_worker_count(std::uint64_t requested) {
  if (requested != 0) return requested;
  return std::max<std::uint64_t>(pipeline_detail::active_processor_count(), 1);
}

namespace {

std::string describe(const std::exception_ptr& cause) {
  if (!cause) return {};
  try {
    std::rethrow_exception(cause);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "nieznany wyjatek";
  }
}

}  // namespace

void FirstFailure::record_error(CoreError error) {
  {
    const std::lock_guard lock(mutex_);
    if (!error_) error_ = std::move(error);
  }
  stop();
}

void FirstFailure::record_fault(const char* text) noexcept {
  {
    const std::lock_guard lock(mutex_);
    if (fault_text_ == nullptr) {
      fault_text_ = text;
      // Null when no exception is being handled; the cause is then described as empty, and
      // rethrow_fault falls back to raise_fault.
      fault_cause_ = std::current_exception();
    }
  }
  stop();
}

std::optional<CoreError> FirstFailure::error() const {
  const std::lock_guard lock(mutex_);
  return error_;
}

bool FirstFailure::faulted() const {
  const std::lock_guard lock(mutex_);
  return fault_text_ != nullptr;
}

void FirstFailure::raise_fault() const {
  const std::lock_guard lock(mutex_);
  assert(fault_text_ != nullptr);
  throw PipelineFault(fault_text_, describe(fault_cause_));
}

void FirstFailure::rethrow_fault() const {
  std::exception_ptr cause;
  {
    const std::lock_guard lock(mutex_);
    cause = fault_cause_;
  }
  if (cause) std::rethrow_exception(cause);
  raise_fault();
}

namespace pipeline_detail {

bool RunControl::stopping() {
  if (failure_.stopped()) return true;
  if (!is_cancel_set(cancel_)) return false;
  failure_.stop();
  return true;
}

bool TokenPool::take(std::size_t weight) {
  std::unique_lock lock(mutex_);
  // Both limits have to hold: a fitting weight still waits while count_ is 0. Abort is tested
  // first, so it also ends a wait that no give would.
  available_.wait(lock, [&] { return aborted_ || (count_ != 0 && fits(weight)); });
  if (aborted_) return false;
  --count_;
  weight_ += weight;
  return true;
}

void TokenPool::give(std::size_t weight) {
  {
    std::lock_guard lock(mutex_);
    ++count_;
    weight_ -= weight;
  }
  available_.notify_one();
}

void TokenPool::abort() noexcept {
  {
    std::lock_guard lock(mutex_);
    aborted_ = true;
  }
  available_.notify_all();
}

std::uint64_t token_count(std::uint64_t workers) {
  // Dividing the maximum keeps the test itself from overflowing. With 3 tokens per worker, 4
  // workers get 12.
  if (workers > std::numeric_limits<std::uint64_t>::max() / kPipelineTokensPerWorker) {
    throw PipelineFault(kFaultTokens, {});
  }
  return workers * kPipelineTokensPerWorker;
}

}  // namespace pipeline_detail
}  // namespace kovra
