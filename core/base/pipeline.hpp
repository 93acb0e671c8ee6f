// The parallel block pipeline under every multi-threaded pack and extract job: one reader thread
// cuts the input into numbered blocks, N worker threads transform them independently, and the
// calling thread commits the results strictly in block order. 3N tokens bound the blocks (or
// batches of small blocks) in flight, so memory stays at a few blocks per worker whatever the
// input size.
//
//   auto reader = [&](Feeder<Block>& feeder) -> Result<Digests> { ... feeder.feed(block) ... };
//   auto make_worker = [&](std::uint64_t worker) -> Result<FrameWorker> { ... };  // per thread
//   auto commit = [&](std::uint64_t index, Frame&& frame) -> Status { ... };
//   Result<Digests> done = run_pipeline<Block>(n, cancel, reader, make_worker, commit);
//
// Rules every user relies on:
// - The first failure in block order wins; blocks before it are committed, blocks after it are
//   dropped. A failure of the commit step counts as the failure of its block.
// - A failure sets the run's stop flag: the next feed fails with Cancelled and workers answer
//   Cancelled for the jobs still queued, so every queue drains and every thread ends.
// - The job's cancel flag is read by feed (besides wherever the bodies read it themselves).
// - Small blocks travel together: a block fed with its weight waits in the feeder until the
//   waiting blocks weigh kPipelineBatchWeight or number kPipelineBatchBlocks (or the reader
//   returns), and then goes to one worker with them under one token. A thread hand-over costs
//   more than transforming a small block, and a tree of small files is all small blocks. The
//   bodies still see one block at a time with its own index.
// - Outcome: the first recorded error unless it is Cancelled; after a Cancelled, the reader's
//   error if it failed (its failure is what stopped the run), else Cancelled; with no recorded
//   error, the reader's result.
// - Internal faults (an exception escaping a body, a thread that cannot be started) are no
//   CoreError: the run stops every thread, joins them and throws PipelineFault with a short fixed
//   text. The job ends there; the program's top-level handler reports it.
// - run_pipeline never returns or throws while a thread it started still runs.
#pragma once

#include <algorithm>
#include <atomic>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"

namespace kovra {

// Tokens and job-queue room per worker.
inline constexpr std::uint64_t kPipelineTokensPerWorker = 3;
inline constexpr std::uint64_t kPipelineJobsPerWorker = 2;
// Small blocks fed with their weight travel together up to this weight or this count.
inline constexpr std::size_t kPipelineBatchWeight = 256 * 1024;
inline constexpr std::size_t kPipelineBatchBlocks = 64;
// The index of a worker's result that belongs to no block (a failed setup).
inline constexpr std::uint64_t kNoBlockIndex = std::numeric_limits<std::uint64_t>::max();

// The texts of the internal faults.
inline constexpr const char* kFaultTokens = "kanal zetonow";
inline constexpr const char* kFaultReaderThread = "watek czytajacy";
inline constexpr const char* kFaultWorkerThread = "watek roboczy";
inline constexpr const char* kFaultCommitStep = "krok zatwierdzania";
inline constexpr const char* kFaultThreadStart = "start watku";

// Thrown by run_pipeline, after every thread of the run has ended, for a fault that correct
// operation never reaches. what() is the fixed text; cause() describes the exception that
// escaped, when there was one.
class PipelineFault : public std::runtime_error {
 public:
  PipelineFault(const char* text, std::string cause) : std::runtime_error(text), cause_(std::move(cause)) {}
  const std::string& cause() const { return cause_; }

 private:
  std::string cause_;
};

// The worker count N for a requested count: 0 means one per active processor (all processor
// groups), at least 1; any other request is used unchanged. Jobs report this N as their threads.
std::uint64_t pipeline_worker_count(std::uint64_t requested);

namespace pipeline_detail {

// The raw processor reading of the platform half; 0 when the system does not answer.
std::uint64_t active_processor_count();

// A thread joined when it goes out of scope, so a run can never return while one still runs.
// (std::jthread would do, but not every standard library the tree is built with has it.)
class ScopedThread {
 public:
  template <class F>
  explicit ScopedThread(F&& body) : thread_(std::forward<F>(body)) {}
  ScopedThread(ScopedThread&&) noexcept = default;
  ScopedThread& operator=(ScopedThread&&) = delete;
  ~ScopedThread() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

// What every thread of one run shares besides the queues.
class RunControl {
 public:
  explicit RunControl(const CancelFlag& cancel) : cancel_(cancel) {}

  // Release and acquire: a thread that sees the flag also sees, in the result queue, the result
  // sent before the flag was set (a worker's failed setup).
  bool stopped() const { return stop_.load(std::memory_order_acquire) != 0; }
  void stop() { stop_.store(1, std::memory_order_release); }
  // The stop flag, or the job's cancel flag, which then also sets the stop flag.
  bool stopping();

  // Keeps the first fault only, with the exception being handled, if any.
  void record_fault(const char* text) noexcept;
  bool faulted() const;
  [[noreturn]] void raise_fault() const;

 private:
  std::atomic<std::uint8_t> stop_{0};
  const CancelFlag& cancel_;
  mutable std::mutex fault_mutex_;
  const char* fault_text_ = nullptr;
  std::exception_ptr fault_cause_;
};

// The tokens that bound the blocks in flight: the reader takes one per block, the committing
// thread gives one back per handled block.
class TokenPool {
 public:
  explicit TokenPool(std::uint64_t tokens) : count_(tokens) {}
  // Blocks while no token is left; false once the run is aborted.
  bool take();
  void give();
  void abort() noexcept;

 private:
  std::mutex mutex_;
  std::condition_variable available_;
  std::uint64_t count_;
  bool aborted_ = false;
};

// A blocking queue with a number of senders: it closes when the last sender is released and
// the receivers have drained it. capacity 0 = unbounded. abort() wakes everyone for good.
template <class T>
class Channel {
 public:
  Channel(std::uint64_t capacity, std::uint64_t senders) : capacity_(capacity), senders_(senders) {}

  // Blocks while full; false (the item dropped) once aborted.
  bool send(T item) {
    {
      std::unique_lock lock(mutex_);
      not_full_.wait(lock, [&] { return aborted_ || capacity_ == 0 || items_.size() < capacity_; });
      if (aborted_) return false;
      items_.push_back(std::move(item));
    }
    not_empty_.notify_one();
    return true;
  }

  // Blocks while empty and a sender remains; nothing once closed and drained, or aborted.
  std::optional<T> receive() {
    std::optional<T> item;
    {
      std::unique_lock lock(mutex_);
      not_empty_.wait(lock, [&] { return aborted_ || !items_.empty() || senders_ == 0; });
      if (aborted_ || items_.empty()) return item;
      item.emplace(std::move(items_.front()));
      items_.pop_front();
    }
    if (capacity_ != 0) not_full_.notify_one();
    return item;
  }

  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }

  void release_sender() noexcept {
    bool closed = false;
    {
      std::lock_guard lock(mutex_);
      closed = --senders_ == 0;
    }
    if (closed) not_empty_.notify_all();
  }

  void abort() noexcept {
    {
      std::lock_guard lock(mutex_);
      aborted_ = true;
    }
    not_full_.notify_all();
    not_empty_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::deque<T> items_;
  const std::uint64_t capacity_;
  std::uint64_t senders_;
  bool aborted_ = false;
};

// Consecutive blocks under one token: blocks first … first + size - 1 of the run, batch
// number `batch` of the run.
template <class Payload>
struct Job {
  std::uint64_t batch;
  std::uint64_t first;
  std::vector<Payload> payloads;
};

// The outcomes of one job's blocks in order, or the failed setup of a worker (batch =
// kNoBlockIndex, one outcome).
template <class Output>
struct BlockResult {
  std::uint64_t batch;
  std::vector<Result<Output>> outcomes;
};

// 3N, or the fault "kanal zetonow" when it cannot be counted.
std::uint64_t token_count(std::uint64_t workers);

template <class Payload, class Reader, class MakeWorker, class Commit>
class Run;

}  // namespace pipeline_detail

// The reader body's handle on the job queue.
template <class Payload>
class Feeder {
 public:
  // Hands one block to the workers under the next index, waiting for a token and for room in
  // the job queue. Fails with Cancelled, dropping the payload, once the run is stopping (an
  // earlier failure or the job's cancel flag); the reader should then return.
  Status feed(Payload payload) {
    if (auto sent = send_waiting(); !sent) return sent;
    waiting_.push_back(std::move(payload));
    ++next_index_;
    return send_waiting();
  }

  // The same for a block that weighs `weight` (its bytes): it may wait here for more small
  // blocks to travel with (see the top of this file), so the reader must not wait for its
  // commit before feeding more or returning.
  Status feed(Payload payload, std::size_t weight) {
    if (control_.stopping()) return cancel_waiting();
    if (weight >= kPipelineBatchWeight) return feed(std::move(payload));
    waiting_.push_back(std::move(payload));
    waiting_weight_ += weight;
    ++next_index_;
    if (waiting_weight_ >= kPipelineBatchWeight || waiting_.size() >= kPipelineBatchBlocks) return send_waiting();
    return {};
  }

  // The index the next fed block will get (= the number of blocks fed so far).
  std::uint64_t next_index() const { return next_index_; }
  // Whether the next feed would fail: lets a reader skip expensive work for a block.
  bool stopping() { return control_.stopping(); }

 private:
  template <class, class, class, class>
  friend class pipeline_detail::Run;

  Feeder(pipeline_detail::RunControl& control, pipeline_detail::TokenPool& tokens,
         pipeline_detail::Channel<pipeline_detail::Job<Payload>>& jobs)
      : control_(control), tokens_(tokens), jobs_(jobs) {}

  // Sends the blocks waiting here as one job; nothing to do when none waits.
  Status send_waiting() {
    if (waiting_.empty()) return {};
    if (control_.stopping() || !tokens_.take()) return cancel_waiting();
    const std::uint64_t first = next_index_ - waiting_.size();
    waiting_weight_ = 0;
    if (!jobs_.send({next_batch_, first, std::exchange(waiting_, {})})) {
      next_index_ = first;
      return fail(CoreError::cancelled());
    }
    ++next_batch_;
    return {};
  }

  // The waiting blocks are dropped, and were thus never fed.
  Status cancel_waiting() {
    next_index_ -= waiting_.size();
    waiting_.clear();
    waiting_weight_ = 0;
    return fail(CoreError::cancelled());
  }

  pipeline_detail::RunControl& control_;
  pipeline_detail::TokenPool& tokens_;
  pipeline_detail::Channel<pipeline_detail::Job<Payload>>& jobs_;
  std::uint64_t next_index_ = 0;
  std::uint64_t next_batch_ = 0;
  std::vector<Payload> waiting_;
  std::size_t waiting_weight_ = 0;
};

namespace pipeline_detail {

template <class Payload, class Reader, class MakeWorker, class Commit>
class Run {
 public:
  using ReaderResult = std::invoke_result_t<Reader&, Feeder<Payload>&>;
  using Worker = typename std::invoke_result_t<MakeWorker&, std::uint64_t>::value_type;
  using Outcome = std::invoke_result_t<Worker&, std::uint64_t, Payload&&>;
  using Output = typename Outcome::value_type;
  static_assert(std::same_as<ReaderResult, Result<typename ReaderResult::value_type>>,
                "the reader body returns Result<T>");
  static_assert(std::same_as<Outcome, Result<Output>>, "the worker body returns Result<T>");
  static_assert(std::same_as<std::invoke_result_t<Commit&, std::uint64_t, Output&&>, Status>,
                "the commit step returns Status");

  Run(std::uint64_t workers, const CancelFlag& cancel, Reader& reader, MakeWorker& make_worker,
      Commit& commit)
      : workers_(workers),
        control_(cancel),
        tokens_(token_count(workers)),
        jobs_(workers * kPipelineJobsPerWorker, 1),
        results_(0, 1),
        reader_(reader),
        make_worker_(make_worker),
        commit_(commit) {}

  ReaderResult run() {
    {
      std::vector<ScopedThread> threads;
      start(threads);
      commit_in_order();
    }  // every thread has ended here
    if (control_.faulted()) control_.raise_fault();
    return combine();
  }

 private:
  void abort() noexcept {
    control_.stop();
    tokens_.abort();
    jobs_.abort();
    results_.abort();
  }

  void fault(const char* text) noexcept {
    control_.record_fault(text);
    abort();
  }

  void start(std::vector<ScopedThread>& threads) noexcept {
    try {
      threads.reserve(workers_ + 1);
      threads.emplace_back([this] { reader_thread(); });
      for (std::uint64_t number = 0; number < workers_; ++number) {
        results_.add_sender();
        try {
          threads.emplace_back([this, number] { worker_thread(number); });
        } catch (...) {
          results_.release_sender();
          throw;
        }
      }
    } catch (...) {
      fault(kFaultThreadStart);
    }
    // The committing thread's own sender kept the result queue open while the workers started.
    results_.release_sender();
  }

  void reader_thread() noexcept {
    try {
      Feeder<Payload> feeder(control_, tokens_, jobs_);
      reader_result_.emplace(reader_(feeder));
      // Blocks still waiting in the feeder belong to the input the reader says it delivered.
      if (*reader_result_) {
        if (auto sent = feeder.send_waiting(); !sent) reader_result_.emplace(fail(std::move(sent.error())));
      }
      if (!*reader_result_) control_.stop();
    } catch (...) {
      fault(kFaultReaderThread);
    }
    jobs_.release_sender();
  }

  void worker_thread(std::uint64_t number) noexcept {
    try {
      std::optional<Worker> worker;
      if (auto made = make_worker_(number)) {
        worker.emplace(std::move(*made));
      } else {
        // Sent before the stop flag is set, so that it reaches the committing thread ahead of
        // the Cancelled answers the flag causes. This worker answers Cancelled from now on.
        std::vector<Outcome> failed;
        failed.emplace_back(fail(std::move(made.error())));
        results_.send({kNoBlockIndex, std::move(failed)});
        control_.stop();
      }
      while (auto job = jobs_.receive()) {
        std::vector<Outcome> outcomes;
        outcomes.reserve(job->payloads.size());
        for (std::size_t at = 0; at < job->payloads.size(); ++at) {
          // After a failed block the rest of its batch would only be dropped.
          const bool skip = !worker || control_.stopped() || (at > 0 && !outcomes.back());
          outcomes.push_back(skip ? Outcome(fail(CoreError::cancelled()))
                                  : (*worker)(job->first + at, std::move(job->payloads[at])));
        }
        if (!results_.send({job->batch, std::move(outcomes)})) break;
      }
    } catch (...) {
      fault(kFaultWorkerThread);
    }
    results_.release_sender();
  }

  void commit_in_order() noexcept {
    try {
      while (auto result = results_.receive()) {
        if (result->batch == kNoBlockIndex) {
          Outcome& failed = result->outcomes.front();
          if (!failed && !first_error_) first_error_ = std::move(failed.error());
          continue;
        }
        hold(std::move(*result));
        commit_ready();
      }
    } catch (...) {
      fault(kFaultCommitStep);
    }
  }

  // A batch waits in the window until every earlier batch has been handled. Its number lies
  // below next + 3N, because it holds one of the 3N tokens.
  void hold(BlockResult<Output>&& result) {
    const std::uint64_t offset = result.batch - next_batch_;
    if (offset >= window_.size()) window_.resize(static_cast<std::size_t>(offset) + 1);
    window_[static_cast<std::size_t>(offset)].emplace(std::move(result.outcomes));
  }

  void commit_ready() {
    while (!window_.empty() && window_.front()) {
      std::vector<Outcome> outcomes = std::move(*window_.front());
      window_.pop_front();
      for (Outcome& outcome : outcomes) commit_one(std::move(outcome));
      tokens_.give();
      ++next_batch_;
    }
  }

  void commit_one(Outcome&& outcome) {
    if (!first_error_) {
      Status status = outcome ? commit_(next_index_, std::move(*outcome)) : fail(std::move(outcome.error()));
      if (!status) {
        first_error_ = std::move(status.error());
        control_.stop();
      }
    }
    ++next_index_;
  }

  ReaderResult combine() {
    if (first_error_ && first_error_->kind() != ErrorKind::Cancelled) return fail(std::move(*first_error_));
    if (first_error_ && *reader_result_) return fail(CoreError::cancelled());
    return std::move(*reader_result_);
  }

  const std::uint64_t workers_;
  RunControl control_;
  TokenPool tokens_;
  Channel<Job<Payload>> jobs_;
  Channel<BlockResult<Output>> results_;
  Reader& reader_;
  MakeWorker& make_worker_;
  Commit& commit_;

  // Written by the reader thread, read after it has ended.
  std::optional<ReaderResult> reader_result_;
  // Touched only by the committing thread.
  std::deque<std::optional<std::vector<Outcome>>> window_;
  std::uint64_t next_batch_ = 0;
  std::uint64_t next_index_ = 0;
  std::optional<CoreError> first_error_;
};

}  // namespace pipeline_detail

// Runs one pipeline with N = max(workers, 1) worker threads and returns its outcome (see the
// top of this file). The bodies may capture the caller's state by reference:
// - reader (Feeder<Payload>&) -> Result<R>, once, on the reader thread;
// - make_worker (worker number 0 … N-1) -> Result<W>, once on each worker thread, to set up
//   that thread's own state; a failure is the run's error (unless an earlier one was recorded)
//   and that worker then answers Cancelled. W (index, Payload&&) -> Result<Output> transforms
//   one block on that thread;
// - commit (index, Output&&) -> Status, on the calling thread, in index order.
// Throws PipelineFault for an internal fault.
template <class Payload, class Reader, class MakeWorker, class Commit>
auto run_pipeline(std::uint64_t workers, const CancelFlag& cancel, Reader&& reader, MakeWorker&& make_worker,
                  Commit&& commit) {
  using RunType = pipeline_detail::Run<Payload, std::remove_reference_t<Reader>,
                                       std::remove_reference_t<MakeWorker>, std::remove_reference_t<Commit>>;
  RunType run(std::max<std::uint64_t>(workers, 1), cancel, reader, make_worker, commit);
  return run.run();
}

// A queue between two threads of one job that holds at most `budget` bytes of items (the sender
// says what each item weighs) and always room for one item, so a light item never waits behind a
// large budget and a heavy one never waits for an empty queue. The pipeline's users put it
// beside the run for work that belongs to one thread in order (reading one file, writing one
// file) but should not hold up the thread that feeds or commits.
template <class T>
class BudgetQueue {
 public:
  explicit BudgetQueue(std::size_t budget) : budget_(budget) {}

  // Blocks while over budget; false (the item dropped) once aborted.
  bool push(T item, std::size_t weight) {
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return aborted_ || items_.empty() || weight_ + weight <= budget_; });
      if (aborted_) return false;
      weight_ += weight;
      items_.push_back({std::move(item), weight});
    }
    ready_.notify_one();
    return true;
  }

  // Blocks while empty; nothing once closed and drained, or aborted.
  std::optional<T> pop() {
    std::optional<T> item;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return aborted_ || closed_ || !items_.empty(); });
      if (aborted_ || items_.empty()) return item;
      item.emplace(std::move(items_.front().item));
      weight_ -= items_.front().weight;
      items_.pop_front();
    }
    room_.notify_one();
    return item;
  }

  // No more items will come: pop answers nothing once the queue is drained.
  void close() noexcept {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // Wakes both sides for good; what is queued is dropped with the queue.
  void abort() noexcept {
    {
      std::lock_guard lock(mutex_);
      aborted_ = true;
    }
    room_.notify_all();
    ready_.notify_all();
  }

 private:
  struct Weighed {
    T item;
    std::size_t weight;
  };

  std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable ready_;
  std::deque<Weighed> items_;
  std::size_t weight_ = 0;
  const std::size_t budget_;
  bool closed_ = false;
  bool aborted_ = false;
};

// make_worker for a worker body without per-thread state: every worker calls the same body,
// concurrently, so it must be safe to call from several threads at once.
template <class Work>
auto shared_worker(Work& work) {
  return [&work](std::uint64_t) -> Result<std::reference_wrapper<Work>> { return std::ref(work); };
}

}  // namespace kovra
