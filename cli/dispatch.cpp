#include "cli/dispatch.hpp"

#include <array>
#include <utility>

#include "cli/info_policy.hpp"

namespace kovra {

namespace {

using Routine = CommandResult (*)(CliOptions&, CliOutput&);

CommandResult print_usage(CliOptions&, CliOutput& output) {
  output.out.write(usage_text());
  return 0;
}

constexpr std::array<std::pair<std::string_view, Routine>, 26> kCommands = {{
    {"", print_usage},
    {"-h", print_usage},
    {"/?", print_usage},  // how Windows programs are asked for help
    {"-?", print_usage},
    {"--help", print_usage},
    {"help", print_usage},
    {"a", pack_command},
    {"pack", pack_command},
    {"l", list_command},
    {"list", list_command},
    {"t", verify_command},
    {"verify", verify_command},
    {"x", unpack_command},
    {"unpack", unpack_command},
    {"send", send_command},
    {"hash", hash_command},
    {"probe", probe_command},
    {"check", check_command},
    {"repair", repair_command},
    {"keygen", keygen_command},
    {"policy", policy_command},
    {"update", update_command},
    {"formats", formats_command},
    {"identity", identity_command},
    {"pdf-lock", pdf_lock_command},
    {"passphrase", passphrase_command},
}};

}  // namespace

CommandResult run_command(CliOptions& options, CliOutput& output, std::span<const std::string> mitigation_labels) {
  // info is the one command that reports what start-up did to the process.
  if (options.command == "info") return info_command(options, output, mitigation_labels);
  for (const auto& [word, routine] : kCommands) {
    if (word == options.command) return routine(options, output);
  }
  return fail(CoreError::invalid_input("Nieznane polecenie: " + options.command + "\n\n" + std::string(usage_text())));
}

Status require_one_path(const CliOptions& options, std::string_view none, std::string_view many) {
  if (options.paths.empty()) return fail(CoreError::invalid_input(std::string(none)));
  if (options.paths.size() > 1) return fail(CoreError::invalid_input(std::string(many)));
  return {};
}

Status require_one_archive(const CliOptions& options) {
  return require_one_path(options, "Podaj archiwum.", "Podaj dokladnie jedno archiwum.");
}

void cap_thread_request(CliOptions& options, CliOutput& output) {
  const std::uint64_t cap = kMaxThreadsPerProcessor * logical_processor_count();
  if (options.threads <= cap) return;
  cli_warn(output, "--threads " + std::to_string(options.threads) + ": za duzo watkow dla tego komputera - uzyto " +
                       std::to_string(cap) + " (najwyzej " + std::to_string(kMaxThreadsPerProcessor) +
                       " na procesor logiczny).");
  options.threads = cap;
}

}  // namespace kovra
