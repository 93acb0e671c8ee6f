// The life of one kovra-cli process: harden it, install the cancel handler, parse the command
// line, take a --password-stdin line, start the JSON-mode cancel listener, run the command and
// turn its outcome into the exit code (printing an error as text or as one JSON event).
#pragma once

#include <vector>

#include "cli/args.hpp"
#include "cli/command_line.hpp"
#include "cli/output.hpp"

namespace kovra {

// Returns the exit code the process ends with.
int cli_main(std::vector<OsString> args);

// Start-up's reading of --password-stdin: the first line of standard input goes into the
// options' slot. The rest of standard input stays unread (the cancel listener takes it).
Status store_stdin_password(CliOptions& options);

}  // namespace kovra
