#include "core/base/shared_progress.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kovra {
namespace {

using P = ProgressPhase;

// Workers add at once; the callback is never entered twice at a time, the sums it sees never go
// back, and counting past the total stops at it.
TEST(SharedProgressTest, ReportsOneSumAtATime) {
  std::atomic<int> inside{0};
  std::vector<Progress> seen;
  const ProgressCallback collect = [&](const Progress& report) {
    EXPECT_EQ(inside.fetch_add(1), 0);
    seen.push_back(report);
    inside.fetch_sub(1);
  };
  constexpr std::uint64_t kTotal = 4 * 1000 * 3 - 100;  // less than the workers add
  SharedProgress meter(collect, kTotal, 4, P::Packing);
  meter.work_on("nagranie.bin");
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&meter] {
      for (int i = 0; i < 1000; ++i) meter.add(3);
    });
  }
  for (auto& worker : workers) worker.join();
  ASSERT_EQ(seen.size(), 4000u);
  for (std::size_t i = 1; i < seen.size(); ++i) ASSERT_GE(seen[i].done, seen[i - 1].done);
  EXPECT_EQ(seen.front(), (Progress{"nagranie.bin", 3, kTotal, 4, P::Packing}));
  EXPECT_EQ(seen.back().done, kTotal);
  EXPECT_EQ(meter.done(), kTotal);
}

}  // namespace
}  // namespace kovra
