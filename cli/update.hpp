// update check|apply (the update client) and update keygen|sign (the publisher's commands).
#pragma once

#include <filesystem>

#include "cli/args.hpp"
#include "cli/commands.hpp"
#include "cli/output.hpp"
#include "core/config/policy.hpp"

namespace kovra {

// What apply takes from the machine: where this copy lives and whether it is portable, and
// where downloads go. Tests point them at folders of their own; the program uses the defaults.
struct UpdateCommandSettings {
  std::filesystem::path program_dir;
  bool portable = false;
  std::filesystem::path download_folder;
};

UpdateCommandSettings default_update_settings();

// The workstation policy's word on update checks: InvalidInput "Zasady stanowiska: sprawdzanie
// aktualizacji jest wylaczone (updates = off)." when a loaded policy turns them off.
Status updates_allowed(const PolicyState& state);

CommandResult run_update_command(CliOptions& options, CliOutput& output, const UpdateCommandSettings& settings);

// Start-up's step: the update client connects without a proxy when the workstation policy says
// so (a missing or invalid policy means the system's automatic proxy).
void settle_update_proxy();

}  // namespace kovra
