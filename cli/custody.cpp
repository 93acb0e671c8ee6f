/*
 * Produces the custody report that follows a verify or unpack and tells the user where it went or
 * why it is missing. cli_finish_extraction drives it: cli_custody_step yields a CustodyOutcome,
 * which is printed before or after the extraction report depending on the output mode. Errors
 * travel as a value inside that outcome, so they never reach the exit code.
 */
#include "cli/custody.hpp"

#include "cli/commands.hpp"
#include "cli/console.hpp"
#include "cli/extract.hpp"
#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/crypto/identity.hpp"
#include "core/crypto/pubkey.hpp"
#include "core/reports/custody_pdf.hpp"
#include "core/reports/custody_steps.hpp"

namespace kovra {

namespace {

// The width of "Raport lancucha dowodowego: ", under which the PDF path stands.
constexpr std::string_view kCustodyLabel = "Raport lancucha dowodowego: ";

Result<CustodyReportFiles> write_check_report(const CliOptions& options, CliOutput& output,
                                              const OpenedArchive& archive, const ExtractReport& report,
                                              const std::string& date_time) {
  // The case id is trimmed, so surrounding white space from the command line does not get into the
  // report.
  const CheckFacts facts{date_time, std::string(trim_white_space(options.case_id)), custody_identity_text(options)};
  CliProgressState progress(output);
  // Must pass before options.paths.front() is used below, which needs a path to be there.
  if (auto one = require_one_archive(options); !one) return fail(one.error());
  const auto custody = check_custody_report(archive, &report, facts, progress.callback(), cancel_requested());
  if (!custody) return fail(custody.error());
  return write_custody_report(custody_report_path(options.paths.front(), CustodyReportKind::check), *custody);
}

}  // namespace

std::optional<std::string> custody_identity_text(const CliOptions& options) {
  if (!options.identity) return std::nullopt;
  // A key file that fails to load gives the same result as no identity, so the report is still
  // made, just without this text.
  const auto key = load_public_key_file(*options.identity);
  if (!key) return std::nullopt;
  return key->name + " (" + fingerprint_text(*key) + ")";
}

CustodyOutcome cli_custody_step(const CliOptions& options, CliOutput& output, const ArchiveContents& contents,
                                const ExtractReport& report, const std::string& date_time) {
  // Only an OwnListing carries the opened archive that the report is built from; with other
  // contents the step does nothing, as if no report had been asked for.
  const auto* own = std::get_if<OwnListing>(&contents);
  if (!options.custody_report || own == nullptr) return std::monostate{};
  auto files = write_check_report(options, output, *own->archive, report, date_time);
  if (!files) return files.error();
  return *files;
}

// An outcome of std::monostate matches neither branch and prints nothing.
void cli_print_custody_outcome(CliOutput& output, const CustodyOutcome& outcome) {
  if (const auto* files = std::get_if<CustodyReportFiles>(&outcome)) {
    cli_print_custody_paths(output, path_to_utf8(files->html), path_to_utf8(files->pdf));
  } else if (const auto* error = std::get_if<CoreError>(&outcome)) {
    const std::string message = custody_failure_text(*error);
    if (output.json) {
      emit_json_line(output, CliEvent{{"event", "warning"}, {"message", message}});
      // A program that reads only the result must not take a missing report for a written one.
      output.warnings.push_back(message);
    } else {
      output.out.write("UWAGA: " + terminal_text(message) + "\n");
    }
  }
}

void cli_print_custody_paths(CliOutput& output, std::string_view html, std::string_view pdf) {
  if (output.json) {
    emit_json_line(output, CliEvent{{"event", "custody_report"}, {"html", html}, {"pdf", pdf}});
    return;
  }
  // The PDF path is indented by the label's 28 characters, so both paths start in the same column.
  output.out.write(std::string(kCustodyLabel) + std::string(html) + "\n" + std::string(kCustodyLabel.size(), ' ') +
                   std::string(pdf) + "\n");
}

int cli_finish_extraction(const CliOptions& options, CliOutput& output, std::string_view command,
                          const CliArchive& archive, const ExtractReport& report) {
  const CustodyOutcome custody = cli_custody_step(options, output, archive.contents, report, now_local_text());
  // The order matters in JSON mode: a custody failure adds its message to output.warnings, and the
  // result event printed next has to pick it up. In text mode the report's paths or the warning
  // come last, after the extraction summary.
  if (output.json) cli_print_custody_outcome(output, custody);
  const int exit_code = cli_print_extract_report(output, command, report, archive.protection);
  if (!output.json) cli_print_custody_outcome(output, custody);
  return exit_code;
}

}  // namespace kovra
