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
// "Nieznane polecenie: {word}" followed by an empty line and the usage text. Words are exact:
// no abbreviations, no case folding.
CommandResult run_command(CliOptions& options, CliOutput& output, std::span<const std::string> mitigation_labels);

}  // namespace kovra
