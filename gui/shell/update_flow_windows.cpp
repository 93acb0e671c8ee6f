// Self-update from the window: the check as a side job, the portable copy's download with its
// progress screen (timer 3) and in-process install, and the installed copy's hand-over to the
// installer role, watched by timer 4. Side jobs touch no window: they leave their result in the
// flow's mailbox (app.update) and post kUpdateEventMessage. The decisions are in
// gui/flows/update_flow.
#include "gui/shell/app_windows.hpp"
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <system_error>
#include <variant>

#include "core/base/i18n.hpp"
#include "core/base/product.hpp"
#include "core/base/text.hpp"
#include "core/config/policy.hpp"
#include "core/services/installed_copy.hpp"
#include "core/services/update_download.hpp"
#include "core/services/update_install.hpp"
#include "core/services/update_role.hpp"
#include "core/system/file.hpp"
#include "core/system/installation.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/screens/about/about_texts.hpp"
#include "gui/flows/update_flow.hpp"
#include "gui/flows/update_menu.hpp"
#include "gui/shell/shell_helpers.hpp"

namespace kovra::gui {

namespace {

// Shared period of the download timer and the installer watch timer, five ticks a second.
constexpr UINT kTickMs = 200;
// How long the installer may run before the progress screen's disabled cancel button turns into an
// enabled one for closing Kovra.
constexpr auto kCloseOfferDelay = std::chrono::seconds(60);
constexpr std::uint64_t kResultFileMaxBytes = 4096;
// How often the download's watcher looks whether the window is ending.
constexpr auto kStopPoll = std::chrono::milliseconds(200);

// The event is stored before the message is posted, so the window finds it when the message
// arrives; the message itself carries no data. There is one slot, so an event not yet taken is
// replaced by the next one.
void post_update_event(HWND window, UpdateMailbox& mailbox, UpdateEvent event) {
  {
    const std::lock_guard lock(mailbox.lock);
    mailbox.event = std::move(event);
  }
  PostMessageW(window, kUpdateEventMessage, 0, 0);
}

// std::time returns -1 on failure, which becomes 0 here, so a negative time never reaches the
// settings.
std::int64_t unix_now() { return std::max<std::int64_t>(0, static_cast<std::int64_t>(std::time(nullptr))); }

// The download timer draws only while this is false, and the download's own side jobs are running
// at that moment, so it relies on side jobs not counting in tasks.running().
bool other_work_running(const App& app) { return app.router.busy() || app.tasks.running(); }

// Only a policy that was loaded and says Off counts; with any other load status this answers
// false.
bool policy_turns_updates_off() {
  const PolicyState& policy = policy_state();
  return policy.status == PolicyStatus::Loaded && policy.policy.updates == UpdatesMode::Off;
}

// Used for both the download and the installer run. The cancel button is disabled because neither
// can be cancelled from this screen; whoever ends the run has to enable it again.
void show_update_progress(App& app, std::string_view title, std::string_view status, std::string_view detail) {
  set_control_text(app, ctl::progress::title, title);
  set_control_text(app, ctl::progress::line, status);
  set_control_text(app, ctl::progress::item, detail);
  EnableWindow(control_window(app, ctl::progress::cancel), FALSE);
  app.progress_fraction = 0;
  show_screen(app, Screen::Progress);
}

// Starts the program file again without arguments and ends this process.
[[noreturn]] void restart_program(const std::optional<std::filesystem::path>& program) {
  if (program) {
    // CreateProcessW may write into the command line, so it needs a mutable string of its own. The
    // quotes keep a path with spaces, such as C:\My Apps\kovra.exe, together as one argument.
    std::wstring command = L"\"" + program->wstring() + L"\"";
    const std::wstring folder = program->parent_path().wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program->c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                       &process)) {
      // Closing the handles only gives up this process's hold on them; the new program keeps
      // running.
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  }
  // Also reached when the path is empty or the start failed. Destructors of the callers' locals do
  // not run, so callers must finish their file work and messages first.
  ExitProcess(0);
}

// ---- the portable copy's download ----

void leave_update_screen(App& app) {
  // The timer and the busy flag are released before looking at other work, so the update lets go
  // of both even when another operation keeps the progress screen and its cancel button.
  KillTimer(app.window, kUpdateDownloadTimer);
  app.update.busy = false;
  if (other_work_running(app)) return;
  set_control_text(app, ctl::progress::cancel, tr("Anuluj"));
  EnableWindow(control_window(app, ctl::progress::cancel), TRUE);
  // The user may have moved to another screen during the download; only someone still on the
  // progress screen is taken home.
  if (app.state.screen == Screen::Progress) show_screen(app, Screen::Home);
}

// Call this before start_download: it resets the counters that the watcher then writes. They are
// set before the timer starts, so the first tick cannot show an earlier download's numbers.
void show_update_download(App& app, std::string_view version, std::uint64_t size) {
  app.update.busy = true;
  app.update.mailbox->received_bytes = 0;
  app.update.mailbox->total_bytes = size;
  show_update_progress(app, tr_format("Pobieranie aktualizacji Kovra {0}", {version}),
                       tr("Łączenie z serwerem aktualizacji…"),
                       tr("Pobrany plik zostanie sprawdzony podpisem cyfrowym i sumą SHA-256."));
  SetTimer(app.window, kUpdateDownloadTimer, kTickMs, nullptr);
}

// Hands the runner's messages to the window until its outcome or the deadline; when the window
// ends first, stops the runner and posts nothing.
void watch_download(HWND window, UpdateMailbox& mailbox, const UpdateManifest& manifest, DownloadChannel& channel,
                    UpdateClock::time_point deadline, const StopSignal& stop) {
  const std::uint64_t size = manifest.portable.size;
  while (!stop.raised()) {
    // Each wait lasts at most 200 ms, so a stop is noticed soon, and it never runs past the
    // deadline: with 50 ms left it waits 50 ms.
    auto message = channel.receive_until(std::min(deadline, UpdateClock::now() + kStopPoll));
    if (!message) {
      // No message before the deadline just means that one poll ran out.
      if (UpdateClock::now() < deadline) continue;
      return post_update_event(window, mailbox,
                               UpdateDownloadFailed{CoreError::invalid_input(download_timeout_text(size))});
    }
    // A message with done filled is the last one and holds either the file or the error; without
    // it the message is only progress.
    if (auto& done = message->done) {
      if (!*done) return post_update_event(window, mailbox, UpdateDownloadFailed{done->error()});
      return post_update_event(window, mailbox, UpdateDownloadFinished{**done, manifest});
    }
    // The counters are atomic, so the timer can read them without taking the mailbox lock.
    mailbox.received_bytes = message->received;
    mailbox.total_bytes = size;
  }
  channel.stop();
}

// Two side jobs: the runner downloads, and the watcher reports, at the deadline even while the
// runner waits for the network.
void start_download(App& app, const UpdateManifest& manifest) {
  const Package& package = manifest.portable;
  // The refusal goes through the mailbox like a failed download, so the same handler closes the
  // progress screen that is already up.
  if (package.size > kMaxWindowPackageBytes) {
    return post_update_event(app.window, *app.update.mailbox,
                             UpdateDownloadFailed{CoreError::invalid_input("Aktualizacja: paczka jest za duza")});
  }
  // Taken once and given to both jobs, so they agree on the end; time spent waiting for a job to
  // start counts too.
  const auto deadline = UpdateClock::now() + download_allowance(package.size);
  // Both jobs share ownership of the channel, so it lasts until the later of them ends, after this
  // function has returned.
  auto channel = std::make_shared<DownloadChannel>();
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path(error) / path_from_utf8(kUpdateDownloadFolderName);
  // The && starts the watcher only if the runner was started.
  const bool started =
      app.tasks.start_side_job([package, folder, deadline, channel](const StopSignal&) {
        run_update_download(package, folder, deadline, channel);
      }) &&
      app.tasks.start_side_job(
          [window = app.window, mailbox = app.update.mailbox, manifest, channel, deadline](const StopSignal& stop) {
            watch_download(window, *mailbox, manifest, *channel, deadline, stop);
          });
  if (started) return;
  // Covers both failures: no runner at all, or a runner left without a watcher. Nobody else would
  // report it, so the failure is posted here.
  channel->stop();
  post_update_event(app.window, *app.update.mailbox,
                    UpdateDownloadFailed{CoreError::io(std::make_error_code(std::errc::resource_unavailable_try_again))});
}

void on_download_finished(App& app, const UpdateDownloadFinished& finished) {
  // Another operation wins over the install: the downloaded file is not installed and the user is
  // told to check again later.
  if (other_work_running(app)) {
    leave_update_screen(app);
    return show_info_box(app.window, "Aktualizacja",
                         tr("Aktualizacja została pobrana, ale trwa inna operacja. Sprawdź aktualizacje ponownie po jej "
                         "zakończeniu."));
  }
  // Must be read before leave_update_screen, which switches from the progress screen to home.
  // Someone who stayed to watch is not asked again; someone who went elsewhere is asked first,
  // because the program is about to close.
  const bool watched = app.state.screen == Screen::Progress;
  leave_update_screen(app);
  if (!watched && !ask_yes_no(app.window, "Aktualizacja",
                              tr("Aktualizacja Kovra została pobrana. Zainstalować ją teraz? Program zostanie zamknięty."))) {
    return;
  }
  // A refusal here ends the update before any program file is replaced.
  if (!confirm_end_links_session(app, true, true)) return;
  // Runs on the window's thread. On an error the program stays open and shows it; only a success
  // leads to the restart.
  const auto installed = install_portable_update(finished.file, finished.manifest, exe_dir());
  if (!installed) return show_error_box(app.window, "Aktualizacja", installed.error().message());
  show_info_box(app.window, "Aktualizacja", tr("Zaktualizowano Kovra. Program uruchomi się ponownie."));
  restart_program(running_executable_path());
}

// ---- the installed copy's installer ----

void post_installer_launch(HWND window, UpdateMailbox& mailbox, InstallerLaunch launch) {
  {
    // The launch has its own slot beside the event, so a launch result and a check result can wait
    // together and one message is enough to collect both.
    const std::lock_guard lock(mailbox.lock);
    mailbox.launch = launch;
  }
  PostMessageW(window, kUpdateEventMessage, 0, 0);
}

// Waits while the system asks for consent to the installer's elevation.
void launch_installer(HWND window, UpdateMailbox& mailbox, const std::string& version, bool elevate, bool complete) {
  // The answer when the program's own path is unknown, and also when the launch succeeds but gives
  // no process to watch.
  InstallerLaunch outcome = DWORD{ERROR_FILE_NOT_FOUND};
  if (const auto program = running_executable_path()) {
    std::string digits;
    for (const char c : version) {
      // Only digits and dots reach the command line: "v1.4.2 beta" becomes "1.4.2", so nothing in
      // the version text can add another argument.
      if ((c >= '0' && c <= '9') || c == '.') digits += c;
    }
    const std::wstring parameters = wide((complete ? "--complete-install " : "--apply-update ") + digits);
    // ShellExecuteExW can pass the work to shell extensions that use COM, so COM is set up on this
    // job's thread first.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    // Asks for the process handle to be left open; the window later waits on it and closes it.
    execute.fMask = SEE_MASK_NOCLOSEPROCESS;
    execute.hwnd = window;
    // The verb "runas" brings up the consent prompt, while "open" starts the program without
    // asking for elevation. A declined prompt makes the call fail.
    execute.lpVerb = elevate ? L"runas" : L"open";
    execute.lpFile = program->c_str();
    execute.lpParameters = parameters.c_str();
    execute.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&execute)) {
      // Read straight after the failed call, before CoUninitialize can change the thread's last
      // error.
      outcome = GetLastError();
    } else if (execute.hProcess != nullptr) {
      outcome = execute.hProcess;
    }
    CoUninitialize();
  }
  post_installer_launch(window, mailbox, outcome);
}

}  // namespace

// Returns false when nothing was started. True means the progress screen is up and the result will
// come through the mailbox, even if the launch then fails. A caller inside a router command passes
// within_command, since that command itself can make the router busy.
bool confirm_and_install_update(App& app, const std::string& version, bool complete, bool within_command) {
  if (app.tasks.running() || (app.router.busy() && !within_command)) {
    show_info_box(app.window, "Aktualizacja", tr("Trwa inna operacja. Sprawdź aktualizacje ponownie po jej zakończeniu."));
    return false;
  }
  if (!confirm_end_links_session(app, true, true)) return false;
  const CopyKind kind = installed_copy_kind(exe_dir());
  show_update_progress(
      app,
      tr_format(complete ? "Dokończenie instalacji Kovra {0}" : "Aktualizacja Kovra {0}", {version}),
      tr(kind == CopyKind::User ? "Pobieranie i instalowanie nowej wersji…" : "Potwierdź aktualizację w oknie Windows…"),
      tr(complete ? "Pobrana paczka zostanie sprawdzona podpisem cyfrowym i sumą SHA-256, a Kovra uruchomi się ponownie."
                  : "Nowa wersja zostanie sprawdzona podpisem cyfrowym i sumą SHA-256, a Kovra uruchomi się ponownie."));
  UpdateWindow(app.window);
  // Kept until the installer ends, when on_installer_ended needs them to judge the run.
  app.update.pending_version = version;
  app.update.pending_complete = complete;
  app.update.busy = true;
  // A per-user copy is updated without elevation; every other kind goes through the consent
  // prompt.
  const bool elevate = kind != CopyKind::User;
  const bool started = app.tasks.start_side_job(
      [window = app.window, mailbox = app.update.mailbox, version, elevate, complete](const StopSignal&) {
        launch_installer(window, *mailbox, version, elevate, complete);
      });
  // Without a job no launch result would ever arrive, so an error code is posted in its place;
  // on_launch_result then clears busy and returns to the home screen.
  if (!started) post_installer_launch(app.window, *app.update.mailbox, DWORD{ERROR_NOT_ENOUGH_MEMORY});
  return true;
}

namespace {

void on_launch_result(App& app, InstallerLaunch launch) {
  if (const HANDLE* process = std::get_if<HANDLE>(&launch)) {
    auto& watch = app.update.installer_watch;
    // The watch owns its process handle, so an earlier one is closed before being replaced.
    if (watch) CloseHandle(watch->process);
    watch = InstallerWatch{*process, std::chrono::steady_clock::now()};
    set_control_text(app, ctl::progress::line, tr("Pobieranie i instalowanie nowej wersji…"));
    // The bar is shown full because no progress figures come from the installer here.
    app.progress_fraction = 1.0;
    InvalidateRect(app.window, nullptr, FALSE);
    SetTimer(app.window, kInstallerWatchTimer, kTickMs, nullptr);
    return;
  }
  // Every error code ends here with the same message, a declined consent prompt included; the code
  // itself is not shown.
  app.update.busy = false;
  show_screen(app, Screen::Home);
  show_info_box(app.window, "Aktualizacja",
                tr("Aktualizacja nie została uruchomiona (np. nie potwierdzono jej w oknie Windows). Kovra działa dalej w "
                "dotychczasowej wersji."));
}

// Any failed read, a missing file included, becomes an empty result, and it is left to
// installer_outcome to judge that together with the exit code.
std::optional<std::string> read_result_file() {
  const auto bytes = read_small_file(exe_dir() / path_from_utf8(kUpdateResultFileName), kResultFileMaxBytes,
                                     CoreError::limit(std::string(kUpdateResultFileName)));
  if (!bytes) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

void on_installer_ended(App& app, InstallerWatch watch) {
  KillTimer(app.window, kInstallerWatchTimer);
  app.update.busy = false;
  InstallerRun run{std::nullopt, std::nullopt, app.update.pending_version, app.update.pending_complete};
  DWORD code = 0;
  // The exit code must be read before the handle is closed; if that fails, it stays empty rather
  // than 0, which could pass for a success.
  if (GetExitCodeProcess(watch.process, &code)) run.exit_code = code;
  CloseHandle(watch.process);
  // Read only now that the process has ended, so the installer is no longer writing it.
  run.result_file = read_result_file();
  const auto outcome = installer_outcome(run);
  if (outcome) {
    clear_pending_open(app);
    // Does not return, so everything below is the failure path.
    restart_program(exe_dir() / "kovra.exe");
  }
  EnableWindow(control_window(app, ctl::progress::cancel), TRUE);
  show_screen(app, Screen::Home);
  show_error_box(app.window, "Aktualizacja", tr_format("Nie zaktualizowano Kovra: {0}", {outcome.error()}));
}

// ---- the check ----

void on_check_finished(App& app, const UpdateCheckFinished& finished) {
  const auto& outcome = finished.outcome;
  // Only a successful check moves the time of the last check; after a failed one
  // automatic_check_due still sees the older time.
  if (outcome) {
    app.settings.last_update_check = unix_now();
    (void)save_settings(app.settings);
  }
  // The && keeps newer from being read out of a failed outcome.
  switch (after_check(outcome.has_value(), finished.manual, outcome && outcome->newer)) {
    case AfterCheck::Nothing: return;
    case AfterCheck::ShowError: return show_error_box(app.window, "Aktualizacje", outcome.error().message());
    case AfterCheck::ShowLatest:
      // If the module offer was shown, it takes the place of the "latest version" message, so the
      // user does not get both.
      if (offer_pdf_module_install(app) != ModuleOffer::NotShown) return;
      return show_info_box(app.window, "Aktualizacje", tr_format("Masz najnowszą wersję Kovra ({0}).", {outcome->current}));
    case AfterCheck::AskInstall: break;
  }
  // Relies on after_check choosing AskInstall only for a check that succeeded.
  const UpdateCheck& check = *outcome;
  const std::string question = tr_format(
      "Dostępna jest nowa wersja Kovra {0} (masz {1}).\n\n{2}\n\nPobrać i zainstalować teraz?\nPobrana wersja zostanie "
      "sprawdzona podpisem cyfrowym i sumą SHA-256.",
      {check.latest, check.current, check.notes});
  if (!ask_yes_no(app.window, "Aktualizacja Kovra", question)) return;
  InstallCopy copy;
  copy.portable = is_portable();
  // Read after the user's answer, so it reflects what is under way now and not when the check
  // began.
  copy.busy = app.update.busy;
  copy.requires_installer = check.manifest.requires_installer;
  // For a portable copy the && skips the lookup of install locations.
  copy.program_files = !copy.portable && program_files_install(exe_dir(), read_install_locations(), program_files_folder());
  switch (install_road(copy)) {
    case InstallRoad::Nothing: return;
    case InstallRoad::Download:
      show_update_download(app, check.latest, check.manifest.portable.size);
      return start_download(app, check.manifest);
    case InstallRoad::ElevatedInstaller: confirm_and_install_update(app, check.latest, false); return;
    case InstallRoad::WebInstaller: break;
  }
  if (ask_yes_no(app.window, "Aktualizacja Kovra",
                 tr("Tę wersję zainstaluj instalatorem ze strony Kovra (automatyczna aktualizacja działa dla instalacji w "
                 "Program Files). Otworzyć stronę pobierania?"))) {
    open_https_url(system_shell_launcher(), product_address("#pobierz"));
  }
}

void handle_update_event(App& app) {
  std::optional<UpdateEvent> event;
  {
    const std::lock_guard lock(app.update.mailbox->lock);
    // The swap empties the slot, so an event is handled once. The handlers run after the lock is
    // released because they show dialogs; holding it would block side jobs and could deadlock if a
    // dialog let the next update message in.
    event.swap(app.update.mailbox->event);
  }
  // An empty slot is normal: the same message also announces launch results, and two posts may
  // leave a single event.
  if (!event) return;
  if (const auto* check = std::get_if<UpdateCheckFinished>(&*event)) return on_check_finished(app, *check);
  if (const auto* failed = std::get_if<UpdateDownloadFailed>(&*event)) {
    leave_update_screen(app);
    return show_error_box(app.window, "Aktualizacja", failed->error.message());
  }
  on_download_finished(app, std::get<UpdateDownloadFinished>(*event));
}

}  // namespace

void start_update_check(App& app, bool manual) {
  UpdateCheckGate gate;
  gate.busy = app.update.busy;
  gate.policy_off = policy_turns_updates_off();
  gate.has_key = release_verifying_key().has_value();
  gate.url = app.settings.update_url;
  // A refusal is explained only to someone who asked for the check; an automatic one ends
  // silently.
  if (const auto refusal = update_check_refusal(gate)) {
    if (manual) show_info_box(app.window, "Aktualizacje", tr(*refusal));
    return;
  }
  // check_for_update gives up on a silent host by itself; a window that ended meanwhile is told nothing.
  app.tasks.start_side_job([window = app.window, mailbox = app.update.mailbox, url = app.settings.update_url,
                            manual](const StopSignal& stop) {
    // Works on the job's own copy of the address, so later changes to the settings do not affect a
    // check under way.
    auto outcome = check_for_update(url);
    if (!stop.raised()) post_update_event(window, *mailbox, UpdateCheckFinished{std::move(outcome), manual});
  });
}

void start_automatic_update_check(App& app) {
  const AutomaticCheckClock clock{app.settings.check_updates, app.settings.update_interval_hours,
                                  app.settings.last_update_check, unix_now()};
  if (automatic_check_due(clock, policy_state())) start_update_check(app, false);
}

void on_update_message(App& app) {
  std::optional<InstallerLaunch> launch;
  {
    const std::lock_guard lock(app.update.mailbox->lock);
    launch.swap(app.update.mailbox->launch);
  }
  // A launch result is handled before any event taken from the same message.
  if (launch) on_launch_result(app, *launch);
  handle_update_event(app);
}

void on_update_download_timer(App& app) {
  // Other work may be using the progress screen, so nothing is drawn over it; the timer keeps
  // running and drawing resumes on a later tick.
  if (other_work_running(app)) return;
  const auto view = download_view(app.update.mailbox->received_bytes, app.update.mailbox->total_bytes);
  if (!view) return;
  app.progress_fraction = view->fraction;
  InvalidateRect(app.window, nullptr, FALSE);
  if (view->status) set_control_text(app, ctl::progress::line, *view->status);
}

void on_installer_watch_timer(App& app) {
  auto& installer_watch = app.update.installer_watch;
  // With nothing to watch, a stray tick only stops the timer.
  if (!installer_watch) {
    KillTimer(app.window, kInstallerWatchTimer);
    return;
  }
  // A zero timeout only asks whether the process has ended; a real wait would freeze the window.
  if (WaitForSingleObject(installer_watch->process, 0) == WAIT_TIMEOUT) {
    HWND cancel = control_window(app, ctl::progress::cancel);
    // At 59.8 seconds nothing changes, at 60 the button is offered. The enabled test makes this
    // happen once instead of on each later tick.
    if (std::chrono::steady_clock::now() - installer_watch->started >= kCloseOfferDelay && !IsWindowEnabled(cancel)) {
      set_control_text(app, ctl::progress::cancel, tr("Zamknij Kovra"));
      EnableWindow(cancel, TRUE);
    }
    return;
  }
  const InstallerWatch watch = *installer_watch;
  // Cleared before on_installer_ended, which may show a box: a tick arriving meanwhile finds no
  // watch and cannot handle the end, or close the handle, a second time.
  installer_watch.reset();
  on_installer_ended(app, watch);
}

bool installer_watched(const App& app) { return app.update.installer_watch.has_value(); }

// Returns false when no installer is watched. Otherwise it does not return: this process ends and
// the installer carries on as a process of its own.
bool close_for_installer(App& app) {
  if (!app.update.installer_watch) return false;
  clear_pending_open(app);
  ExitProcess(0);
}

void register_update_flow(App& app) {
  app.router.on_menu(cmd::check_updates, [&app](ControlId) { start_update_check(app, true); });
  app.router.on_screen(Screen::About, [&app](ControlId id) {
    // False tells the router that this control was not handled here.
    if (id != ctl::about::check_updates) return false;
    start_update_check(app, true);
    return true;
  });
}

}  // namespace kovra::gui
