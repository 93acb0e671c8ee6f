// The commands whose core work this build does not have yet. Each keeps the checks that stand in
// front of its work, so wiring a command in means replacing its one function here.
#include <array>

#include "cli/commands.hpp"

namespace kovra {

namespace {

CommandResult after(const Status& check, std::string_view command) {
  if (!check) return std::unexpected(check.error());
  return fail(command_not_available(command));
}

}  // namespace

CommandResult check_command(CliOptions& options, CliOutput&) {
  // The checksum file is asked for with the archive texts, as every one-file command does.
  return after(require_one_archive(options), "check");
}

CommandResult pdf_lock_command(CliOptions& options, CliOutput&) {
  return after(require_one_path(options, "Podaj plik PDF.", "Podaj dokladnie jeden plik PDF."), "pdf-lock");
}

CommandResult identity_command(CliOptions& options, CliOutput&) {
  if (options.paths.size() < 2) return fail(CoreError::invalid_input("Podaj plik tozsamosci."));
  constexpr std::array<std::string_view, 4> kSubcommands = {"new", "passwd", "export", "show"};
  const std::filesystem::path& word = options.paths.front();
  for (const std::string_view subcommand : kSubcommands) {
    if (word == std::filesystem::path(subcommand)) return fail(command_not_available("identity"));
  }
  return fail(CoreError::invalid_input("Uzycie: identity new|passwd|export|show <plik>"));
}

CommandResult passphrase_command(CliOptions&, CliOutput&) { return fail(command_not_available("passphrase")); }
CommandResult keygen_command(CliOptions&, CliOutput&) { return fail(command_not_available("keygen")); }
CommandResult repair_command(CliOptions&, CliOutput&) { return fail(command_not_available("repair")); }
CommandResult send_command(CliOptions&, CliOutput&) { return fail(command_not_available("send")); }
CommandResult hash_command(CliOptions&, CliOutput&) { return fail(command_not_available("hash")); }
CommandResult update_command(CliOptions&, CliOutput&) { return fail(command_not_available("update")); }

}  // namespace kovra
