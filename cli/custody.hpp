// The chain-of-custody report of verify and unpack (--custody-report), and the lines that tell
// where a report went; pack prints its own report's paths with cli_print_custody_paths. The
// report never changes a command's exit code: a report that cannot be written is a warning.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cli/args.hpp"
#include "cli/extract.hpp"
#include "cli/output.hpp"
#include "core/disk/extract_report.hpp"
#include "core/jobs/listing.hpp"
#include "core/reports/custody.hpp"

namespace kovra {

// No report asked for (or not an own archive), the two files written, or the failure.
using CustodyOutcome = std::variant<std::monostate, CustodyReportFiles, CoreError>;

// "name (fingerprint)" of the --identity file's public key; none without one or when it does not load.
std::optional<std::string> custody_identity_text(const CliOptions& options);

// Hashes the archive, builds the check report and writes it beside the archive as
// "<stem>.raport-sprawdzenia.html" and ".pdf". `date_time` is taken when the finishing step starts.
CustodyOutcome cli_custody_step(const CliOptions& options, CliOutput& output, const ArchiveContents& contents,
                                const ExtractReport& report, const std::string& date_time);

// A failure is a warning: "UWAGA: " and the message in text mode; in JSON mode a warning event,
// and the message is kept for the result event's "warnings" too.
void cli_print_custody_outcome(CliOutput& output, const CustodyOutcome& outcome);
// JSON: a "custody_report" event with "html" and "pdf"; text: the label line and the PDF path
// under the HTML path.
void cli_print_custody_paths(CliOutput& output, std::string_view html, std::string_view pdf);

// The end of unpack and verify: the custody step, then the report and the outcome (the outcome
// first in JSON mode). Returns the report's exit code.
int cli_finish_extraction(const CliOptions& options, CliOutput& output, std::string_view command,
                          const CliArchive& archive, const ExtractReport& report);

}  // namespace kovra
