// The commands whose core work this build does not have yet. Each keeps the checks that stand in
// front of its work, so wiring a command in means replacing its one function here.
#include "cli/commands.hpp"

namespace kovra {

namespace {

CommandResult after(const Status& check, std::string_view command) {
  if (!check) return std::unexpected(check.error());
  return fail(command_not_available(command));
}

}  // namespace

CommandResult pdf_lock_command(CliOptions& options, CliOutput&) {
  return after(require_one_path(options, "Podaj plik PDF.", "Podaj dokladnie jeden plik PDF."), "pdf-lock");
}

}  // namespace kovra
