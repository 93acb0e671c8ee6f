#include <gcrypt.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/crypto/argon2_engine.hpp"
#include "core/crypto/gcry.hpp"
#include "core/crypto/secret.hpp"

namespace kovra {
namespace {

// Runs the lane jobs libgcrypt hands out for one slice of a pass; the thread that waits for the
// slice runs queued jobs too, so `workers` is one less than the lanes computed at once.
class LanePool {
 public:
  explicit LanePool(unsigned workers) {
    try {
      for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer threads only make it slower; the waiting thread runs whatever is left.
    }
  }

  ~LanePool() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    job_ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  LanePool(const LanePool&) = delete;
  LanePool& operator=(const LanePool&) = delete;

  gcry_kdf_thread_ops_t ops() { return {this, &LanePool::dispatch, &LanePool::wait_all}; }

 private:
  using Job = std::pair<gcry_kdf_job_fn_t, void*>;

  static int dispatch(void* context, gcry_kdf_job_fn_t function, void* job) {
    auto* pool = static_cast<LanePool*>(context);
    {
      const std::lock_guard lock(pool->mutex_);
      pool->queue_.emplace_back(function, job);
    }
    pool->job_ready_.notify_one();
    return 0;
  }

  static int wait_all(void* context) {
    auto* pool = static_cast<LanePool*>(context);
    std::unique_lock lock(pool->mutex_);
    while (!pool->queue_.empty()) pool->run_one(lock);
    pool->all_done_.wait(lock, [pool] { return pool->running_ == 0; });
    return 0;
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      job_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      run_one(lock);
    }
  }

  // Takes the first queued job and runs it with the lock released.
  void run_one(std::unique_lock<std::mutex>& lock) {
    const Job job = queue_.front();
    queue_.pop_front();
    ++running_;
    lock.unlock();
    job.first(job.second);
    lock.lock();
    if (--running_ == 0 && queue_.empty()) all_done_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable job_ready_;
  std::condition_variable all_done_;
  std::deque<Job> queue_;
  unsigned running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Threads besides the caller's; lanes is at least 1 here.
unsigned argon2_workers(const Argon2Params& params, Argon2Threading threading) {
  if (threading == Argon2Threading::sequential) return 0;
  const unsigned processors = std::max(1U, std::thread::hardware_concurrency());
  return std::min(params.lanes, processors) - 1;
}

CoreError argon2_error(gcry_err_code_t error) {
  return CoreError::invalid_input(std::string("Argon2id: ") + gcry_strerror(gcry_error(error)));
}

}  // namespace

Status argon2id_compute(const Argon2Inputs& inputs, const Argon2Params& params,
                        std::span<std::byte> out, Argon2Threading threading) {
  gcrypt_init();
  // unsigned long is 32 bits wide on Windows; argon2id checked that every value fits.
  const unsigned long settings[4] = {static_cast<unsigned long>(out.size()), params.passes,
                                     params.memory_kib, params.lanes};
  gcry_kdf_hd_t handle = nullptr;
  gcry_error_t error = gcry_kdf_open(
      &handle, GCRY_KDF_ARGON2, GCRY_KDF_ARGON2ID, settings, 4, inputs.password.data(),
      inputs.password.size(), inputs.salt.data(), inputs.salt.size(), inputs.secret.data(),
      inputs.secret.size(), inputs.associated.data(), inputs.associated.size());
  if (error != 0) return fail(argon2_error(gcry_err_code(error)));
  const unsigned workers = argon2_workers(params, threading);
  if (workers == 0) {
    error = gcry_kdf_compute(handle, nullptr);
  } else {
    LanePool pool(workers);
    const gcry_kdf_thread_ops_t ops = pool.ops();
    error = gcry_kdf_compute(handle, &ops);
  }
  if (error == 0) error = gcry_kdf_final(handle, out.size(), out.data());
  // Closing wipes the memory blocks and the output state.
  gcry_kdf_close(handle);
  if (error != 0) {
    wipe(out);
    return fail(argon2_error(gcry_err_code(error)));
  }
  return {};
}

}  // namespace kovra
