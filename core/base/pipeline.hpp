// The parallel block pipeline under every multi-threaded pack and extract job: one reader thread
// cuts the input into numbered blocks, N worker threads transform them independently, and the
// calling thread commits the results strictly in block order. 3N tokens bound the blocks (or
// batches of small blocks) in flight, so memory stays at a few blocks per worker whatever the
// input size; a run given a byte budget also holds the weight of the blocks in flight to it,
// so a few heavy blocks cannot take what many normal ones would.
//
//   auto reader = [&](Feeder<Block>& feeder) -> Result<Digests> { ... feeder.feed(block) ... };
//   auto make_worker = [&](std::uint64_t worker) -> Result<FrameWorker> { ... };  // per thread
//   auto commit = [&](std::uint64_t index, Frame&& frame) -> Status { ... };
//   Result<Digests> done = run_pipeline<Block>(n, cancel, reader, make_worker, commit);
//   Result<Digests> held = run_pipeline<Block>(n, 3 * n * block_size, cancel, reader, make_worker, commit);
//
// Rules every user relies on:
// - The first failure in block order wins; blocks before it are committed, blocks after it are
//   dropped. A failure of the commit step counts as the failure of its block.
// - A failure sets the run's stop flag: the next feed fails with Cancelled and workers answer
//   Cancelled for the jobs still queued, so every queue drains and every thread ends.
// - The job's cancel flag is read by feed (besides wherever the bodies read it themselves).
// - A block fed with its weight (its bytes) counts against the byte budget from its feed until
//   its commit; the reader waits for room as it waits for a token. A block never waits for an
//   empty pipeline, however heavy, so every run goes on; blocks fed without a weight count only
//   against the tokens.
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
//
// The thread helpers the pipeline is built from are public (see "Thread helpers" below): every
// other group of threads in a job uses the same scoped thread, bounded queue, first-failure
// record and index loop.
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

// ---- Thread helpers ----
//
// The pieces every group of threads in a job is built from: the pipeline below, the pack job's
// read-ahead, the extraction's writers and its planning.

// A thread joined when it goes out of scope, so no group can end while one of its threads still
// runs. (std::jthread would do, but not every standard library the tree is built with has it.)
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

// The first failure of a group of threads, and the flag that tells the others to stop. Errors
// (the CoreError some thread's work ended with) and faults (an exception that escaped a thread,
// a thread that could not start) are kept apart, the first of each; a fault outranks any error,
// so a group ends with raise_fault when faulted(), else with error(), else as its work says.
//
//   FirstFailure failure;
//   // on each thread:
//   try { if (auto done = work(); !done) failure.record_error(done.error()); }
//   catch (...) { failure.record_fault(kFaultWorkerThread); }
//   // once every thread has ended:
//   if (failure.faulted()) failure.raise_fault();
//   if (auto error = failure.error()) return fail(*error);
class FirstFailure {
 public:
  // Release and acquire: a thread that sees the flag also sees what the thread that set it did
  // before (such as a result it queued first).
  bool stopped() const { return stop_.load(std::memory_order_acquire); }
  void stop() noexcept { stop_.store(true, std::memory_order_release); }

  // Keeps the error unless one was kept before; stops the group either way.
  void record_error(CoreError error);
  // Keeps the fault's fixed text with the exception being handled (if any) unless a fault was
  // kept before; stops the group either way.
  void record_fault(const char* text) noexcept;

  std::optional<CoreError> error() const;
  bool faulted() const;
  // Throws PipelineFault with the first fault's text and the description of its exception.
  [[noreturn]] void raise_fault() const;
  // Throws the first fault's exception itself again (raise_fault when it had none).
  [[noreturn]] void rethrow_fault() const;

 private:
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::optional<CoreError> error_;
  const char* fault_text_ = nullptr;
  std::exception_ptr fault_cause_;
};

// A budget that never holds anything back: the queue bounds nothing.
inline constexpr std::size_t kUnlimitedBudget = std::numeric_limits<std::size_t>::max();

// A blocking queue between the threads of one job that holds at most `budget` of weight and
// always room for one item, so a light item never waits behind a large budget and a heavy one
// never waits for an empty queue. Each sender says what an item weighs: its bytes for a byte
// budget, 1 (the default) to count items. The queue has `senders` senders (more join with
// add_sender); it closes once each has called close() and the receivers have drained it.
//
//   BudgetQueue<Block> queue(4 * block_size);
//   queue.push(std::move(block), block.size());  ...  queue.close();  // the sender
//   while (auto block = queue.pop()) write(*block);                  // the receiver
template <class T>
class BudgetQueue {
 public:
  explicit BudgetQueue(std::size_t budget, std::size_t senders = 1) : budget_(budget), senders_(senders) {}

  // Blocks while over budget; false (the item dropped) once aborted.
  bool push(T item, std::size_t weight = 1) {
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return aborted_ || items_.empty() || fits(weight); });
      if (aborted_) return false;
      weight_ += weight;
      items_.push_back({std::move(item), weight});
    }
    ready_.notify_one();
    return true;
  }

  // Blocks while empty and open; nothing once closed and drained, or aborted.
  std::optional<T> pop() {
    std::optional<T> item;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return aborted_ || senders_ == 0 || !items_.empty(); });
      if (aborted_ || items_.empty()) return item;
      item.emplace(take_front());
    }
    room_.notify_one();
    return item;
  }

  // The first item if one is queued now, without waiting; nothing once aborted.
  std::optional<T> try_pop() {
    std::optional<T> item;
    {
      const std::lock_guard lock(mutex_);
      if (aborted_ || items_.empty()) return item;
      item.emplace(take_front());
    }
    room_.notify_one();
    return item;
  }

  void add_sender() {
    const std::lock_guard lock(mutex_);
    ++senders_;
  }

  // One sender sends no more: once none is left, pop answers nothing when the queue is drained.
  // Closing a closed queue changes nothing.
  void close() noexcept {
    bool closed = false;
    {
      const std::lock_guard lock(mutex_);
      closed = senders_ != 0 && --senders_ == 0;
    }
    if (closed) ready_.notify_all();
  }

  // Wakes both sides for good; what is queued is dropped with the queue.
  void abort() noexcept {
    {
      const std::lock_guard lock(mutex_);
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

  // Called under the lock with an item queued.
  T take_front() {
    T item = std::move(items_.front().item);
    weight_ -= items_.front().weight;
    items_.pop_front();
    return item;
  }

  // weight_ + weight <= budget_, without overflow.
  bool fits(std::size_t weight) const { return weight_ <= budget_ && weight <= budget_ - weight_; }

  std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable ready_;
  std::deque<Weighed> items_;
  std::size_t weight_ = 0;
  const std::size_t budget_;
  std::size_t senders_;
  bool aborted_ = false;
};

// Calls body(i) once for every i below count, on up to `threads` threads, the calling thread one
// of them; a thread that cannot be started leaves its share to the others. The first exception
// stops the handing out and is thrown again once every thread has ended.
//
//   for_each_index(folders.size(), 4, [&](std::size_t at) { resolved[at] = resolve(folders[at]); });
template <class Body>
void for_each_index(std::size_t count, std::size_t threads, const Body& body) {
  std::atomic<std::size_t> next{0};
  FirstFailure failure;
  const auto work = [&]() noexcept {
    try {
      for (std::size_t at = next.fetch_add(1); at < count && !failure.stopped(); at = next.fetch_add(1)) body(at);
    } catch (...) {
      failure.record_fault(kFaultWorkerThread);
    }
  };
  {
    std::vector<ScopedThread> helpers;
    try {
      helpers.reserve(threads > 1 ? threads - 1 : 0);
      while (helpers.size() + 1 < threads) helpers.emplace_back(work);
    } catch (...) {
      // The threads that did start, and this one, do the work.
    }
    work();
  }
  if (failure.faulted()) failure.rethrow_fault();
}

namespace pipeline_detail {

// The raw processor reading of the platform half; 0 when the system does not answer.
std::uint64_t active_processor_count();

// What every thread of one run shares besides the queues: its failure record, whose stop flag
// every thread reads, and the job's cancel flag.
class RunControl {
 public:
  explicit RunControl(const CancelFlag& cancel) : cancel_(cancel) {}

  FirstFailure& failure() { return failure_; }
  // The stop flag, or the job's cancel flag, which then also sets the stop flag.
  bool stopping();

 private:
  FirstFailure failure_;
  const CancelFlag& cancel_;
};

// The tokens and the byte budget that bound the blocks in flight: the reader takes one token
// and the weight of each job, the committing thread gives both back once the job is handled.
class TokenPool {
 public:
  TokenPool(std::uint64_t tokens, std::size_t byte_budget) : count_(tokens), budget_(byte_budget) {}
  // Blocks while no token is left or the weight does not fit beside what is in flight (it
  // always fits when nothing is); false once the run is aborted.
  bool take(std::size_t weight);
  void give(std::size_t weight);
  void abort() noexcept;

 private:
  bool fits(std::size_t weight) const { return weight_ == 0 || (weight_ <= budget_ && weight <= budget_ - weight_); }

  std::mutex mutex_;
  std::condition_variable available_;
  std::uint64_t count_;
  const std::size_t budget_;
  std::size_t weight_ = 0;
  bool aborted_ = false;
};

// Consecutive blocks under one token: blocks first … first + size - 1 of the run, batch
// number `batch` of the run, with the weight they were fed with.
template <class Payload>
struct Job {
  std::uint64_t batch;
  std::uint64_t first;
  std::size_t weight;
  std::vector<Payload> payloads;
};

// The outcomes of one job's blocks in order with the job's weight, or the failed setup of a
// worker (batch = kNoBlockIndex, one outcome).
template <class Output>
struct BlockResult {
  std::uint64_t batch;
  std::size_t weight;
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
  Status feed(Payload payload) { return feed_alone(std::move(payload), 0); }

  // The same for a block that weighs `weight` (its bytes), which counts against the byte
  // budget: it may wait here for more small blocks to travel with (see the top of this file),
  // so the reader must not wait for its commit before feeding more or returning.
  Status feed(Payload payload, std::size_t weight) {
    if (control_.stopping()) return cancel_waiting();
    if (weight >= kPipelineBatchWeight) return feed_alone(std::move(payload), weight);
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
         BudgetQueue<pipeline_detail::Job<Payload>>& jobs)
      : control_(control), tokens_(tokens), jobs_(jobs) {}

  // Sends the blocks waiting here, then this one as a job of its own.
  Status feed_alone(Payload payload, std::size_t weight) {
    if (auto sent = send_waiting(); !sent) return sent;
    waiting_.push_back(std::move(payload));
    waiting_weight_ = weight;
    ++next_index_;
    return send_waiting();
  }

  // Sends the blocks waiting here as one job; nothing to do when none waits.
  Status send_waiting() {
    if (waiting_.empty()) return {};
    const std::size_t weight = waiting_weight_;
    if (control_.stopping() || !tokens_.take(weight)) return cancel_waiting();
    const std::uint64_t first = next_index_ - waiting_.size();
    waiting_weight_ = 0;
    if (!jobs_.push({next_batch_, first, weight, std::exchange(waiting_, {})})) {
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
  BudgetQueue<pipeline_detail::Job<Payload>>& jobs_;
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

  Run(std::uint64_t workers, std::size_t byte_budget, const CancelFlag& cancel, Reader& reader,
      MakeWorker& make_worker, Commit& commit)
      : workers_(workers),
        control_(cancel),
        tokens_(token_count(workers), byte_budget),
        jobs_(static_cast<std::size_t>(workers * kPipelineJobsPerWorker)),
        results_(kUnlimitedBudget),
        reader_(reader),
        make_worker_(make_worker),
        commit_(commit) {}

  ReaderResult run() {
    {
      std::vector<ScopedThread> threads;
      start(threads);
      commit_in_order();
    }  // every thread has ended here
    if (control_.failure().faulted()) control_.failure().raise_fault();
    return combine();
  }

 private:
  void abort() noexcept {
    control_.failure().stop();
    tokens_.abort();
    jobs_.abort();
    results_.abort();
  }

  void fault(const char* text) noexcept {
    control_.failure().record_fault(text);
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
          results_.close();
          throw;
        }
      }
    } catch (...) {
      fault(kFaultThreadStart);
    }
    // The committing thread's own sender kept the result queue open while the workers started.
    results_.close();
  }

  void reader_thread() noexcept {
    try {
      Feeder<Payload> feeder(control_, tokens_, jobs_);
      reader_result_.emplace(reader_(feeder));
      // Blocks still waiting in the feeder belong to the input the reader says it delivered.
      if (*reader_result_) {
        if (auto sent = feeder.send_waiting(); !sent) reader_result_.emplace(fail(std::move(sent.error())));
      }
      if (!*reader_result_) control_.failure().stop();
    } catch (...) {
      fault(kFaultReaderThread);
    }
    jobs_.close();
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
        results_.push({kNoBlockIndex, 0, std::move(failed)});
        control_.failure().stop();
      }
      while (auto job = jobs_.pop()) {
        std::vector<Outcome> outcomes;
        outcomes.reserve(job->payloads.size());
        for (std::size_t at = 0; at < job->payloads.size(); ++at) {
          // After a failed block the rest of its batch would only be dropped.
          const bool skip = !worker || control_.failure().stopped() || (at > 0 && !outcomes.back());
          outcomes.push_back(skip ? Outcome(fail(CoreError::cancelled()))
                                  : (*worker)(job->first + at, std::move(job->payloads[at])));
        }
        if (!results_.push({job->batch, job->weight, std::move(outcomes)})) break;
      }
    } catch (...) {
      fault(kFaultWorkerThread);
    }
    results_.close();
  }

  void commit_in_order() noexcept {
    try {
      while (auto result = results_.pop()) {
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
    window_[static_cast<std::size_t>(offset)].emplace(std::move(result));
  }

  void commit_ready() {
    while (!window_.empty() && window_.front()) {
      BlockResult<Output> result = std::move(*window_.front());
      window_.pop_front();
      for (Outcome& outcome : result.outcomes) commit_one(std::move(outcome));
      tokens_.give(result.weight);
      ++next_batch_;
    }
  }

  void commit_one(Outcome&& outcome) {
    if (!first_error_) {
      Status status = outcome ? commit_(next_index_, std::move(*outcome)) : fail(std::move(outcome.error()));
      if (!status) {
        first_error_ = std::move(status.error());
        control_.failure().stop();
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
  BudgetQueue<Job<Payload>> jobs_;
  BudgetQueue<BlockResult<Output>> results_;
  Reader& reader_;
  MakeWorker& make_worker_;
  Commit& commit_;

  // Written by the reader thread, read after it has ended.
  std::optional<ReaderResult> reader_result_;
  // Touched only by the committing thread.
  std::deque<std::optional<BlockResult<Output>>> window_;
  std::uint64_t next_batch_ = 0;
  std::uint64_t next_index_ = 0;
  std::optional<CoreError> first_error_;
};

}  // namespace pipeline_detail

// Runs one pipeline with N = max(workers, 1) worker threads, holding the weight of the blocks in
// flight to `byte_budget`, and returns its outcome (see the top of this file). The bodies may
// capture the caller's state by reference:
// - reader (Feeder<Payload>&) -> Result<R>, once, on the reader thread;
// - make_worker (worker number 0 … N-1) -> Result<W>, once on each worker thread, to set up
//   that thread's own state; a failure is the run's error (unless an earlier one was recorded)
//   and that worker then answers Cancelled. W (index, Payload&&) -> Result<Output> transforms
//   one block on that thread;
// - commit (index, Output&&) -> Status, on the calling thread, in index order.
// Throws PipelineFault for an internal fault.
template <class Payload, class Reader, class MakeWorker, class Commit>
auto run_pipeline(std::uint64_t workers, std::size_t byte_budget, const CancelFlag& cancel, Reader&& reader,
                  MakeWorker&& make_worker, Commit&& commit) {
  using RunType = pipeline_detail::Run<Payload, std::remove_reference_t<Reader>,
                                       std::remove_reference_t<MakeWorker>, std::remove_reference_t<Commit>>;
  RunType run(std::max<std::uint64_t>(workers, 1), byte_budget, cancel, reader, make_worker, commit);
  return run.run();
}

// The same with the tokens as the only bound.
template <class Payload, class Reader, class MakeWorker, class Commit>
auto run_pipeline(std::uint64_t workers, const CancelFlag& cancel, Reader&& reader, MakeWorker&& make_worker,
                  Commit&& commit) {
  return run_pipeline<Payload>(workers, kUnlimitedBudget, cancel, std::forward<Reader>(reader),
                               std::forward<MakeWorker>(make_worker), std::forward<Commit>(commit));
}

// make_worker for a worker body without per-thread state: every worker calls the same body,
// concurrently, so it must be safe to call from several threads at once.
template <class Work>
auto shared_worker(Work& work) {
  return [&work](std::uint64_t) -> Result<std::reference_wrapper<Work>> { return std::ref(work); };
}

}  // namespace kovra
