// The one place where the parsed command line becomes work: the command word picks the
// routine. The dispatcher itself prints only the usage text.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cli/args.hpp"
#include "cli/commands.hpp"
#include "cli/output.hpp"

namespace kovra {

// The usage text, ASCII only, every line ended by a line feed.
std::string_view usage_text();

// Runs the command named by options.command; an unknown word is InvalidInput
// "Nieznane polecenie: {word}", with " - czy chodzilo o: {command}?" when a command word lies
// close to it. Words are exact: no abbreviations, no case folding. The one path of a command that
// opens an archive is taken as the archive's first part when only NAME.001 is there.
CommandResult run_command(CliOptions& options, CliOutput& output, std::span<const std::string> mitigation_labels);

}  // namespace kovra
