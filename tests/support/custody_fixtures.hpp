// A custody report with every general field filled, for the tests of its renderings.
#pragma once

#include <string>

#include "core/reports/custody.hpp"

namespace kovra::testing {

inline CustodyReport sample_custody_report(CustodyReportKind kind) {
  CustodyReport report;
  report.kind = kind;
  report.date_time = "2025-01-31 14:05:09 UTC+01:00";
  report.computer = "STACJA-7";
  report.system_user = "anna";
  report.case_reference = "II K 12/25";
  report.archive_name = "dowody.kvip";
  report.archive_size = 4096;
  report.protection = "Hasło - AES-256-GCM";
  report.program = "Kovra 0.7.43";
  report.archive_sha256 = std::string(64, 'e');
  return report;
}

}  // namespace kovra::testing
