// The command routines of kovra-cli. Each takes the parsed options and the output, prints its
// own results and returns the exit code, or a CoreError that start-up prints; a command never
// prints its own error.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/args.hpp"
#include "cli/output.hpp"
#include "core/base/error.hpp"

namespace kovra {

using CommandResult = Result<int>;

CommandResult pack_command(CliOptions& options, CliOutput& output);
CommandResult unpack_command(CliOptions& options, CliOutput& output);
CommandResult verify_command(CliOptions& options, CliOutput& output);
CommandResult list_command(CliOptions& options, CliOutput& output);
CommandResult probe_command(CliOptions& options, CliOutput& output);
CommandResult formats_command(CliOptions& options, CliOutput& output);
CommandResult check_command(CliOptions& options, CliOutput& output);
CommandResult pdf_lock_command(CliOptions& options, CliOutput& output);
CommandResult passphrase_command(CliOptions& options, CliOutput& output);
CommandResult identity_command(CliOptions& options, CliOutput& output);
CommandResult keygen_command(CliOptions& options, CliOutput& output);
CommandResult repair_command(CliOptions& options, CliOutput& output);
CommandResult send_command(CliOptions& options, CliOutput& output);
CommandResult hash_command(CliOptions& options, CliOutput& output);
CommandResult info_command(CliOptions& options, CliOutput& output, std::span<const std::string> mitigation_labels);
CommandResult policy_command(CliOptions& options, CliOutput& output);
CommandResult update_command(CliOptions& options, CliOutput& output);

// The refusal of a wrong number of paths: `none` without a path, `many` with more than one.
Status require_one_path(const CliOptions& options, std::string_view none, std::string_view many);
// "Podaj archiwum." / "Podaj dokladnie jedno archiwum.", the check of every command that opens
// one archive.
Status require_one_archive(const CliOptions& options);

// Threads beyond this many per logical processor bring no speed, and a count far beyond it may
// be more than the system lets one process start.
inline constexpr std::uint64_t kMaxThreadsPerProcessor = 4;

// Lowers --threads to kMaxThreadsPerProcessor per logical processor, with a warning (cli_warn)
// "--threads N: za duzo watkow dla tego komputera - uzyto M (najwyzej 4 na procesor logiczny)."
void cap_thread_request(CliOptions& options, CliOutput& output);

}  // namespace kovra
