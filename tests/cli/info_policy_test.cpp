/*
 * Checks what the info and policy commands print, as text and as JSON, and how a policy state and
 * the user's settings combine into update rules. The first tests call the printing functions in
 * this process on hand-made values and capture both streams. The later fixtures start the real
 * program and compare its output with fixed strings or with what this process computes on the same
 * machine. They point the program at a settings file of their own by overriding an environment
 * variable, which must happen before the program starts. The registry fixture also takes a
 * machine-wide lock and holds it for as long as its policy key may exist.
 */
#include "cli/info_policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "cli/commands.hpp"
#include "cli/dispatch.hpp"
#include "cli/environment.hpp"
#include "core/base/product.hpp"
#include "core/base/text.hpp"
#include "core/system/win.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/cli_streams.hpp"
#include "tests/support/environment_override.hpp"
#include "tests/support/machine_policy_lock.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

using testing::CapturedOutput;
using testing::CliRun;

// The same facts in both output forms, so a test can hold one against the other.
struct Printed {
  std::string text;
  std::string json;
};

// ---- info ----

Printed print_facts(const ProgramFacts& facts) {
  // The flag given to CapturedOutput selects JSON. Each form gets its own capture, so neither can
  // leak into the other.
  CapturedOutput text;
  print_program_facts(text.output, facts);
  CapturedOutput json(true);
  print_program_facts(json.output, facts);
  // Joining the two error streams lets one check cover both. It is an EXPECT because the function
  // returns a value, and the ASSERT macros need a void function.
  EXPECT_EQ(text.err.text() + json.err.text(), "");
  return {text.out.text(), json.out.text()};
}

// Whole outputs are compared, so a changed label, space or key order fails here. The text form
// leaves out SSE4.2, AVX-512F and RDSEED, and only the JSON carries them.
TEST(CliInfoTest, TextAndJsonArePinned) {
  const std::vector<std::string> hardening = {"scisla kontrola uchwytow", "zakaz kodu wykonywalnego tworzonego w pamieci"};
  // The nine flags are positional, so reordering the CpuInfo members would shift them silently.
  // The two false values, sixth and ninth, must come out as vaes and rdseed, as the first JSON
  // below shows.
  const CpuInfo intel{"GenuineIntel", "Intel(R) Xeon(R) CPU @ 2.10GHz", true, true, true, true, true, false, true, true,
                      false};
  // The ninth flag is true here and the sixth false, so rdseed comes out true while vaes stays
  // false. A mix-up of the two would show.
  const CpuInfo bare{"AuthenticAMD", "", true, false, true, false, false, false, false, false, true};
  // The views may outlive their initialisers because they point at string literals, which last as
  // long as the program.
  struct Case {
    // Filled in the order version, portable flag, processor, logical processor count, hardening
    // labels: the first case's false and 16 appear as "portable":false and "processors":16.
    ProgramFacts facts;
    std::string_view text;
    std::string_view json;
  };
  // The JSON keys come in alphabetical order and the event ends in one newline. That newline
  // stands in an ordinary literal, because inside a raw string it would be a backslash and an n.
  const Case cases[] = {
      {{"0.7.43", false, intel, 16, hardening},
       "Kovra 0.7.43\n"
       "Procesor: Intel(R) Xeon(R) CPU @ 2.10GHz (GenuineIntel)\n"
       "Watki logiczne: 16\n"
       "AES-NI: tak  PCLMULQDQ: tak  VAES: nie  SHA-NI: tak  AVX2: tak  RDRAND: tak\n"
       "Zabezpieczenia procesu:\n"
       "   - scisla kontrola uchwytow\n"
       "   - zakaz kodu wykonywalnego tworzonego w pamieci\n",
       R"({"command":"info","cpu":{"aesni":true,"avx2":true,"avx512f":true,"brand":"Intel(R) Xeon(R) CPU @ 2.10GHz",)"
       R"("pclmulqdq":true,"rdrand":true,"rdseed":false,"sha_ni":true,"sse42":true,"vaes":false,)"
       R"("vendor":"GenuineIntel"},"event":"result","hardening":["scisla kontrola uchwytow",)"
       R"("zakaz kodu wykonywalnego tworzonego w pamieci"],"ok":true,"portable":false,"processors":16,)"
       R"("version":"0.7.43"})"
       "\n"},
      // No brand: two spaces before the vendor. No mitigation: the heading ends the text.
      {{"0.7.43", true, bare, 1, {}},
       "Kovra 0.7.43 (Portable)\n"
       "Procesor:  (AuthenticAMD)\n"
       "Watki logiczne: 1\n"
       "AES-NI: nie  PCLMULQDQ: tak  VAES: nie  SHA-NI: nie  AVX2: nie  RDRAND: nie\n"
       "Zabezpieczenia procesu:\n",
       R"({"command":"info","cpu":{"aesni":false,"avx2":false,"avx512f":false,"brand":"","pclmulqdq":true,)"
       R"("rdrand":false,"rdseed":true,"sha_ni":false,"sse42":true,"vaes":false,"vendor":"AuthenticAMD"},)"
       R"("event":"result","hardening":[],"ok":true,"portable":true,"processors":1,"version":"0.7.43"})"
       "\n"},
  };
  for (const Case& c : cases) {
    const Printed printed = print_facts(c.facts);
    EXPECT_EQ(printed.text, c.text);
    EXPECT_EQ(printed.json, c.json);
  }
}

// Trimming belongs to the text form alone: " Intel " is printed as "Intel" before the vendor,
// while the JSON keeps both spaces.
TEST(CliInfoTest, TextShowsTheBrandTrimmedAndJsonAsStored) {
  const CpuInfo padded{"GenuineIntel", " Intel ", false, false, false, false, false, false, false, false, false};
  const Printed printed = print_facts({kProgramVersion, false, padded, 2, {}});
  EXPECT_NE(printed.text.find("Procesor: Intel (GenuineIntel)\n"), std::string::npos) << printed.text;
  EXPECT_NE(printed.json.find(R"("brand":" Intel ")"), std::string::npos) << printed.json;
}

TEST(CliInfoTest, CommandDescribesThisProcess) {
  // A made-up label is enough: the command must report the list its caller hands in, so no
  // mitigation has to be active in the test process.
  const std::vector<std::string> hardening = {"etykieta"};
  CliOptions options;
  options.command = "info";
  CapturedOutput captured(true);
  EXPECT_EQ(run_command(options, captured.output, hardening), 0);
  const auto event = nlohmann::json::parse(captured.out.text());
  // Written out instead of using kProgramVersion, so a version change fails here until the literal
  // is updated. InfoTextAndJsonAgree holds the same literal.
  EXPECT_EQ(event["version"], "0.7.43");
  EXPECT_EQ(event["processors"], logical_processor_count());
  // The comparison above would also pass if both sides were 0, so the lower bound is checked
  // separately.
  EXPECT_GE(logical_processor_count(), 1u);
  EXPECT_EQ(event["cpu"]["vendor"], cpu_info().vendor);
  EXPECT_EQ(event["cpu"]["aesni"], cpu_info().aesni);
  EXPECT_EQ(event["hardening"], nlohmann::json(hardening));
  EXPECT_EQ(event["portable"], is_portable());
}

// ---- policy ----

Settings settings_with(std::uint32_t interval_hours, bool check_updates = true) {
  // Starting from the defaults keeps a case down to the two settings that the update rules are
  // tested against.
  Settings settings = default_settings();
  settings.update_interval_hours = interval_hours;
  settings.check_updates = check_updates;
  return settings;
}

PolicyState loaded(Policy policy) { return {PolicyStatus::Loaded, std::move(policy), ""}; }
// The policy stays at its defaults, and the detail is the text the report puts in brackets after
// BLEDNE.
PolicyState invalid(std::string detail) { return {PolicyStatus::Invalid, {}, std::move(detail)}; }
// A value-initialised state means that there is no policy key; the report prints it as "none" with
// a null policy.
const PolicyState kAbsent{};

// This helper and the next two each change one member of a default Policy, so a failing case
// points straight at that member.
Policy with_updates(UpdatesMode mode) {
  Policy policy;
  policy.updates = mode;
  return policy;
}

Policy with_minimum(std::uint32_t hours) {
  Policy policy;
  policy.update_interval_hours_min = hours;
  return policy;
}

Policy direct_proxy() {
  Policy policy;
  policy.proxy = ProxyMode::Direct;
  return policy;
}

// An automatic check needs the user's switch on, a policy that is not invalid and Updates left at
// auto. A manual check is closed only by Updates off. The interval is the larger of the user's
// value and the policy minimum, and it ends at 8784 when the user asks for more.
TEST(CliPolicyTest, UpdateRulesInEveryState) {
  struct Case {
    const char* name;
    PolicyState state;
    Settings settings;
    UpdateRules expected;  // automatic, manual, direct, interval
  };
  // With a minimum of 48, a user value of 12 gives 48, 72 stays 72, and 0, which means a check at
  // every start, is raised to 48 as well. An invalid policy contributes no minimum, so the user's
  // 12 stands, and the manual check remains open.
  const Case cases[] = {
      {"no policy", kAbsent, settings_with(24), {true, true, false, 24}},
      {"no policy, every start", kAbsent, settings_with(0), {true, true, false, 0}},
      {"no policy, capped", kAbsent, settings_with(100000), {true, true, false, 8784}},
      {"no policy, user off", kAbsent, settings_with(24, false), {false, true, false, 24}},
      {"policy minimum raises", loaded(with_minimum(48)), settings_with(12), {true, true, false, 48}},
      {"policy minimum below", loaded(with_minimum(48)), settings_with(72), {true, true, false, 72}},
      {"policy minimum over every start", loaded(with_minimum(48)), settings_with(0), {true, true, false, 48}},
      {"policy minimum after the cap", loaded(with_minimum(48)), settings_with(100000), {true, true, false, 8784}},
      {"updates manual", loaded(with_updates(UpdatesMode::Manual)), settings_with(24), {false, true, false, 24}},
      {"updates off", loaded(with_updates(UpdatesMode::Off)), settings_with(24), {false, false, false, 24}},
      {"loaded, user off", loaded(Policy{}), settings_with(24, false), {false, true, false, 24}},
      {"direct proxy", loaded(direct_proxy()), settings_with(24), {true, true, true, 24}},
      {"invalid", invalid("x"), settings_with(12), {false, true, false, 12}},
      {"invalid, user off", invalid("x"), settings_with(12, false), {false, true, false, 12}},
  };
  // The loop shares one expectation, so the streamed name is what tells the failing case apart.
  for (const Case& c : cases) EXPECT_EQ(update_rules(c.state, c.settings), c.expected) << c.name;
}

struct Report {
  // Starts at a value no case expects, so a report that never set it cannot pass as 0 or 1.
  int exit_code = -1;
  std::string text;
  std::string json;
};

// Prints one state as text and as JSON and demands the same exit code from both, so callers need
// to check only one.
Report report(const PolicyState& state, const Settings& settings) {
  // A constant path keeps the pinned strings independent of the machine. The settings themselves
  // are passed in separately.
  const std::filesystem::path settings_file = path_from_utf8("/home/ala/.config/Kovra/.config");
  CapturedOutput text;
  CapturedOutput json(true);
  Report result;
  result.exit_code = print_policy_report(text.output, state, settings, settings_file);
  EXPECT_EQ(print_policy_report(json.output, state, settings, settings_file), result.exit_code);
  EXPECT_EQ(text.err.text() + json.err.text(), "");
  result.text = text.out.text();
  result.json = json.out.text();
  return result;
}

// Each reported field differs from its default, which the "empty key" case below prints, so a
// field that is dropped or mixed up with another changes the output.
Policy full_policy() {
  Policy policy;
  policy.updates = UpdatesMode::Manual;
  policy.update_interval_hours_min = 48;
  policy.proxy = ProxyMode::Direct;
  policy.require_password = true;
  policy.min_password_length = 12;
  // Both spellings get pinned through this list: the text prints zip, kvip, tar.gz, 7z, and the
  // JSON prints zip, kovra, tar_gz, seven_z.
  policy.allowed_formats = {ArchiveFormat::Zip, ArchiveFormat::Kovra, ArchiveFormat::TarGz, ArchiveFormat::SevenZ};
  policy.forbid_delete_sources = true;
  return policy;
}

// The exit code is 1 and "ok" is false only for an invalid policy; a missing key is a normal
// result with code 0. The JSON "policy" member is null in both of those states and an object only
// when a policy is loaded.
TEST(CliPolicyTest, ReportsArePinned) {
  struct Case {
    const char* name;
    PolicyState state;
    Settings settings;
    int exit_code;
    std::string_view text;
    std::string_view json;
  };
  // The last text line shows the effective rules, not the raw settings. In "every field set" the
  // user's 12 is raised by the minimum to 48 h and the automatic check is "nie" because Updates is
  // manual. In "invalid" the user's 100000 is still cut to 8784.
  const Case cases[] = {
      {"no policy",
       kAbsent,
       default_settings(),
       0,
       "Zasady stanowiska (rejestr): HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Pelgrave\\Kovra\n"
       "Stan: brak klucza - obowiazuja tylko ustawienia uzytkownika.\n"
       "Ustawienia uzytkownika: /home/ala/.config/Kovra/.config\n"
       "Sprawdzanie aktualizacji przy starcie: tak, odstep: 24 h\n",
       R"({"automatic_updates":true,"command":"policy","detail":"","direct_connection":false,"event":"result",)"
       R"("manual_updates":true,"ok":true,"path":"HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Pelgrave\\Kovra",)"
       R"("policy":null,"settings_path":"/home/ala/.config/Kovra/.config","state":"none",)"
       R"("update_interval_hours":24})"
       "\n"},
      {"every field set",
       loaded(full_policy()),
       settings_with(12),
       0,
       "Zasady stanowiska (rejestr): HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Pelgrave\\Kovra\n"
       "Stan: zasady obowiazuja.\n"
       "   aktualizacje (Updates): manual - tylko na zadanie\n"
       "   najmniejszy odstep sprawdzen (UpdateIntervalHoursMin): 48 h\n"
       "   polaczenie (Proxy): direct - bez proxy\n"
       "   wymagane haslo (RequirePassword): tak\n"
       "   najkrotsze haslo (MinPasswordLength): 12\n"
       "   dozwolone formaty (AllowedFormats): zip, kvip, tar.gz, 7z\n"
       "   zakaz usuwania zrodel (ForbidDeleteSources): tak\n"
       "Ustawienia uzytkownika: /home/ala/.config/Kovra/.config\n"
       "Sprawdzanie aktualizacji przy starcie: nie, odstep: 48 h\n",
       R"({"automatic_updates":false,"command":"policy","detail":"","direct_connection":true,"event":"result",)"
       R"("manual_updates":true,"ok":true,"path":"HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Pelgrave\\Kovra",)"
       R"("policy":{"allowed_formats":["zip","kovra","tar_gz","seven_z"],"forbid_delete_sources":true,)"
       R"("min_password_length":12,"proxy":"direct","require_password":true,"update_interval_hours_min":48,)"
       R"("updates":"manual"},"settings_path":"/home/ala/.config/Kovra/.config","state":"active",)"
       R"("update_interval_hours":48})"
       "\n"},
      {"empty key, checks at every start",
       loaded(Policy{}),
       settings_with(0),
       0,
       "Zasady stanowiska (rejestr): HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Pelgrave\\Kovra\n"
       "Stan: zasady obowiazuja.\n"
       "   aktualizacje (Updates): auto\n"
       "   najmniejszy odstep sprawdzen (UpdateIntervalHoursMin): 0 h\n"
       "   polaczenie (Proxy): auto\n"
       "   wymagane haslo (RequirePassword): nie\n"
       "   najkrotsze haslo (MinPasswordLength): 0\n"
       "   dozwolone formaty (AllowedFormats): wszystkie\n"
       "   zakaz usuwania zrodel (ForbidDeleteSources): nie\n"
       "Ustawienia uzytkownika: /home/ala/.config/Kovra/.config\n"
       "Sprawdzanie aktualizacji przy starcie: tak, odstep: przy kazdym uruchomieniu\n",
       R"({"automatic_updates":true,"command":"policy","detail":"","direct_connection":false,"event":"result",)"
       R"("manual_updates":true,"ok":true,"path":"HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Pelgrave\\Kovra",)"
       R"("policy":{"allowed_formats":[],"forbid_delete_sources":false,"min_password_length":0,"proxy":"auto",)"
       R"("require_password":false,"update_interval_hours_min":0,"updates":"auto"},)"
       R"("settings_path":"/home/ala/.config/Kovra/.config","state":"active","update_interval_hours":0})"
       "\n"},
      {"invalid",
       invalid("RequirePassword: dozwolone 0 albo 1, jest 2"),
       settings_with(100000),
       1,
       "Zasady stanowiska (rejestr): HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Pelgrave\\Kovra\n"
       "Stan: zasady BLEDNE (RequirePassword: dozwolone 0 albo 1, jest 2).\n"
       "      Pakowanie i automatyczne aktualizacje sa zablokowane do czasu poprawienia klucza.\n"
       "Ustawienia uzytkownika: /home/ala/.config/Kovra/.config\n"
       "Sprawdzanie aktualizacji przy starcie: nie, odstep: 8784 h\n",
       R"({"automatic_updates":false,"command":"policy","detail":"RequirePassword: dozwolone 0 albo 1, jest 2",)"
       R"("direct_connection":false,"event":"result","manual_updates":true,"ok":false,)"
       R"("path":"HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Pelgrave\\Kovra","policy":null,)"
       R"("settings_path":"/home/ala/.config/Kovra/.config","state":"invalid","update_interval_hours":8784})"
       "\n"},
  };
  for (const Case& c : cases) {
    const Report printed = report(c.state, c.settings);
    EXPECT_EQ(printed.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(printed.text, c.text) << c.name;
    EXPECT_EQ(printed.json, c.json) << c.name;
  }
}

// The default settings allow automatic checks, as the "no policy" report shows, so both false
// values here come from the policy alone.
TEST(CliPolicyTest, UpdatesOffClosesBothChecks) {
  const Report printed = report(loaded(with_updates(UpdatesMode::Off)), default_settings());
  EXPECT_NE(printed.text.find("   aktualizacje (Updates): off - wylaczone\n"), std::string::npos) << printed.text;
  EXPECT_NE(printed.json.find(R"("automatic_updates":false)"), std::string::npos);
  EXPECT_NE(printed.json.find(R"("manual_updates":false)"), std::string::npos);
  EXPECT_NE(printed.json.find(R"("updates":"off")"), std::string::npos);
}

TEST(CliPolicyTest, CommandReportsTheProcessState) {
  // The state is built once per process: when another test built it first, the command still
  // has to report that state.
  const bool injected = set_policy_source(std::vector{PolicyValue{"RequirePassword", PolicyValue::Dword{2}}});
  // The command is given no state or settings: it has to find both itself, unlike
  // print_policy_report in the tests above.
  CliOptions options;
  options.command = "policy";
  CapturedOutput captured;
  const CommandResult result = run_command(options, captured.output, {});
  // Success means only that the command ran. The value inside is the exit code, so an invalid
  // policy gives a successful result holding 1. The assertion also guards the dereference below.
  ASSERT_TRUE(result);
  // The contents are known in advance only if the injected value was taken. RequirePassword
  // accepts 0 or 1, so the 2 makes the whole state Invalid.
  if (injected) {
    EXPECT_EQ(policy_state().status, PolicyStatus::Invalid);
    EXPECT_NE(captured.out.text().find("Stan: zasady BLEDNE (RequirePassword: dozwolone 0 albo 1, jest 2).\n"), std::string::npos) << captured.out.text();
  }
  // Whichever state the process has, the command must print exactly what a direct call prints for
  // it. The settings are the ones this process loads, so the check does not depend on their
  // values.
  CapturedOutput expected;
  EXPECT_EQ(*result, print_policy_report(expected.output, policy_state(), load_settings(), settings_path()));
  EXPECT_EQ(captured.out.text(), expected.out.text());
}

// ---- The real program ----

using testing::EnvironmentOverride;

// A user configuration folder of the test's own, holding a settings file with the given members.
class CliReportProgramTest : public ::testing::Test {
 protected:
  // Takes the inside of a JSON object, since the braces are added here. Call it before run,
  // because the program picks up the environment it is started with.
  void use_settings(std::string_view members) {
    const std::filesystem::path root = scratch_.path() / "config";
    // Kept in a member because the tests look for this exact path in the program's output, which
    // shows that the program read this file and not the user's.
    settings_file_ = root / kDataFolderName / kSettingsFileName;
    std::filesystem::create_directories(settings_file_.parent_path());
    testing::write_whole_file(settings_file_, "{" + std::string(members) + "}");
    // The variable names the parent folder, and the program adds the data folder and file name
    // itself. The folder and file are already in place when the override begins.
    config_root_.emplace(running_on_windows() ? "APPDATA" : "XDG_CONFIG_HOME", root);
  }

  CliRun run(const std::string& args) { return testing::run_cli(scratch_.path(), args); }

  testing::ScratchDir scratch_;
  std::filesystem::path settings_file_;
  // Empty until use_settings is called, so a test without settings leaves the environment alone.
  // Being declared after scratch_, it is destroyed first, so the override does not outlast the
  // folder it points to.
  std::optional<EnvironmentOverride> config_root_;
};

TEST_F(CliReportProgramTest, InfoTextAndJsonAgree) {
  const CliRun text = run("info");
  const CliRun json = run("info --json");
  ASSERT_EQ(text.exit_code, 0) << text.err;
  ASSERT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(text.err + json.err, "");
  // Only the head and the tail of the text are compared, because the lines between depend on the
  // machine's processor.
  EXPECT_TRUE(text.out.starts_with("Kovra 0.7.43\nProcesor: ")) << text.out;

  const auto event = nlohmann::json::parse(json.out);
  // The program runs on the same machine as the test, so this process's own values are the
  // expected ones.
  EXPECT_EQ(event["cpu"]["brand"], cpu_info().brand);
  EXPECT_EQ(event["processors"], logical_processor_count());
  // The mitigations start-up switched on, the same in both forms; natively there are none.
  std::string labels;
  // Rebuilds the text list from the JSON labels. Matching it at the end of the output also shows
  // that nothing follows the list.
  for (const auto& label : event["hardening"]) labels += "   - " + label.get<std::string>() + "\n";
  EXPECT_TRUE(text.out.ends_with("Zabezpieczenia procesu:\n" + labels)) << text.out;
  if (!running_on_windows()) {
    EXPECT_EQ(labels, "");
  }
}

TEST_F(CliReportProgramTest, PolicyWithoutAKey) {
  // Under Wine another test may write the real policy key meanwhile.
  if (running_on_windows()) GTEST_SKIP() << "the registry of this prefix is shared";
  // An interval of 0 differs from the default of 24, so the last line below proves that the file
  // was read.
  use_settings(R"("update_interval_hours": 0)");
  const CliRun text = run("policy");
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_EQ(text.out, "Zasady stanowiska (rejestr): HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Pelgrave\\Kovra\n"
                      "Stan: brak klucza - obowiazuja tylko ustawienia uzytkownika.\n"
                      "Ustawienia uzytkownika: " + path_to_utf8(settings_file_) + "\n"
                      "Sprawdzanie aktualizacji przy starcie: tak, odstep: przy kazdym uruchomieniu\n");
  const CliRun json = run("policy --json");
  EXPECT_EQ(json.exit_code, 0);
  const auto event = nlohmann::json::parse(json.out);
  EXPECT_EQ(event["state"], "none");
  EXPECT_EQ(event["policy"], nullptr);
  EXPECT_EQ(event["settings_path"], path_to_utf8(settings_file_));
  // The JSON keeps the plain number 0, where the text says "przy kazdym uruchomieniu".
  EXPECT_EQ(event["update_interval_hours"], 0);
  EXPECT_EQ(text.err + json.err, "");
}

// Writes the machine's real policy key, so it runs only in the throw-away registry of a Wine
// prefix, never on a real Windows machine.
class CliPolicyRegistryTest : public CliReportProgramTest {
 protected:
  // The order matters: the skip leaves before anything is touched, the lock is held before the key
  // is changed, and old values are gone before a test adds its own.
  void SetUp() override {
    if (!running_under_wine()) GTEST_SKIP() << "needs the registry of a Wine prefix";
    lock_.emplace(testing::MachinePolicyLock::Side::exclusive);
    delete_key();  // left over from an interrupted run
    // Kept below the policy minimum of 48 used in the test, so the output tells which of the two
    // took effect.
    use_settings(R"("update_interval_hours": 12, "check_updates": true)");
  }
  // GoogleTest calls this after a skipped SetUp too, so the Wine check is repeated. The key goes
  // before the lock is released; otherwise a waiting test could still meet it.
  void TearDown() override {
    if (running_under_wine()) delete_key();
    lock_.reset();
  }

  // While the key exists, the packs of other kovra-cli tests would meet it.
  std::optional<testing::MachinePolicyLock> lock_;

  // Runs reg through the command shell with its output discarded, and returns 0 when the command
  // succeeded.
  static int reg(const std::string& command) { return std::system((command + " >NUL 2>&1").c_str()); }
  // The result is ignored because deleting a missing key is reported as an error, which is the
  // normal case in SetUp. The /f stops reg from asking, and /reg:64 picks the same registry view
  // as add.
  static void delete_key() { reg("reg delete \"" + policy_registry_path() + "\" /f /reg:64"); }
  // Creates the key on first use, and /f replaces an existing value without a question. A failed
  // assertion leaves only this helper, and the test itself goes on.
  static void add(const std::string& name, const std::string& type, const std::string& data) {
    ASSERT_EQ(reg("reg add \"" + policy_registry_path() + "\" /v " + name + " /t " + type + " /d \"" + data +
                  "\" /f /reg:64"),
              0)
        << name;
  }
};

TEST_F(CliPolicyRegistryTest, PolicyFromTheRegistry) {
  // The surrounding spaces and the capital letter must not matter: the report shows this as
  // manual.
  add("Updates", "REG_SZ", " Manual ");
  // Registry value names ignore case, so this has to be found as UpdateIntervalHoursMin.
  add("updateintervalhoursmin", "REG_DWORD", "48");
  add("Proxy", "REG_SZ", "direct");
  // The command receives a backslash and a zero, which reg uses to separate the strings of a
  // REG_MULTI_SZ. This stores two entries, and the upper-case ZIP is accepted as zip.
  add("AllowedFormats", "REG_MULTI_SZ", "ZIP\\0tar.gz");
  add("RequirePassword", "REG_DWORD", "1");
  const std::string head = "Zasady stanowiska (rejestr): HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Pelgrave\\Kovra\n";
  const std::string tail = "Ustawienia uzytkownika: " + path_to_utf8(settings_file_) + "\n";

  const CliRun text = run("policy");
  EXPECT_EQ(text.exit_code, 0) << text.err;
  // MinPasswordLength and ForbidDeleteSources were never added and show as 0 and "nie". The
  // minimum of 48 beats the user's 12.
  EXPECT_EQ(text.out, head +
                          "Stan: zasady obowiazuja.\n"
                          "   aktualizacje (Updates): manual - tylko na zadanie\n"
                          "   najmniejszy odstep sprawdzen (UpdateIntervalHoursMin): 48 h\n"
                          "   polaczenie (Proxy): direct - bez proxy\n"
                          "   wymagane haslo (RequirePassword): tak\n"
                          "   najkrotsze haslo (MinPasswordLength): 0\n"
                          "   dozwolone formaty (AllowedFormats): zip, tar.gz\n"
                          "   zakaz usuwania zrodel (ForbidDeleteSources): nie\n" +
                          tail + "Sprawdzanie aktualizacji przy starcie: nie, odstep: 48 h\n");
  const CliRun json = run("policy --json");
  EXPECT_EQ(json.exit_code, 0);
  // The path goes through dump, which adds the quotes and escapes the backslashes of a Windows
  // path just as the program's JSON does.
  EXPECT_EQ(json.out,
            R"({"automatic_updates":false,"command":"policy","detail":"","direct_connection":true,"event":"result",)"
            R"("manual_updates":true,"ok":true,"path":"HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Pelgrave\\Kovra",)"
            R"("policy":{"allowed_formats":["zip","tar_gz"],"forbid_delete_sources":false,"min_password_length":0,)"
            R"("proxy":"direct","require_password":true,"update_interval_hours_min":48,"updates":"manual"},)"
            R"("settings_path":)" +
                nlohmann::json(path_to_utf8(settings_file_)).dump() +
                R"(,"state":"active","update_interval_hours":48})"
                "\n");

  // Replaces the 1 written earlier. One bad value voids the whole policy: the valid minimum of 48
  // no longer counts and the interval falls back to the user's 12.
  add("RequirePassword", "REG_DWORD", "2");
  const CliRun broken = run("policy");
  EXPECT_EQ(broken.exit_code, 1);
  EXPECT_EQ(broken.out, head +
                            "Stan: zasady BLEDNE (RequirePassword: dozwolone 0 albo 1, jest 2).\n"
                            "      Pakowanie i automatyczne aktualizacje sa zablokowane do czasu poprawienia "
                            "klucza.\n" +
                            tail + "Sprawdzanie aktualizacji przy starcie: nie, odstep: 12 h\n");
  const CliRun broken_json = run("policy --json");
  EXPECT_EQ(broken_json.exit_code, 1);
  const auto event = nlohmann::json::parse(broken_json.out);
  EXPECT_EQ(event["ok"], false);
  EXPECT_EQ(event["state"], "invalid");
  EXPECT_EQ(event["detail"], "RequirePassword: dozwolone 0 albo 1, jest 2");
  // An invalid policy is a reported result, not a command error, so even the runs with exit code 1
  // write nothing to the error stream.
  EXPECT_EQ(broken.err + broken_json.err + text.err + json.err, "");
}

}  // namespace
}  // namespace kovra
