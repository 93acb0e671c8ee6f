// Process roles, the start action and the steps after the window is shown.
#include "gui/shell/start_up_windows.hpp"

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/config/policy.hpp"
#include "core/reports/link_analysis.hpp"
#include "core/services/installed_copy.hpp"
#include "core/services/update_http.hpp"
#include "core/services/update_role.hpp"
#include "core/system/installation.hpp"
#include "core/system/process_mitigations.hpp"
#include "core/system/win.hpp"
#include "gui/flows/quick_actions.hpp"
#include "gui/flows/update_backups.hpp"
#include "gui/shell/preview_worker_windows.hpp"

namespace kovra::gui {
namespace {

// The roles whose programs come with later screens: recognised, answered without a window.
constexpr int kRoleNotAvailableExit = 1;
// The exit code of a process ended by an internal fault, as abort gives it.
constexpr int kInternalFaultExit = 3;

// What the runtime says of the failure that ends the process: the exception's message, or that
// nothing was thrown.
std::string failure_description() {
  const std::exception_ptr failure = std::current_exception();
  if (!failure) return "std::terminate";
  try {
    // Rethrowing is the only standard way to reach the object behind an exception_ptr. The
    // catch-all takes thrown values that do not derive from std::exception, such as an int.
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "nieznany wyjątek";
  }
}

[[noreturn]] void panic_box_hook() {
  show_error_box(nullptr, "Kovra", panic_box_text(failure_description()));
  // A terminate handler must not return. _Exit skips static destructors and atexit handlers, which
  // could otherwise run on state the fault has left broken.
  std::_Exit(kInternalFaultExit);
}

void announce_invalid_policy(const App& app) {
  const PolicyState& policy = policy_state();
  // Only an invalid policy is reported; a missing or loaded one passes without a box.
  if (policy.status != PolicyStatus::Invalid) return;
  show_error_box(app.window, "Zasady stanowiska", policy_invalid_error(policy.detail).message());
}

constexpr ProcessMitigation kWindowMitigations[] = {
    ProcessMitigation::LocalSystemImagesOnly, ProcessMitigation::StrictHandleChecks, ProcessMitigation::NoDynamicCode};

// Turns a registration result into the process exit code: 0 for success, 1 after the error was
// shown. The box has no owner because these roles end before a window exists.
int exit_with_result(const std::expected<void, std::string>& result) {
  if (result) return 0;
  show_error_box(nullptr, "Kovra", result.error());
  return 1;
}

// After the Explorer verbs are gone, an uninstall also takes what the program added to its
// installed copy; whether that worked does not change the answer.
int exit_after_unregistering(const std::expected<void, std::string>& result) {
  const std::filesystem::path program_dir = exe_dir();
  // Runs before the result is looked at, so the leftovers go even when removing the verbs failed.
  remove_update_leftovers(program_dir, is_portable(), installed_copy_kind(program_dir));
  return exit_with_result(result);
}

// The role picks the registry root: HKEY_CURRENT_USER for one user, HKEY_LOCAL_MACHINE for the
// whole computer. Any other role gives none, which run_process_role passes on to its caller.
std::optional<int> run_registration(ProcessRole role) {
  switch (role) {
    case ProcessRole::Register: return exit_with_result(register_shell_integration(HKEY_CURRENT_USER));
    case ProcessRole::RegisterMachine: return exit_with_result(register_shell_integration(HKEY_LOCAL_MACHINE));
    case ProcessRole::Unregister: return exit_after_unregistering(unregister_shell_integration(HKEY_CURRENT_USER));
    case ProcessRole::UnregisterMachine:
      return exit_after_unregistering(unregister_shell_integration(HKEY_LOCAL_MACHINE));
    default: return std::nullopt;
  }
}

bool updates_off_by_policy() {
  const PolicyState& policy = policy_state();
  // The mode counts only when the policy was loaded; with any other status the answer is false.
  return policy.status == PolicyStatus::Loaded && policy.policy.updates == UpdatesMode::Off;
}

// The uninstall entry shows the installed version; a copy nobody installed has none to update.
std::function<void(std::string_view)> version_recorder(CopyKind kind) {
  // The empty function means "nothing to record". Calling it would throw std::bad_function_call,
  // so it has to be tested first.
  if (kind == CopyKind::NotInstalled) return {};
  const InstallScope scope = kind == CopyKind::Machine ? InstallScope::Machine : InstallScope::User;
  // The scope is captured by value because the recorder outlives this call.
  return [scope](std::string_view version) { write_install_version(scope, version); };
}

InstallerCopy this_installed_copy() {
  InstallerCopy copy;
  copy.program_dir = exe_dir();
  copy.portable = is_portable();
  copy.updates_off = updates_off_by_policy();
  // Read once and used for both the updatable check and the copy kind, so the two answers rest on
  // the same data.
  const InstallLocations locations = read_install_locations();
  copy.updatable = program_files_install(copy.program_dir, locations, program_files_folder());
  copy.update_url = load_settings().update_url;
  copy.record_version = version_recorder(installed_copy_kind(copy.program_dir, locations));
  copy.remove_at_restart = [](const std::filesystem::path& file) { delete_at_restart(file); };
  return copy;
}

int run_installer_role(const ProcessStart& start, InstallerMode mode) {
  // Without an argument the version stays empty and is handed on as such; arguments after the
  // first are ignored.
  std::optional<std::string> version;
  if (!start.arguments.empty()) version = start.arguments[0];
  return apply_downloaded_update(version, mode, this_installed_copy());
}

std::optional<DWORD> attributes_of(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so an unreadable path would pass for a folder if it
  // were tested as flags. None makes start_unpack_here skip the path.
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return attributes;
}

// A folder, not a junction or a symbolic link to one.
bool is_plain_folder(DWORD attributes) {
  // An ordinary folder has 0x10 set and passes. A junction has 0x410, which includes the reparse
  // bit 0x400, and does not.
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

void start_quick_pack(App& app, const std::vector<std::string>& paths) {
  auto request = quick_pack_request(paths);
  // A request that cannot be built ends here with its reason in a box; no task starts.
  if (!request) return show_error_box(app.window, "Błąd", request.error().message());
  start_task(app, std::move(*request), tr("Pakowanie"));
}

// The first folder among the paths asks which archives to extract into it and ends the list;
// without a folder every path that can be examined is extracted beside itself.
void start_unpack_here(App& app, const std::vector<std::string>& paths) {
  std::vector<std::filesystem::path> archives;
  for (const std::string& path : paths) {
    const auto attributes = attributes_of(path);
    if (!attributes) continue;
    if (is_plain_folder(*attributes)) {
      // The choice replaces the archives gathered so far. For a.zip, Docs, b.zip only what the
      // user picks here is extracted, into Docs, and an empty choice starts nothing.
      archives = pick_archives_to_open(app.window, "Rozpakuj tutaj…", true, false);
      if (!archives.empty()) start_batch(app, BatchMode::ExtractInto, archives, path_from_utf8(path));
      return;
    }
    archives.push_back(path_from_utf8(path));
  }
  if (!archives.empty()) start_batch(app, BatchMode::ExtractBeside, archives);
}

// Gives the screen for an action that run_start_action could not turn into work, mostly because no
// paths came with it. Repair without a path, for example, lands on Home.
Screen screen_for(const App& app, StartAction action) {
  switch (action) {
    case StartAction::PackHere: return Screen::AdvancedOptions;
    case StartAction::PackScreen: return Screen::Pack;
    case StartAction::InspectLinks: return Screen::LinkQueue;
    case StartAction::Send: return Screen::SendWizard;
    case StartAction::PdfProtect: return Screen::PdfProtect;
    // A plain start follows the saved settings: PDF mode opens its own screen instead of Home.
    case StartAction::None: return app.settings.pdf_mode ? Screen::PdfProtect : Screen::Home;
    default: return Screen::Home;
  }
}

std::vector<std::filesystem::path> as_paths(const std::vector<std::string>& texts) {
  std::vector<std::filesystem::path> paths;
  for (const std::string& text : texts) paths.push_back(path_from_utf8(text));
  return paths;
}

// "Open" takes the first archive; verifying and extracting into a chosen folder take them all,
// one after another.
void open_at_start(App& app, const StartRequest& request) {
  // front() needs at least one path; run_start_action checks that before calling.
  if (request.action == StartAction::Open) return flow_open_archive(app, path_from_utf8(request.paths.front()), {});
  const std::vector<std::filesystem::path> archives = as_paths(request.paths);
  if (request.action == StartAction::Verify) return start_batch(app, BatchMode::Verify, archives);
  // Of the actions opens_archives lets through, only UnpackToFolder reaches this line. Closing the
  // folder dialog without a choice starts nothing.
  const auto folder = pick_folder(app.window, "Rozpakuj do folderu", std::nullopt);
  if (folder) start_batch(app, BatchMode::ExtractInto, archives, *folder);
}

bool opens_archives(StartAction action) {
  return action == StartAction::Open || action == StartAction::UnpackToFolder || action == StartAction::Verify;
}

// Each action is matched together with the input it needs, and one that lacks its paths falls
// through to show_screen at the end. PackScreen without paths opens the empty Pack screen, and
// Verify without paths opens Home. PackNow, UnpackHere, Hash and Send are passed on even with an
// empty list.
void run_start_action(App& app, const StartRequest& request) {
  if (opens_archives(request.action) && !request.paths.empty()) return open_at_start(app, request);
  if (request.action == StartAction::PackNow) return start_quick_pack(app, request.paths);
  if (request.action == StartAction::PackScreen && !request.paths.empty()) {
    return start_pack_for_paths(app, as_paths(request.paths), request.password);
  }
  if (request.action == StartAction::PackHere && !request.paths.empty()) {
    start_pack_for_paths(app, as_paths(request.paths), false);
    // Comes after start_pack_for_paths so that the advanced options are the screen left showing.
    return show_screen(app, Screen::AdvancedOptions);
  }
  if (request.action == StartAction::UnpackHere) return start_unpack_here(app, request.paths);
  if (request.action == StartAction::Hash) return start_sha256_of(app, as_paths(request.paths));
  if (request.action == StartAction::Repair && !request.paths.empty()) {
    return start_repair(app, path_from_utf8(request.paths.front()));
  }
  if (request.action == StartAction::PdfProtect && !request.paths.empty()) {
    return pdf_protect_reset(app, path_from_utf8(request.paths.front()), false);
  }
  if (request.action == StartAction::Send) return open_send_wizard(app, as_paths(request.paths));
  if (request.action == StartAction::InspectLinks && !request.paths.empty()) {
    // The task starts only when add_to_link_queue reports true.
    if (add_to_link_queue(app, as_paths(request.paths))) start_links_task(app);
    return;
  }
  show_screen(app, screen_for(app, request.action));
}

}  // namespace

// The terminate handler belongs to the whole process, so it also covers threads started later.
void install_panic_box_hook() { std::set_terminate(panic_box_hook); }

void raise_internal_fault() {
  // The exception is thrown on a thread of its own, where no caller's try block can catch it. It
  // therefore ends in std::terminate and takes the same way through panic_box_hook as a real
  // fault.
  std::thread([] { throw std::logic_error("próbny błąd wewnętrzny (automatyzacja)"); }).detach();
}

std::string failure_code_text(std::uint32_t code) {
  std::string text = system_error_description(code);
  // System messages usually end in a full stop and a line break: "Access is denied.\r\n" becomes
  // "Access is denied", which fits inside a longer sentence.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  if (!text.empty()) return text;
  char hex[16];
  // Without a description the code itself is shown, so 5 becomes 0x00000005. That takes ten
  // characters and a terminator, within the 16 available.
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  return hex;
}

void apply_process_hardening() {
  apply_process_mitigations(kWindowMitigations);
  const PolicyState& policy = policy_state();
  // Set in either case: without a loaded policy the direct mode is switched off.
  set_update_proxy_direct(policy.status == PolicyStatus::Loaded && policy.policy.proxy == ProxyMode::Direct);
}

std::vector<std::string> command_line_arguments() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  // Word 0 is the program name, so the arguments begin at 1.
  for (int i = 1; i < count; ++i) {
    const std::wstring_view word(words[i]);
    arguments.push_back(utf16_to_utf8_lossy(std::u16string(word.begin(), word.end())));
  }
  // CommandLineToArgvW returns the pointers and the text in one block. It is freed once, after the
  // last word has been copied.
  LocalFree(words);
  return arguments;
}

std::optional<int> run_process_role(const ProcessStart& start) {
  switch (start.role) {
    case ProcessRole::Collect:
    // None tells the caller to go on and build the window; Collect first gathers its paths in
    // start_request_of.
    case ProcessRole::Interactive: return std::nullopt;
    case ProcessRole::LinksWorker:
      // The worker needs its path as the first argument; without one it ends with its own exit
      // code.
      return start.arguments.empty() ? kMissingWorkerPathExit : link_worker_main(path_from_utf8(start.arguments[0]));
    case ProcessRole::ApplyUpdate: return run_installer_role(start, InstallerMode::Update);
    case ProcessRole::CompleteInstall: return run_installer_role(start, InstallerMode::Complete);
    case ProcessRole::PdfPreviewWorker: return pdf_preview_worker_main();
    default: return run_registration(start.role);
  }
}

StartRequest start_request_of(const ProcessStart& start) {
  if (start.role != ProcessRole::Collect) return start_request_for_paths(start.arguments);
  // A Collect start must carry the verb in arguments[0] and the path in arguments[1]; neither
  // index is checked here. The collector may end the process, so this has to run before the window
  // is created.
  const std::string& verb = start.arguments[0];
  return start_request_for_verb(verb, collect_context_paths(verb, start.arguments[1]));
}

// Must be asked before anything saves settings, or a first start would look like a later one. The
// error_code overloads answer false instead of throwing when the folder cannot be examined.
bool settings_file_existed() {
  const std::filesystem::path folder = data_dir();
  std::error_code error;
  return std::filesystem::exists(folder / kSettingsFileName, error) ||
         std::filesystem::exists(folder / kLegacySettingsFileName, error);
}

void finish_start_up(App& app, const StartRequest& request, bool had_settings) {
  // The start action comes first, so its screen or task is in place before any notice appears.
  run_start_action(app, request);
  announce_invalid_policy(app);
  const bool interactive = is_interactive_action(request.action);
  show_whats_new(app, had_settings, interactive);
  // An accepted module offer already hands the copy to the installer: no update check beside it.
  const bool installing = interactive && offer_pdf_module_install(app) == ModuleOffer::Installing;
  if (!installing) start_automatic_update_check(app);
  if (is_portable()) remove_update_backups(exe_dir());
  sweep_sandbox_leftovers();
}

}  // namespace kovra::gui
