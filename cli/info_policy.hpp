// The two commands that describe this computer rather than an archive: info (the program, the
// processor and the hardening of the process) and policy (the workstation policy in force and
// what it leaves of the user's own update settings). Both only read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "cli/output.hpp"
#include "core/base/cpu.hpp"
#include "core/config/policy.hpp"
#include "core/config/settings.hpp"

namespace kovra {

// ---- info ----

struct ProgramFacts {
  std::string_view version;
  bool portable = false;
  CpuInfo cpu;
  std::uint64_t processors = 1;  // logical processors
  std::span<const std::string> hardening;  // the mitigations start-up switched on, in order
};

// The active processors of all processor groups, at least 1.
std::uint64_t logical_processor_count();

void print_program_facts(CliOutput& output, const ProgramFacts& facts);

// ---- policy ----

// "HKEY_LOCAL_MACHINE\SOFTWARE\Policies\Pelgrave\Kovra".
std::string policy_registry_path();

// What the policy leaves of the user's update settings.
struct UpdateRules {
  bool automatic = false;  // the check at start-up runs
  bool manual = false;     // the user may ask for a check
  bool direct_connection = false;
  std::uint32_t interval_hours = 0;  // between automatic checks; 0 = at every start

  bool operator==(const UpdateRules&) const = default;
};

UpdateRules update_rules(const PolicyState& state, const Settings& settings);

// The report as text lines or one result event. The exit code: 1 for an invalid policy, else 0.
int print_policy_report(CliOutput& output, const PolicyState& state, const Settings& settings,
                        const std::filesystem::path& settings_file);

}  // namespace kovra
