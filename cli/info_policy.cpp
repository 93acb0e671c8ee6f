/*
 * Reports on the program and on the workstation policy, each as text or as one JSON event.
 * info_command gathers the processor and process facts and hands them to print_program_facts. For
 * the policy, update_rules first merges the policy state with the user's settings, and either form
 * of the report is built from that one result, so both show the same rules. An invalid policy is
 * kept apart from an absent one: it turns automatic update checks off and gives a failing exit
 * code.
 */
#include "cli/info_policy.hpp"

#include <algorithm>

#include "cli/commands.hpp"
#include "core/base/pipeline.hpp"
#include "core/base/product.hpp"
#include "core/base/text.hpp"
#include "core/base/white_space.hpp"

namespace kovra {

namespace {

std::string_view yes_no(bool value) { return value ? "tak" : "nie"; }

// ---- info ----

std::string program_facts_text(const ProgramFacts& facts) {
  const CpuInfo& cpu = facts.cpu;
  std::string text = "Kovra " + std::string(facts.version) + (facts.portable ? " (Portable)" : "") + "\n";
  // Processor brand strings are often padded with spaces, so the text trims them; the JSON event
  // carries the brand as it was read.
  text += "Procesor: " + std::string(trim_white_space(cpu.brand)) + " (" + cpu.vendor + ")\n";
  text += "Watki logiczne: " + std::to_string(facts.processors) + "\n";
  text += "AES-NI: " + std::string(yes_no(cpu.aesni)) + "  PCLMULQDQ: " + std::string(yes_no(cpu.pclmulqdq)) +
          "  VAES: " + std::string(yes_no(cpu.vaes)) + "  SHA-NI: " + std::string(yes_no(cpu.sha_ni)) +
          "  AVX2: " + std::string(yes_no(cpu.avx2)) + "  RDRAND: " + std::string(yes_no(cpu.rdrand)) + "\n";
  text += "Zabezpieczenia procesu:\n";
  for (const std::string& label : facts.hardening) text += "   - " + label + "\n";
  return text;
}

// Carries nine processor flags where the text shows six: sse42, avx512f and rdseed appear only
// here.
CliEvent program_facts_event(const ProgramFacts& facts) {
  const CpuInfo& cpu = facts.cpu;
  return CliEvent{
      {"event", "result"},
      {"ok", true},
      {"command", "info"},
      {"version", facts.version},
      {"processors", facts.processors},
      {"cpu",
       {
           {"vendor", cpu.vendor},
           {"brand", cpu.brand},
           {"sse42", cpu.sse42},
           {"aesni", cpu.aesni},
           {"pclmulqdq", cpu.pclmulqdq},
           {"avx2", cpu.avx2},
           {"avx512f", cpu.avx512f},
           {"vaes", cpu.vaes},
           {"sha_ni", cpu.sha_ni},
           {"rdrand", cpu.rdrand},
           {"rdseed", cpu.rdseed},
       }},
      {"hardening", facts.hardening},
      {"portable", facts.portable},
  };
}

// ---- policy ----

std::string_view state_name(PolicyStatus status) {
  // These words are the `state` values of the JSON event, so changing one breaks scripts that
  // compare them. The text report has its own Polish sentences in state_lines.
  switch (status) {
    case PolicyStatus::Absent:
      return "none";
    case PolicyStatus::Loaded:
      return "active";
    case PolicyStatus::Invalid:
      return "invalid";
  }
  // Reached only by a value that is none of the enumerators, which then counts as invalid. Without
  // a `default`, compilers can warn when a new status is not handled above.
  return "invalid";
}

std::string_view updates_text(UpdatesMode mode) {
  switch (mode) {
    case UpdatesMode::Auto:
      return "auto";
    case UpdatesMode::Manual:
      return "manual - tylko na zadanie";
    case UpdatesMode::Off:
      return "off - wylaczone";
  }
  return "auto";
}

std::string_view proxy_text(ProxyMode mode) { return mode == ProxyMode::Direct ? "direct - bez proxy" : "auto"; }

std::string allowed_formats_text(const std::vector<ArchiveFormat>& formats) {
  // An empty list means no restriction, not that every format is forbidden.
  if (formats.empty()) return "wszystkie";
  std::string text;
  for (const ArchiveFormat format : formats) {
    if (!text.empty()) text += ", ";
    text += archive_format_extension(format);
  }
  return text;
}

// The registry value names are what an administrator sets, so each line shows its own.
std::string policy_lines(const Policy& policy) {
  std::string text;
  text += "   aktualizacje (Updates): " + std::string(updates_text(policy.updates)) + "\n";
  text += "   najmniejszy odstep sprawdzen (UpdateIntervalHoursMin): " +
          std::to_string(policy.update_interval_hours_min) + " h\n";
  text += "   polaczenie (Proxy): " + std::string(proxy_text(policy.proxy)) + "\n";
  text += "   wymagane haslo (RequirePassword): " + std::string(yes_no(policy.require_password)) + "\n";
  text += "   najkrotsze haslo (MinPasswordLength): " + std::to_string(policy.min_password_length) + "\n";
  text += "   dozwolone formaty (AllowedFormats): " + allowed_formats_text(policy.allowed_formats) + "\n";
  text += "   zakaz usuwania zrodel (ForbidDeleteSources): " + std::string(yes_no(policy.forbid_delete_sources)) + "\n";
  return text;
}

// Policy values are printed only when the policy is loaded. For an invalid one the reason from
// `detail` stands in their place, so no reader takes a half-read value for a rule in force.
std::string state_lines(const PolicyState& state) {
  switch (state.status) {
    case PolicyStatus::Absent:
      return "Stan: brak klucza - obowiazuja tylko ustawienia uzytkownika.\n";
    case PolicyStatus::Loaded:
      return "Stan: zasady obowiazuja.\n" + policy_lines(state.policy);
    case PolicyStatus::Invalid:
      return "Stan: zasady BLEDNE (" + state.detail +
             ").\n      Pakowanie i automatyczne aktualizacje sa zablokowane do czasu poprawienia klucza.\n";
  }
  return {};
}

// Zero is a real setting, a check at each start, and printing it as "0 h" would hide that.
std::string interval_text(std::uint32_t hours) {
  return hours == 0 ? "przy kazdym uruchomieniu" : std::to_string(hours) + " h";
}

// The last line shows the merged rules, not the raw settings: a user interval of 4 h under a
// policy minimum of 24 h is printed as 24 h.
std::string policy_report_text(const PolicyState& state, const UpdateRules& rules,
                               const std::filesystem::path& settings_file) {
  return "Zasady stanowiska (rejestr): " + policy_registry_path() + "\n" + state_lines(state) +
         "Ustawienia uzytkownika: " + path_to_utf8(settings_file) + "\n" +
         "Sprawdzanie aktualizacji przy starcie: " + std::string(yes_no(rules.automatic)) +
         ", odstep: " + interval_text(rules.interval_hours) + "\n";
}

// Formats go out by name here, while the text lists their extensions. An empty array has the same
// meaning as "wszystkie" in the text, so a reader of the JSON must not take it for a ban on all
// formats.
CliEvent policy_json(const Policy& policy) {
  CliEvent formats = CliEvent::array();
  for (const ArchiveFormat format : policy.allowed_formats) formats.push_back(archive_format_name(format));
  return CliEvent{
      {"updates", updates_mode_name(policy.updates)},
      {"update_interval_hours_min", policy.update_interval_hours_min},
      {"proxy", proxy_mode_name(policy.proxy)},
      {"require_password", policy.require_password},
      {"min_password_length", policy.min_password_length},
      {"allowed_formats", std::move(formats)},
      {"forbid_delete_sources", policy.forbid_delete_sources},
  };
}

CliEvent policy_report_event(const PolicyState& state, const UpdateRules& rules,
                             const std::filesystem::path& settings_file) {
  // `policy` is null unless the policy is loaded, and `detail` is empty unless it is invalid. The
  // keys themselves are present in each state, so a script can read them without testing for them
  // first.
  const bool loaded = state.status == PolicyStatus::Loaded;
  return CliEvent{
      {"event", "result"},
      {"ok", state.status != PolicyStatus::Invalid},
      {"command", "policy"},
      {"path", policy_registry_path()},
      {"state", state_name(state.status)},
      {"detail", state.status == PolicyStatus::Invalid ? state.detail : std::string()},
      {"policy", loaded ? policy_json(state.policy) : CliEvent(nullptr)},
      {"settings_path", path_to_utf8(settings_file)},
      {"automatic_updates", rules.automatic},
      {"manual_updates", rules.manual},
      {"update_interval_hours", rules.interval_hours},
      {"direct_connection", rules.direct_connection},
  };
}

}  // namespace

// The number is whatever the pipeline answers for a request of 0 workers, so a change to that
// function also changes what info reports.
std::uint64_t logical_processor_count() { return pipeline_worker_count(0); }

void print_program_facts(CliOutput& output, const ProgramFacts& facts) {
  if (output.json) {
    emit_json_line(output, program_facts_event(facts));
  } else {
    output.out.write(program_facts_text(facts));
  }
}

// The mitigation labels come from the caller and are printed as given; this command does not query
// the process for them.
CommandResult info_command(CliOptions&, CliOutput& output, std::span<const std::string> mitigation_labels) {
  print_program_facts(output, {
                                  .version = kProgramVersion,
                                  .portable = is_portable(),
                                  .cpu = cpu_info(),
                                  .processors = logical_processor_count(),
                                  .hardening = mitigation_labels,
                              });
  return 0;
}

std::string policy_registry_path() { return "HKEY_LOCAL_MACHINE\\" + std::string(kPolicyKeyPath); }

// Merges policy and settings into the rules that apply. With no policy the user's settings decide.
// A loaded one allows automatic checks only in Auto mode and forbids manual ones only in Off mode,
// so Manual leaves just the manual check. An invalid policy stops automatic checks but leaves
// manual ones possible, and neither its proxy nor its interval is used.
UpdateRules update_rules(const PolicyState& state, const Settings& settings) {
  const bool loaded = state.status == PolicyStatus::Loaded;
  // The user's interval is capped where the policy's minimum is: at 366 days.
  std::uint32_t interval = std::min(settings.update_interval_hours, kPolicyMaxUpdateIntervalHours);
  // The policy can only lengthen the interval: with a minimum of 24 h, a user's 4 h becomes 24 h
  // and 48 h stays. A user's 0 survives only when no loaded policy sets a minimum above it.
  if (loaded) interval = std::max(interval, state.policy.update_interval_hours_min);
  // Absent and Invalid are told apart here on purpose: testing just for "not loaded" would let a
  // broken policy enable automatic checks.
  const bool policy_allows_automatic = state.status == PolicyStatus::Absent ||
                                       (loaded && state.policy.updates == UpdatesMode::Auto);
  return {
      .automatic = settings.check_updates && policy_allows_automatic,
      .manual = !(loaded && state.policy.updates == UpdatesMode::Off),
      .direct_connection = loaded && state.policy.proxy == ProxyMode::Direct,
      .interval_hours = interval,
  };
}

// The rules are worked out once, before the output form is chosen. An invalid policy is still
// reported in full; exit code 1 then agrees with `ok` being false in the JSON event.
int print_policy_report(CliOutput& output, const PolicyState& state, const Settings& settings,
                        const std::filesystem::path& settings_file) {
  const UpdateRules rules = update_rules(state, settings);
  if (output.json) {
    emit_json_line(output, policy_report_event(state, rules, settings_file));
  } else {
    output.out.write(policy_report_text(state, rules, settings_file));
  }
  return state.status == PolicyStatus::Invalid ? 1 : 0;
}

// Supplies the real policy state and the user's settings, and leaves the rest to
// print_policy_report, which takes both as arguments and can so be run with made-up values.
CommandResult policy_command(CliOptions&, CliOutput& output) {
  const PolicyState& state = policy_state();
  return print_policy_report(output, state, load_settings(), settings_path());
}

}  // namespace kovra
