// The result screen's text after the checksum, sum-file check, repair and PDF protection tasks:
// whether the outcome counts as a success, the title, the lines (each already translated) and
// the folder "Pokaż w folderze" opens.
//
//   const ToolSummary summary = check_summary(outcome);
//   show_result_screen(app, summary.ok, summary.title, summary.lines, summary.folder);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/jobs/repair.hpp"
#include "core/pdf/pdf_protect.hpp"
#include "core/services/checksum_list.hpp"
#include "core/services/checksums.hpp"

namespace kovra::gui {

struct ToolSummary {
  bool ok = true;
  std::string title;
  std::vector<std::string> lines;
  std::optional<std::string> folder;
};

// Per file its path and size, then "  SHA-256   digest" and the further digests lined up under
// it; a file that could not be read gets one "BŁĄD" line. Success when no file failed.
ToolSummary hash_summary(const std::vector<FileHash>& hashes);
// The counts (with the unusable lines, when there are any), then the files that differ, the
// missing ones, the unusable lines by number and the matching ones. Success only as
// CheckOutcome::passed says: an unusable line fails the check.
ToolSummary check_summary(const CheckOutcome& outcome);
// What was saved whole, in part, not at all and as nameless fragments; `folder` is where the
// repair wrote.
ToolSummary repair_summary(const RepairReport& report, std::optional<std::string> folder);
ToolSummary pdf_lock_summary(const PdfLockResult& result);
// The PDF screen's message line after a failed task: the refusal's own words for the checks of
// the file and the password, the error's display text for anything else.
std::string pdf_lock_failure_text(const CoreError& error);

// Decimal units for people sending a file: "1 KB" for 1 byte, "1000 KB" for 999,999, "1,5 MB".
std::string format_count_or_size(std::uint64_t bytes);

}  // namespace kovra::gui
