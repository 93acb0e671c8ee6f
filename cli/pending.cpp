// The commands whose core work this build does not have yet. Each keeps the checks that stand in
// front of its work, so wiring a command in means replacing its one function here.
#include "cli/commands.hpp"

namespace kovra {

CommandResult repair_command(CliOptions&, CliOutput&) { return fail(command_not_available("repair")); }
CommandResult send_command(CliOptions&, CliOutput&) { return fail(command_not_available("send")); }

}  // namespace kovra
