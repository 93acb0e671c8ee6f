#include "core/base/pipeline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kovra {
namespace {

using Clock = std::chrono::steady_clock;
using Outcome = Result<std::uint64_t>;

// Waits for something another thread of the run brings about. The deadline only keeps a broken
// pipeline from hanging the test program; reaching it fails the test.
void wait_until(const std::function<bool()>& ready) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!ready()) {
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "the awaited state never came";
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

// Lets worker threads overtake each other in varying order.
void random_delay() {
  thread_local std::minstd_rand random(std::random_device{}());
  const std::uint32_t draw = random() % 64;
  if (draw == 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return;
  }
  for (std::uint32_t i = 0; i < draw; ++i) std::this_thread::yield();
}

// A run that never returns is the fault these tests look for: end the test program with a clear
// message instead of hanging until the test driver's own limit.
class HangWatch {
 public:
  HangWatch()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          if (!done_changed_.wait_for(lock, std::chrono::seconds(120), [this] { return done_; })) {
            std::fputs("the pipeline run hangs\n", stderr);
            std::abort();
          }
        }) {}
  ~HangWatch() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::jthread thread_;
};

std::uint64_t payload_of(std::uint64_t index) { return index * 7 + 1; }
std::uint64_t output_of(std::uint64_t payload) { return payload * 3; }

constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();

// One run with injection points in each body and counters that tell what happened. The reader
// feeds `blocks` blocks (kUnbounded: until a feed fails) and returns how many it fed; the
// workers multiply; the commit step checks the order and the value of each block.
struct Harness {
  std::uint64_t workers = 2;
  std::uint64_t blocks = 300;
  CancelFlag cancel{0};
  // Each block fed with this weight (travelling in batches), or alone without one.
  std::optional<std::size_t> weight;
  std::size_t byte_budget = kUnlimitedBudget;

  std::function<Status(std::uint64_t index)> before_feed;
  std::function<CoreError(CoreError feed_error)> on_feed_failure;
  std::function<Status(std::uint64_t worker)> setup;
  std::function<Status(std::uint64_t index)> in_worker = [](std::uint64_t) {
    random_delay();
    return Status();
  };
  std::function<Status(std::uint64_t index)> in_commit;
  std::function<void()> before_return;

  std::atomic<std::uint64_t> feeds_started{0};
  std::atomic<std::uint64_t> transformed{0};
  std::atomic<std::uint64_t> committed_count{0};
  // The most blocks between the reader and the commit step that a worker has seen: the index of
  // its block + 1 − the blocks committed by then.
  std::atomic<std::uint64_t> max_in_flight{0};
  std::vector<std::uint64_t> committed;  // calling thread only
  std::atomic<bool> reader_ended{false};
  std::atomic<std::uint64_t> setups{0};
  std::atomic<int> workers_alive{0};
  std::mutex numbers_mutex;
  std::set<std::uint64_t> worker_numbers;

  std::uint64_t n() const { return std::max<std::uint64_t>(workers, 1); }
  std::uint64_t tokens() const { return 3 * n(); }

  // True once the reader has asked for the token of the block 3N places after `index`, which it
  // can only get back when `index` has been handled.
  bool reader_waits_behind(std::uint64_t index) const { return feeds_started >= index + tokens() + 1; }

  Outcome run();
  void expect_every_body_ended() const {
    EXPECT_TRUE(reader_ended.load());
    EXPECT_EQ(setups.load(), n());
    EXPECT_EQ(workers_alive.load(), 0);
  }
};

class CountingWorker {
 public:
  explicit CountingWorker(Harness& harness) : harness_(&harness) { ++harness.workers_alive; }
  CountingWorker(CountingWorker&& other) noexcept : harness_(std::exchange(other.harness_, nullptr)) {}
  CountingWorker& operator=(CountingWorker&&) = delete;
  ~CountingWorker() {
    if (harness_ != nullptr) --harness_->workers_alive;
  }

  Outcome operator()(std::uint64_t index, std::uint64_t&& payload) const {
    Harness& h = *harness_;
    const std::uint64_t in_flight = index + 1 - h.committed_count;
    std::uint64_t seen = h.max_in_flight;
    while (in_flight > seen && !h.max_in_flight.compare_exchange_weak(seen, in_flight)) {
    }
    if (h.in_worker) {
      if (auto injected = h.in_worker(index); !injected) return fail(injected.error());
    }
    ++h.transformed;
    return output_of(payload);
  }

 private:
  Harness* harness_;
};

Outcome Harness::run() {
  auto reader = [this](Feeder<std::uint64_t>& feeder) -> Outcome {
    struct EndMark {
      std::atomic<bool>& ended;
      ~EndMark() { ended = true; }
    } mark{reader_ended};
    for (std::uint64_t i = 0; blocks == kUnbounded || i < blocks; ++i) {
      if (before_feed) {
        if (auto injected = before_feed(i); !injected) return fail(injected.error());
      }
      ++feeds_started;
      const Status fed = weight ? feeder.feed(payload_of(i), *weight) : feeder.feed(payload_of(i));
      if (!fed) return fail(on_feed_failure ? on_feed_failure(fed.error()) : fed.error());
    }
    if (before_return) before_return();
    return feeder.next_index();
  };
  auto make_worker = [this](std::uint64_t number) -> Result<CountingWorker> {
    {
      std::lock_guard lock(numbers_mutex);
      worker_numbers.insert(number);
    }
    ++setups;
    if (setup) {
      if (auto injected = setup(number); !injected) return fail(injected.error());
    }
    return CountingWorker(*this);
  };
  auto commit = [this](std::uint64_t index, std::uint64_t&& output) -> Status {
    EXPECT_EQ(index, committed.size());
    EXPECT_EQ(output, output_of(payload_of(index)));
    if (in_commit) {
      if (auto injected = in_commit(index); !injected) return injected;
    }
    committed.push_back(index);
    ++committed_count;
    return {};
  };
  HangWatch watch;
  if (byte_budget == kUnlimitedBudget) return run_pipeline<std::uint64_t>(workers, cancel, reader, make_worker, commit);
  return run_pipeline<std::uint64_t>(workers, byte_budget, cancel, reader, make_worker, commit);
}

std::vector<std::uint64_t> first_indexes(std::uint64_t count) {
  std::vector<std::uint64_t> indexes(count);
  for (std::uint64_t i = 0; i < count; ++i) indexes[i] = i;
  return indexes;
}

const CoreError kInjected = CoreError::corrupted("wstrzykniety blad");

// How the reader feeds: one block at a time, four blocks to a batch by weight, or batches
// closed by their count.
const std::optional<std::size_t> kFeedings[] = {std::nullopt, kPipelineBatchWeight / 4, 1};

std::string feeding_name(const std::optional<std::size_t>& weight) {
  return weight ? "weight " + std::to_string(*weight) : "unweighted";
}

TEST(PipelineTest, CommitsEveryBlockInOrderUnderRandomWorkerDelays) {
  for (const auto& weight : kFeedings) {
    for (const std::uint64_t workers : std::initializer_list<std::uint64_t>{1, 2, 3, 8}) {
      SCOPED_TRACE(feeding_name(weight) + ", N = " + std::to_string(workers));
      Harness h;
      h.workers = workers;
      h.weight = weight;
      h.blocks = 2000;  // no whole number of batches: the last blocks wait for the reader's end
      const Outcome outcome = h.run();
      ASSERT_TRUE(outcome.has_value());
      EXPECT_EQ(*outcome, 2000U);
      EXPECT_EQ(h.committed, first_indexes(2000));
      h.expect_every_body_ended();
    }
  }
}

// Blocks still waiting in the feeder when the reader returns are part of its input: a run
// cancelled before they could go is cancelled, not a success with blocks missing.
TEST(PipelineTest, BlocksWaitingAtTheReadersEndAreSentOrTheRunFails) {
  for (const bool cancel_at_end : {false, true}) {
    SCOPED_TRACE(cancel_at_end);
    Harness h;
    h.weight = 1;
    h.blocks = 10;
    if (cancel_at_end) h.before_return = [&h] { h.cancel = 1; };
    const Outcome outcome = h.run();
    if (cancel_at_end) {
      EXPECT_EQ(outcome, Outcome(fail(CoreError::cancelled())));
      EXPECT_TRUE(h.committed.empty());
    } else {
      EXPECT_EQ(outcome, Outcome(10U));
      EXPECT_EQ(h.committed, first_indexes(10));
    }
    h.expect_every_body_ended();
  }
}

// The commit step of block 0 holds back until the reader has fed every block it has a token
// for, so the bound is reached; no worker may ever see more than 3N blocks in flight.
TEST(PipelineTest, AtMostThreeTokensPerWorkerAndARequestedZeroIsOne) {
  for (const std::uint64_t requested : std::initializer_list<std::uint64_t>{0, 1, 2, 5}) {
    SCOPED_TRACE(requested);
    Harness h;
    h.workers = requested;
    h.blocks = 40 * h.n() + 17;
    h.in_commit = [&h](std::uint64_t index) {
      if (index == 0) wait_until([&h] { return h.transformed >= h.tokens() && h.reader_waits_behind(0); });
      else random_delay();
      return Status();
    };
    const Outcome outcome = h.run();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(h.committed.size(), h.blocks);
    EXPECT_EQ(h.max_in_flight.load(), h.tokens());
    const std::vector<std::uint64_t> numbers = first_indexes(h.n());
    EXPECT_EQ(h.worker_numbers, std::set<std::uint64_t>(numbers.begin(), numbers.end()));
    h.expect_every_body_ended();
  }
}

// Blocks heavy enough to travel alone against a budget of two and a half of them, and of half of
// one. The commit step of block 0 waits until the budget's worth has reached the workers and
// then gives the reader time to run further ahead, as the tokens would let it: no worker may
// ever see more blocks in flight than the budget holds, and a block heavier than the whole
// budget still goes, alone.
TEST(PipelineTest, TheByteBudgetHoldsTheWeightInFlight) {
  const std::size_t weight = kPipelineBatchWeight;
  for (const auto& [budget, most] : {std::pair{weight * 5 / 2, 2U}, std::pair{weight / 2, 1U}}) {
    SCOPED_TRACE(budget);
    Harness h;
    h.workers = 4;
    h.blocks = 100;
    h.weight = weight;
    h.byte_budget = budget;
    h.in_commit = [&h, most](std::uint64_t index) {
      if (index != 0) return Status();
      wait_until([&h, most] { return h.transformed >= most; });
      const auto until = Clock::now() + std::chrono::milliseconds(200);
      while (h.transformed <= most && Clock::now() < until) std::this_thread::sleep_for(std::chrono::microseconds(50));
      return Status();
    };
    const Outcome outcome = h.run();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(h.committed, first_indexes(h.blocks));
    EXPECT_EQ(h.max_in_flight.load(), most);
    h.expect_every_body_ended();
  }
}

TEST(PipelineTest, InputWithoutBlocksReturnsTheReadersResult) {
  Harness h;
  h.workers = 3;
  h.blocks = 0;
  EXPECT_EQ(h.run(), Outcome(0U));
  EXPECT_TRUE(h.committed.empty());
  h.expect_every_body_ended();

}

enum class Stage { reader, worker, commit };
enum class Action { error, cancel, fault };

struct FailureCase {
  const char* name;
  Stage stage;
  Action action;
  std::uint64_t at;
  // Inject only once the reader waits for the token that block `at` holds.
  bool reader_waiting;
};

// Injects the case's action at its block: an error, the cancel flag seen by the body (set, and
// answered with Cancelled), or an exception escaping the body.
Status inject(Harness& h, const FailureCase& c, std::uint64_t index) {
  if (index != c.at) {
    if (c.stage == Stage::worker) random_delay();
    return {};
  }
  if (c.reader_waiting) wait_until([&h, index] { return h.reader_waits_behind(index); });
  switch (c.action) {
    case Action::error: return fail(kInjected);
    case Action::cancel: h.cancel = 1; return fail(CoreError::cancelled());
    case Action::fault: throw std::runtime_error("wstrzykniety wyjatek");
  }
  return {};
}

const char* fault_text(Stage stage) {
  switch (stage) {
    case Stage::reader: return kFaultReaderThread;
    case Stage::worker: return kFaultWorkerThread;
    case Stage::commit: return kFaultCommitStep;
  }
  return "";
}

const FailureCase kFailureCases[] = {
    {"reader error", Stage::reader, Action::error, 40, false},
    {"reader error before any block", Stage::reader, Action::error, 0, false},
    {"reader sees cancel", Stage::reader, Action::cancel, 40, false},
    {"reader fault", Stage::reader, Action::fault, 40, false},
    {"worker error", Stage::worker, Action::error, 40, false},
    {"worker error on the last block", Stage::worker, Action::error, 299, false},
    {"worker error while the reader waits", Stage::worker, Action::error, 40, true},
    {"worker sees cancel", Stage::worker, Action::cancel, 40, false},
    {"worker sees cancel while the reader waits", Stage::worker, Action::cancel, 0, true},
    {"worker fault", Stage::worker, Action::fault, 40, false},
    {"worker fault while the reader waits", Stage::worker, Action::fault, 0, true},
    {"commit error", Stage::commit, Action::error, 40, false},
    {"commit error while the reader waits", Stage::commit, Action::error, 40, true},
    {"commit sees cancel", Stage::commit, Action::cancel, 40, false},
    {"commit sees cancel while the reader waits", Stage::commit, Action::cancel, 0, true},
    {"commit fault", Stage::commit, Action::fault, 40, false},
    {"commit fault while the reader waits", Stage::commit, Action::fault, 0, true},
};

TEST(PipelineTest, EveryFailureEndsEveryThreadWithTheFirstFailure) {
  for (const FailureCase& c : kFailureCases) {
    for (const std::uint64_t workers : std::initializer_list<std::uint64_t>{1, 2, 4}) {
      for (const auto& weight : kFeedings) {
        SCOPED_TRACE(std::string(c.name) + ", N = " + std::to_string(workers) + ", " + feeding_name(weight));
        Harness h;
        h.workers = workers;
        h.weight = weight;
        h.blocks = 300;
        auto injector = [&h, &c](std::uint64_t index) { return inject(h, c, index); };
        switch (c.stage) {
          case Stage::reader: h.before_feed = injector; break;
          case Stage::worker: h.in_worker = injector; break;
          case Stage::commit: h.in_commit = injector; break;
        }

        if (c.action == Action::fault) {
          try {
            (void)h.run();
            ADD_FAILURE() << "no fault raised";
          } catch (const PipelineFault& fault) {
            EXPECT_STREQ(fault.what(), fault_text(c.stage));
            EXPECT_EQ(fault.cause(), "wstrzykniety wyjatek");
          }
        } else {
          const Outcome outcome = h.run();
          ASSERT_FALSE(outcome.has_value());
          EXPECT_EQ(outcome.error(), c.action == Action::error ? kInjected : CoreError::cancelled());
          // The blocks before a failing block are all committed. A failing reader, or a cancel
          // flag that the next feed sees, stops the run with earlier blocks still in flight.
          const bool stops_earlier = c.stage == Stage::reader || (c.stage == Stage::worker && c.action == Action::cancel);
          if (!stops_earlier) {
            EXPECT_EQ(h.committed, first_indexes(c.at));
          }
        }
        // Nothing is ever committed past the failure.
        EXPECT_LE(h.committed.size(), c.at);
        h.expect_every_body_ended();
      }
    }
  }
}

// Blocks after the failing one were already transformed and wait in order behind it.
TEST(PipelineTest, BlocksAfterAFailedBlockAreDroppedEvenWhenAlreadyTransformed) {
  for (const std::uint64_t workers : std::initializer_list<std::uint64_t>{2, 4}) {
    SCOPED_TRACE(workers);
    Harness h;
    h.workers = workers;
    h.in_worker = [&h](std::uint64_t index) -> Status {
      if (index != 20) return {};
      wait_until([&h] { return h.transformed >= 25; });
      return fail(kInjected);
    };
    EXPECT_EQ(h.run(), Outcome(fail(kInjected)));
    EXPECT_EQ(h.committed, first_indexes(20));
    h.expect_every_body_ended();
  }
}

TEST(PipelineTest, AWorkerThatCannotSetItselfUpEndsTheRunWithItsError) {
  const CoreError setup_error = CoreError::io(std::make_error_code(std::errc::not_enough_memory));
  for (const std::uint64_t workers : std::initializer_list<std::uint64_t>{1, 3}) {
    SCOPED_TRACE(workers);
    Harness h;
    h.workers = workers;
    h.blocks = kUnbounded;
    h.setup = [&](std::uint64_t number) -> Status {
      if (number == workers - 1) return fail(setup_error);
      return {};
    };
    EXPECT_EQ(h.run(), Outcome(fail(setup_error)));
    h.expect_every_body_ended();
  }
}

TEST(PipelineTest, AFailureRecordedFirstWinsOverTheReadersLaterError) {
  Harness h;
  h.blocks = kUnbounded;
  h.in_worker = [](std::uint64_t index) -> Status {
    if (index == 5) return fail(kInjected);
    return {};
  };
  h.on_feed_failure = [](CoreError) { return CoreError::invalid_input("czytnik"); };
  EXPECT_EQ(h.run(), Outcome(fail(kInjected)));
  EXPECT_EQ(h.committed, first_indexes(5));
  h.expect_every_body_ended();
}

// A recorded Cancelled gives way to the reader's own error, which is what stopped the run...
TEST(PipelineTest, ARecordedCancelGivesWayToTheReadersError) {
  Harness h;
  h.blocks = kUnbounded;
  h.in_worker = [](std::uint64_t index) -> Status {
    if (index == 5) return fail(CoreError::cancelled());
    return {};
  };
  h.on_feed_failure = [](CoreError) { return CoreError::invalid_input("czytnik"); };
  EXPECT_EQ(h.run(), Outcome(fail(CoreError::invalid_input("czytnik"))));
  h.expect_every_body_ended();
}

// ...but not to a reader that finished successfully.
TEST(PipelineTest, ARecordedCancelWinsOverAReaderThatSucceeded) {
  Harness h;
  h.blocks = 50;
  h.in_worker = [](std::uint64_t index) -> Status {
    if (index == 49) return fail(CoreError::cancelled());
    return {};
  };
  EXPECT_EQ(h.run(), Outcome(fail(CoreError::cancelled())));
  EXPECT_EQ(h.committed, first_indexes(49));
  h.expect_every_body_ended();
}

// The user cancels at an arbitrary moment from another thread; only feed looks at the flag.
TEST(PipelineTest, CancelAtAnyMomentEndsEveryThread) {
  std::minstd_rand random(20240601);
  for (const std::uint64_t workers : std::initializer_list<std::uint64_t>{1, 2, 4}) {
    for (int round = 0; round < 15; ++round) {
      SCOPED_TRACE(std::to_string(workers) + " workers, round " + std::to_string(round));
      Harness h;
      h.workers = workers;
      h.blocks = kUnbounded;
      h.in_commit = [](std::uint64_t) {
        random_delay();
        return Status();
      };
      const auto delay = std::chrono::microseconds(random() % 3000);
      std::jthread user([&h, delay] {
        std::this_thread::sleep_for(delay);
        h.cancel = 1;
      });
      EXPECT_EQ(h.run(), Outcome(fail(CoreError::cancelled())));
      h.expect_every_body_ended();
    }
  }
}

TEST(PipelineFaultTest, AWorkerCountWhoseTokensCannotBeCountedIsAFault) {
  Harness h;
  h.workers = std::numeric_limits<std::uint64_t>::max() / 2;
  EXPECT_THROW(
      {
        try {
          (void)h.run();
        } catch (const PipelineFault& fault) {
          EXPECT_STREQ(fault.what(), kFaultTokens);
          throw;
        }
      },
      PipelineFault);
  EXPECT_FALSE(h.reader_ended.load());
  EXPECT_EQ(h.setups.load(), 0U);
}

TEST(PipelineFaultTest, AWorkerSetupThatThrowsIsAWorkerFault) {
  Harness h;
  h.workers = 3;
  h.blocks = kUnbounded;
  h.setup = [](std::uint64_t number) -> Status {
    if (number == 1) throw std::runtime_error("brak pamieci");
    return {};
  };
  try {
    (void)h.run();
    ADD_FAILURE() << "no fault raised";
  } catch (const PipelineFault& fault) {
    EXPECT_STREQ(fault.what(), kFaultWorkerThread);
    EXPECT_EQ(fault.cause(), "brak pamieci");
  }
  h.expect_every_body_ended();
}

TEST(PipelineWorkerCountTest, ZeroMeansOnePerProcessorAndOtherRequestsStand) {
  EXPECT_GE(pipeline_worker_count(0), 1U);
  EXPECT_EQ(pipeline_worker_count(1), 1U);
  EXPECT_EQ(pipeline_worker_count(7), 7U);
  EXPECT_EQ(pipeline_worker_count(1000), 1000U);
}

}  // namespace
}  // namespace kovra

namespace kovra {
namespace {

// The budget bounds what waits in the queue, but never stops a first item, however heavy; a
// sender held back by the budget goes on once the receiver takes something.
TEST(BudgetQueueTest, HoldsItsBudgetButAlwaysOneItem) {
  BudgetQueue<int> queue(10);
  ASSERT_TRUE(queue.push(1, 25));  // heavier than the budget, into an empty queue
  std::atomic<bool> second_in{false};
  std::thread sender([&] {
    EXPECT_TRUE(queue.push(2, 5));
    second_in = true;
    EXPECT_TRUE(queue.push(3, 5));
    queue.close();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(second_in.load());
  EXPECT_EQ(queue.pop(), 1);
  EXPECT_EQ(queue.pop(), 2);
  EXPECT_EQ(queue.pop(), 3);
  EXPECT_EQ(queue.pop(), std::nullopt);  // closed and drained
  sender.join();
}

// Aborting wakes a sender waiting for room and a receiver waiting for items, for good.
TEST(BudgetQueueTest, AbortWakesBothSides) {
  BudgetQueue<int> full(1);
  ASSERT_TRUE(full.push(1, 1));
  std::thread sender([&] { EXPECT_FALSE(full.push(2, 1)); });
  BudgetQueue<int> empty(1);
  std::thread receiver([&] { EXPECT_EQ(empty.pop(), std::nullopt); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  full.abort();
  empty.abort();
  sender.join();
  receiver.join();
  EXPECT_EQ(full.pop(), std::nullopt);
}

// Counted items (weight 1) against a budget of two; the queue stays open until its last sender
// closes, and the receivers drain it before they learn that it is closed.
TEST(BudgetQueueTest, CountsItemsAndClosesWithItsLastSender) {
  BudgetQueue<int> queue(2, 2);
  queue.add_sender();
  ASSERT_TRUE(queue.push(1));
  ASSERT_TRUE(queue.push(2));
  std::atomic<bool> third_in{false};
  std::thread sender([&] {
    EXPECT_TRUE(queue.push(3));
    third_in = true;
    queue.close();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(third_in.load());
  queue.close();
  queue.close();
  std::thread receiver([&] {
    EXPECT_EQ(queue.pop(), 1);
    EXPECT_EQ(queue.pop(), 2);
    EXPECT_EQ(queue.pop(), 3);
    EXPECT_EQ(queue.pop(), std::nullopt);  // the third sender closed too
  });
  sender.join();
  receiver.join();

  BudgetQueue<int> unlimited(kUnlimitedBudget);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(unlimited.push(i, std::size_t{1} << 40));
  unlimited.close();
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(unlimited.pop(), i);
  EXPECT_EQ(unlimited.pop(), std::nullopt);
}

// ---- The first-failure record ----

// The text and cause of the PipelineFault that the record's raise_fault or rethrow_fault throws.
std::pair<std::string, std::string> fault_thrown(const FirstFailure& failure, void (FirstFailure::*raise)() const) {
  try {
    (failure.*raise)();
  } catch (const PipelineFault& fault) {
    return {fault.what(), fault.cause()};
  }
  return {"<nothing thrown>", ""};
}

// Threads record side by side: exactly one error and one fault are kept, each the first of its
// kind, and either kind stops the group.
TEST(FirstFailureTest, KeepsTheFirstErrorAndTheFirstFaultApart) {
  FirstFailure quiet;
  EXPECT_FALSE(quiet.stopped());
  EXPECT_FALSE(quiet.faulted());
  EXPECT_EQ(quiet.error(), std::nullopt);
  quiet.stop();
  EXPECT_TRUE(quiet.stopped());
  EXPECT_EQ(quiet.error(), std::nullopt);

  FirstFailure failure;
  failure.record_error(CoreError::corrupted("pierwszy"));
  EXPECT_TRUE(failure.stopped());
  EXPECT_FALSE(failure.faulted());
  {
    std::vector<ScopedThread> threads;
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&failure, i] {
        failure.record_error(CoreError::corrupted("watek " + std::to_string(i)));
        try {
          throw std::runtime_error(i == 0 ? "pierwszy wyjatek" : "pozniejszy");
        } catch (...) {
          if (i == 0) failure.record_fault(kFaultWorkerThread);
        }
      });
    }
  }
  try {
    throw std::logic_error("za pozno");
  } catch (...) {
    failure.record_fault(kFaultCommitStep);
  }
  EXPECT_EQ(failure.error(), CoreError::corrupted("pierwszy"));
  ASSERT_TRUE(failure.faulted());
  EXPECT_EQ(fault_thrown(failure, &FirstFailure::raise_fault),
            std::make_pair(std::string(kFaultWorkerThread), std::string("pierwszy wyjatek")));
  EXPECT_THROW(failure.rethrow_fault(), std::runtime_error);

  // A fault recorded outside any exception has no cause to throw again.
  FirstFailure start;
  start.record_fault(kFaultThreadStart);
  EXPECT_TRUE(start.stopped());
  EXPECT_EQ(fault_thrown(start, &FirstFailure::rethrow_fault),
            std::make_pair(std::string(kFaultThreadStart), std::string()));
}

// ---- The index loop ----

TEST(ForEachIndexTest, EveryIndexOnceOnAnyNumberOfThreads) {
  for (const std::size_t threads : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{16}}) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{1000}}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " indexes");
      std::vector<std::atomic<int>> calls(count);
      std::mutex mutex;
      std::set<std::thread::id> seen;
      for_each_index(count, threads, [&](std::size_t at) {
        ++calls[at];
        random_delay();
        const std::lock_guard lock(mutex);
        seen.insert(std::this_thread::get_id());
      });
      for (std::size_t at = 0; at < count; ++at) EXPECT_EQ(calls[at].load(), 1) << at;
      EXPECT_LE(seen.size(), std::max<std::size_t>(threads, 1));
    }
  }
}

// The first exception stops the handing out; it comes out of the call itself, once no body runs
// any more.
TEST(ForEachIndexTest, TheFirstExceptionEndsTheLoopAfterEveryThread) {
  for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(threads);
    std::atomic<int> running{0};
    std::atomic<std::size_t> started{0};
    try {
      for_each_index(100'000, threads, [&](std::size_t at) {
        ++running;
        ++started;
        random_delay();
        --running;
        if (at == 50) throw std::out_of_range("indeks 50");
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "indeks 50");
    }
    EXPECT_EQ(running.load(), 0);
    EXPECT_LT(started.load(), 100'000u);
  }
}

}  // namespace
}  // namespace kovra
