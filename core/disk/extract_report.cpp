/*
 * Builds the limits and the empty report that an extraction starts with.
 */
#include "core/disk/extract_report.hpp"

#include <utility>

namespace kovra {

ExtractLimits standard_extract_limits() {
  return {kStandardBombRatio, kStandardFloorBytes, kStandardMaxEntries, 0};
}

ExtractLimits unlimited_extract_limits(std::uint64_t max_bytes) {
  // No 64-bit ratio, total or count can exceed this value; max_bytes needs no such maximum, since
  // 0 already means no cap.
  constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
  return {kAll, kAll, kAll, max_bytes};
}

ExtractReport new_extract_report(std::optional<std::filesystem::path> destination) {
  ExtractReport report;
  report.destination = std::move(destination);
  return report;
}

}  // namespace kovra
