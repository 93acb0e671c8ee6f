// Link-report rows for the PDF tests: an analysed file with its links, a failed one and one
// still waiting in the queue, as the session hands them to the report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/reports/link_session.hpp"

namespace kovra::testing {

inline LinkRecord analysed_row(std::string name, std::size_t links, std::optional<std::uint64_t> bytes = 1234) {
  Report report;
  for (std::size_t i = 0; i < links; ++i) {
    report.links.push_back({std::string("https://example.org/") + std::to_string(i), "Tekst"});
  }
  return {bytes, std::move(name), "2025-01-31 10:00", "2025-02-01 12:00:00 UTC+01:00", std::move(report)};
}

inline LinkRecord failed_row(std::string name, std::string error = "Plik uszkodzony.") {
  return {77, std::move(name), "2025-01-31 10:00", "2025-02-01 12:00:00 UTC+01:00", std::move(error)};
}

inline LinkRecord pending_row(std::string name) {
  return {std::nullopt, std::move(name), "-", std::string(kNotScannedText), std::string(kPendingError)};
}

}  // namespace kovra::testing
