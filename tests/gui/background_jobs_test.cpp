#include "gui/flows/background_jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace kovra::gui {
namespace {

using namespace std::chrono_literals;

// Jobs run beside each other until the stop: the ones that sleep on the signal wake at once,
// the one that polls it stops at its next step, and stop_and_wait returns only after all.
TEST(BackgroundJobs, StopWakesEveryJobAndWaitsForIt) {
  BackgroundJobs jobs;
  std::promise<void> quick_ran;
  ASSERT_TRUE(jobs.start([&quick_ran](const StopSignal&) { quick_ran.set_value(); }));
  quick_ran.get_future().wait();  // a job that has returned does not hold the others up

  std::atomic<int> woken = 0;
  std::atomic<int> steps = 0;
  std::promise<void> polling;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(jobs.start([&woken](const StopSignal& stop) {
      if (stop.wait_for(60s)) ++woken;
    }));
  }
  ASSERT_TRUE(jobs.start([&](const StopSignal& stop) {
    polling.set_value();
    while (!stop.raised()) std::this_thread::sleep_for(1ms);
    ++steps;
  }));
  polling.get_future().wait();
  jobs.stop_and_wait();
  EXPECT_EQ(woken.load(), 2);
  EXPECT_EQ(steps.load(), 1);

  // After the stop nothing starts; a later stop finds nothing to wait for.
  EXPECT_FALSE(jobs.start([&steps](const StopSignal&) { ++steps; }));
  jobs.stop_and_wait();
  EXPECT_EQ(steps.load(), 1);
}

TEST(StopSignal, WaitEndsByTimeOrByTheSignal) {
  StopSignal stop;
  EXPECT_FALSE(stop.raised());
  EXPECT_FALSE(stop.wait_for(1ms));
  stop.raise();
  EXPECT_TRUE(stop.raised());
  EXPECT_TRUE(stop.wait_for(60s));  // already raised: no wait
}

}  // namespace
}  // namespace kovra::gui
