// The life of one kovra-cli process: harden it, install the cancel handler, parse the command
// line, take a --password-stdin line, start the JSON-mode cancel listener, run the command and
// turn its outcome into the exit code (printing an error as text or as one JSON event).
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "cli/args.hpp"
#include "cli/command_line.hpp"
#include "cli/output.hpp"

namespace kovra {

// Returns the exit code the process ends with.
int cli_main(std::vector<OsString> args);

// What a command that ran out of memory reports, as a Limit error.
inline constexpr std::string_view kOutOfMemoryText = "za malo pamieci, by dokonczyc polecenie";

// Runs the command body; an internal fault that escapes it (PipelineFault, or any other
// exception) is reported on one line and ends the run with kInternalFaultExitCode instead of
// reaching std::terminate. Memory that ran out (std::bad_alloc, also inside a worker thread) is
// reported as a Limit error with kOutOfMemoryText instead.
int run_reporting_faults(CliOutput& output, const std::function<int()>& body);

// Start-up's reading of --password-stdin: the first line of standard input goes into the
// options' slot. The rest of standard input stays unread (the cancel listener takes it).
Status store_stdin_password(CliOptions& options);

}  // namespace kovra
