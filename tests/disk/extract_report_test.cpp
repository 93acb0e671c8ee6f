/*
 * Pins the default extraction limits and the blank state of a new report, so that a changed
 * constant or starting value shows up as a failing test.
 */
#include "core/disk/extract_report.hpp"

#include <gtest/gtest.h>

namespace kovra {
namespace {

TEST(ExtractLimitsTest, StandardAndUnlimitedValues) {
  const ExtractLimits standard = standard_extract_limits();
  EXPECT_EQ(standard.ratio, 1000u);
  EXPECT_EQ(standard.floor_bytes, 1'073'741'824u);
  EXPECT_EQ(standard.max_entries, 2'000'000u);
  EXPECT_EQ(standard.max_bytes, 0u);
  // Limits made without arguments must equal the standard ones, so a caller that passes {} is
  // still protected by them.
  EXPECT_EQ(ExtractLimits{}, standard);

  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  // The first three limits are switched off with the largest value, but max_bytes with 0, since 0
  // there means no cap on bytes.
  EXPECT_EQ(unlimited_extract_limits(), (ExtractLimits{kAll, kAll, kAll, 0}));
  EXPECT_EQ(unlimited_extract_limits(5).max_bytes, 5u);
}

TEST(ExtractReportTest, NewReportDefaults) {
  const std::filesystem::path target = std::filesystem::path("cel") / "folder";
  for (const auto& destination : {std::optional<std::filesystem::path>(target),
                                  std::optional<std::filesystem::path>()}) {
    const ExtractReport report = new_extract_report(destination);
    EXPECT_EQ(report.destination, destination);
    EXPECT_TRUE(report.mismatched.empty() && report.skipped.empty() && report.renamed.empty() &&
                report.suspicious.empty() && report.unsafe_paths.empty() &&
                report.links_skipped.empty() && report.warnings.empty());
    EXPECT_FALSE(report.signed_by.has_value());
    // One sum covers six counters: a single one starting above zero makes it differ from 0.
    EXPECT_EQ(report.files + report.dirs + report.bytes + report.verified + report.motw_applied +
                  report.motw_failed,
              0u);
    // Starts at one, not zero, unlike the counters above.
    EXPECT_EQ(report.threads, 1u);
    EXPECT_EQ(report.seconds, 0.0);
  }
}

}  // namespace
}  // namespace kovra
