/*
 * Checks progress records from both ends: a job hands them in, through a callback or a direct call
 * on a slot, and a reader takes them out. A slot holds just the latest record and may be read
 * while another thread writes it; a recorder keeps the whole list. Each slot or recorder is
 * declared before its callback, so it outlives the callback.
 */
#include "core/base/progress.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace kovra {
namespace {

using P = ProgressPhase;

TEST(ProgressTest, PhaseCodesAndNames) {
  const std::pair<ProgressPhase, const char*> phases[] = {
      {P::Scanning, "scanning"},   {P::DerivingKey, "deriving_key"}, {P::Packing, "packing"},
      {P::Unpacking, "unpacking"}, {P::Verifying, "verifying"},      {P::Finishing, "finishing"},
      {P::Splitting, "splitting"}, {P::Hashing, "hashing"},          {P::Documents, "documents"},
  };
  // The expected code counts up from 0 in table order, so Scanning must be 0 and Documents 8;
  // reordering the enum fails here.
  std::uint8_t code = 0;
  for (const auto& [phase, name] : phases) {
    EXPECT_EQ(static_cast<std::uint8_t>(phase), code++);
    EXPECT_EQ(progress_phase_name(phase), name);
  }
}

TEST(ProgressTest, TaskSlotKeepsACopyOfTheLastReport) {
  TaskProgressSlot slot;
  // A slot without a report reads as an empty optional, not as a zeroed record.
  EXPECT_FALSE(read_task_progress(slot).has_value());
  const ProgressCallback report = task_progress_callback(slot);
  {
    Progress borrowed{"a/b.txt", 10, 100, 4, P::Packing};
    report(borrowed);
    // The job may reuse its record at once; the slot holds its own copy.
    borrowed.current = "zmienione";
    borrowed.done = 99;
  }
  EXPECT_EQ(read_task_progress(slot), (Progress{"a/b.txt", 10, 100, 4, P::Packing}));
  report_task_progress(slot, Progress{"", 100, 100, 4, P::Finishing});
  EXPECT_EQ(read_task_progress(slot), (Progress{"", 100, 100, 4, P::Finishing}));
}

TEST(ProgressTest, TaskSlotIsReadWhileAJobReports) {
  TaskProgressSlot slot;
  std::thread job([&slot] {
    for (std::uint64_t i = 1; i <= 10'000; ++i) {
      report_task_progress(slot, Progress{"plik", i, 10'000, 1, P::Unpacking});
    }
  });
  std::uint64_t seen = 0;
  // The reader may miss reports, yet the loop still ends: the last one, with done at 10,000, stays
  // in the slot after the job has finished.
  while (seen < 10'000) {
    if (const auto last = read_task_progress(slot)) {
      // Reports arrive in order, so the copy never goes back.
      ASSERT_GE(last->done, seen);
      ASSERT_EQ(last->current, "plik");
      seen = last->done;
    }
  }
  job.join();
}

TEST(ProgressTest, RecorderKeepsEveryReportInOrder) {
  ProgressRecorder recorder;
  const ProgressCallback report = recorder.callback();
  report(Progress{"", 0, 0, 2, P::Scanning});
  report(Progress{"", 0, 5, 2, P::DerivingKey});
  report(Progress{"", 5, 5, 2, P::Finishing});
  // This callback has no link to the recorder, so three reports remain.
  ignore_progress()(Progress{});
  EXPECT_EQ(recorder.phases(), (std::vector<ProgressPhase>{P::Scanning, P::DerivingKey, P::Finishing}));
  EXPECT_EQ(recorder.reports().back(), (Progress{"", 5, 5, 2, P::Finishing}));
}

}  // namespace
}  // namespace kovra
