// The result screen's text after an extraction or a verification: the title, whether it counts
// as a success, and the lines (the target, the counts, the time, the sender's signature, the
// integrity verdict and every list the user must look at), each already translated.
//
//   const ExtractSummary summary = extract_summary(report, SummaryMode::Extraction, "akta.kvip");
//   show_result_screen(app, summary.ok, summary.text.title, summary.text.lines, target);
#pragma once

#include <cstdint>
#include <string_view>

#include "core/disk/extract_report.hpp"
#include "gui/flows/pack_summary.hpp"

namespace kovra::gui {

enum class SummaryMode : std::uint8_t { Extraction, Verification };

struct ExtractSummary {
  bool ok = true;  // no mismatched checksum and no blocked path
  ResultSummary text;
};
// The archive name is the one the user chose, as shown (display_path).
ExtractSummary extract_summary(const ExtractReport& report, SummaryMode mode, std::string_view archive_name);

}  // namespace kovra::gui
