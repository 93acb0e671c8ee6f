#include "core/base/pipeline.hpp"

namespace kovra {

std::uint64_t pipeline_worker_count(std::uint64_t requested) {
  if (requested != 0) return requested;
  return std::max<std::uint64_t>(pipeline_detail::active_processor_count(), 1);
}

namespace pipeline_detail {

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

bool RunControl::stopping() {
  if (stopped()) return true;
  if (!is_cancel_set(cancel_)) return false;
  stop();
  return true;
}

void RunControl::record_fault(const char* text) noexcept {
  std::lock_guard lock(fault_mutex_);
  if (fault_text_ != nullptr) return;
  fault_text_ = text;
  fault_cause_ = std::current_exception();
}

bool RunControl::faulted() const {
  std::lock_guard lock(fault_mutex_);
  return fault_text_ != nullptr;
}

void RunControl::raise_fault() const {
  std::lock_guard lock(fault_mutex_);
  throw PipelineFault(fault_text_, describe(fault_cause_));
}

bool TokenPool::take() {
  std::unique_lock lock(mutex_);
  available_.wait(lock, [&] { return aborted_ || count_ != 0; });
  if (aborted_) return false;
  --count_;
  return true;
}

void TokenPool::give() {
  {
    std::lock_guard lock(mutex_);
    ++count_;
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
  if (workers > std::numeric_limits<std::uint64_t>::max() / kPipelineTokensPerWorker) {
    throw PipelineFault(kFaultTokens, {});
  }
  return workers * kPipelineTokensPerWorker;
}

}  // namespace pipeline_detail
}  // namespace kovra
