/*
 * Checks that TaskTeam calls the given function once for each index below the count, spreads
 * pieces over threads, and accepts a run started inside another run's piece. Results are read
 * right after run returns, with no other waiting, so run must not return early.
 */
#include "core/base/task_team.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace kovra {
namespace {

TEST(TaskTeamTest, EveryPieceRunsOnceAndRunWaitsForAll) {
  for (const std::size_t threads : {0UL, 1UL, 2UL, 5UL}) {
    TaskTeam team(threads);
    // Asking for 0 threads still gives a team of size 1.
    EXPECT_EQ(team.size(), std::max<std::size_t>(threads, 1));
    for (const std::size_t count : {0UL, 1UL, 3UL, 100UL}) {
      std::vector<std::atomic<int>> runs(count);
      team.run(count, [&](std::size_t i) { runs[i].fetch_add(1); });
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << threads << " threads, piece " << i;
    }
  }
}

TEST(TaskTeamTest, PiecesRunOnSeveralThreads) {
  TaskTeam team(4);
  std::mutex lock;
  std::set<std::thread::id> seen;
  std::atomic<int> started{0};
  // Each piece waits until all four have started, which only several threads can bring about.
  team.run(4, [&](std::size_t) {
    {
      const std::lock_guard guard(lock);
      seen.insert(std::this_thread::get_id());
    }
    // No piece can return before all four have started, so no thread can take two of them, and
    // four different ids must be stored.
    started.fetch_add(1);
    while (started.load() < 4) std::this_thread::yield();
  });
  EXPECT_EQ(seen.size(), 4U);
}

TEST(TaskTeamTest, NestedStepsShareTheTeam) {
  for (const std::size_t threads : {1UL, 2UL, 3UL}) {
    TaskTeam team(threads);
    std::atomic<int> leaves{0};
    // With a team of one, an inner run starts while the only thread is busy with the outer piece.
    // Waiting for a free thread would hang; the caller has to make progress itself.
    team.run(5, [&](std::size_t) {
      team.run(7, [&](std::size_t) { team.run(3, [&](std::size_t) { leaves.fetch_add(1); }); });
    });
    EXPECT_EQ(leaves.load(), 5 * 7 * 3) << threads << " threads";
  }
}

}  // namespace
}  // namespace kovra
