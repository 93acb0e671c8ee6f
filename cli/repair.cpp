// kovra-cli repair: salvages what can still be read from a damaged archive into a folder and
// prints what came back, what came back in part and what is lost.
#include "cli/commands.hpp"
#include "cli/console.hpp"
#include "cli/secrets.hpp"
#include "core/base/text.hpp"
#include "core/formats/probe.hpp"
#include "core/jobs/repair.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

// Exit code of a repair that could not bring everything back whole.
constexpr int kIncompleteRepairExit = 4;

// Only the probe's word on a password counts; an archive too damaged to probe is repaired
// without one.
bool needs_password(const std::filesystem::path& archive) {
  const auto protection = probe_archive_protection(archive);
  return protection && probe_needs_password(*protection);
}

Result<OpenSecrets> repair_secrets(const CliOptions& options) {
  OpenSecrets secrets{key_factors_from_options(options), std::nullopt};
  if (!needs_password(options.paths.front())) return secrets;
  auto password = password_from_sources(options, false, console_prompt(options));
  if (!password) return fail(password.error());
  secrets.password = std::move(*password);
  return secrets;
}

CliEvent repair_result_event(const RepairReport& report) {
  CliEvent fragments = CliEvent::array();
  for (const auto& path : report.fragments) fragments.push_back(path_to_utf8(path));
  return CliEvent{{"command", "repair"},
                  {"event", "result"},
                  {"ok", repair_is_complete(report)},
                  {"report",
                   {{"format", report.format},
                    {"recovered", report.recovered},
                    {"damaged", report.damaged},
                    {"lost", report.lost},
                    {"fragments", fragments},
                    {"bytes", report.bytes},
                    {"notes", report.notes}}}};
}

std::string lines(std::string_view prefix, std::span<const std::string> items) {
  std::string text;
  for (const std::string& item : items) text += std::string(prefix) + terminal_text(item) + "\n";
  return text;
}

std::string repair_result_text(const RepairReport& report) {
  std::string text = "Odzyskano w calosci: " + std::to_string(report.recovered.size()) + " plikow (" +
                     format_size(report.bytes) + ")\n";
  text += lines("Odzyskano czesciowo: ", report.damaged);
  text += lines("Nie odzyskano: ", report.lost);
  for (const auto& path : report.fragments) text += "Fragment danych: " + terminal_text(path_to_utf8(path)) + "\n";
  text += lines("", report.notes);
  return text;
}

}  // namespace

CommandResult repair_command(CliOptions& options, CliOutput& output) {
  if (auto one = require_one_archive(options); !one) return fail(one.error());
  if (!options.dest) return fail(CoreError::invalid_input("Podaj folder na odzyskane dane: -d <folder>."));
  auto secrets = repair_secrets(options);
  if (!secrets) return fail(secrets.error());
  CliProgressState progress(output);
  const auto report =
      repair_archive(options.paths.front(), *secrets, *options.dest, progress.callback(), cancel_requested());
  if (!report) return fail(report.error());
  if (output.json) {
    emit_json_line(output, repair_result_event(*report));
  } else {
    output.err.write("\n");
    output.out.write(repair_result_text(*report));
  }
  return repair_is_complete(*report) ? 0 : kIncompleteRepairExit;
}

}  // namespace kovra
