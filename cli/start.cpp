#include "cli/start.hpp"

#include "cli/console.hpp"
#include "cli/dispatch.hpp"
#include "cli/exit_codes.hpp"
#include "cli/hints.hpp"
#include "cli/secrets.hpp"
#include "cli/update.hpp"
#include "cli/args.hpp"
#include "core/base/pipeline.hpp"
#include "core/system/environment.hpp"
#include "core/system/memory.hpp"
#include "core/system/process_mitigations.hpp"

namespace kovra {

Status store_stdin_password(CliOptions& options) {
  // A password promised on standard input that cannot be read there is a read error.
  if (auto present = standard_input_present(); !present) return present;
  auto password = read_stdin_secret(StdinEcho::Hide);
  if (!password) return std::unexpected(password.error());
  const std::lock_guard guard(options.stdin_password->lock);
  options.stdin_password->value = std::move(*password);
  return {};
}

namespace {

constexpr ProcessMitigation kCliMitigations[] = {
    ProcessMitigation::LocalSystemImagesOnly, ProcessMitigation::StrictHandleChecks, ProcessMitigation::NoDynamicCode,
    ProcessMitigation::NoExtensionPoints,     ProcessMitigation::MicrosoftSignedOnly,
};

std::vector<std::string> switch_on_mitigations() {
  std::vector<std::string> labels;
  for (const ProcessMitigation applied : apply_process_mitigations(kCliMitigations)) {
    labels.emplace_back(mitigation_label(applied));
  }
  return labels;
}

// Takes the options by value: they, and any secret left in them, are wiped when it returns.
CommandResult run_parsed(CliOptions options, CliOutput& output, std::span<const std::string> mitigation_labels) {
  if (options.password_stdin) {
    if (auto stored = store_stdin_password(options); !stored) return std::unexpected(stored.error());
  }
  if (options.json) start_cancel_listener(cancel_requested());
  return run_command(options, output, mitigation_labels);
}

}  // namespace

int run_reporting_faults(CliOutput& output, const std::function<int()>& body) {
  // Memory that runs out is a limit of this machine and this input, not a fault of the program.
  const auto out_of_memory = [&output] {
    const CoreError error = CoreError::limit(std::string(kOutOfMemoryText));
    report_error(output, error);
    return exit_code_for(error.kind());
  };
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  } catch (const PipelineFault& fault) {
    if (fault.cause() == std::bad_alloc().what()) return out_of_memory();
    return report_internal_fault(output, fault.what(), fault.cause());
  } catch (const std::exception& error) {
    return report_internal_fault(output, "nieoczekiwany wyjatek", error.what());
  }
}

int cli_main(std::vector<OsString> args) {
  prepare_standard_streams();
  keep_freed_memory_for_reuse();
  const std::vector<std::string> mitigation_labels = switch_on_mitigations();
  install_cancel_handler(cancel_requested());
  settle_update_proxy();

  CliOutput output;
  auto options = parse_args(args);
  if (!options) {
    // The command line did not parse, so whether it asked for JSON is unknown: plain text.
    report_error(output, options.error());
    return exit_code_for(options.error().kind());
  }
  output.json = options->json;
  hide_environment_from_children(secret_environment_names(*options));
  const std::string command = options->command;
  return run_reporting_faults(output, [&] {
    const CommandResult result = run_parsed(std::move(*options), output, mitigation_labels);
    if (!result) {
      report_error(output, result.error(), error_hint(result.error(), command));
      return exit_code_for(result.error().kind());
    }
    return *result;
  });
}

}  // namespace kovra
