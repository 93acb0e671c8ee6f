// The window's half of background tasks: the progress screen while a task runs, its 100 ms
// timer, the taskbar button's progress, Cancel, and the one result the task thread posts.
#include "gui/shell/app_windows.hpp"

#include <sstream>

#include "core/base/i18n.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/screens/pack/home_mode.hpp"
#include "gui/flows/link_task.hpp"
#include "gui/flows/pack_summary.hpp"
#include "gui/flows/task_progress.hpp"

namespace kovra::gui {

namespace {

// The main action of a task that did not fail becomes the home screen's emphasised tile, here
// and in the settings for the next start.
void note_home_mode(App& app, TaskKind kind, const TaskResult& result) {
  if (std::holds_alternative<CoreError>(result)) return;
  const auto* links = std::get_if<LinksResult>(&result);
  // The number of link answers matters only for a links task; other results pass 0.
  const auto mode = home_mode_after_task(kind, links != nullptr ? links->answers.size() : 0);
  // An unchanged mode stops here, which saves writing the settings file and repainting the tiles.
  if (!mode || *mode == app.state.home_mode) return;
  app.state.home_mode = *mode;
  app.settings.last_action = std::string(action_of_home_mode(*mode));
  (void)save_settings(app.settings);  // a failure only forgets the mode at the next start
  for (ControlId tile : {ctl::home::pack_tile, ctl::home::open_tile, ctl::home::links_tile}) {
    InvalidateRect(control_window(app, tile), nullptr, FALSE);
  }
}

void show_progress_screen(App& app, std::string_view title) {
  set_control_text(app, ctl::progress::title, title);
  set_control_text(app, ctl::progress::line, "Przygotowanie…");
  set_control_text(app, ctl::progress::item, "");
  set_control_text(app, ctl::progress::cancel, tr("Anuluj"));
  // cancel_task disables this button and changes its caption, so each new task has to restore
  // both.
  EnableWindow(control_window(app, ctl::progress::cancel), TRUE);
  app.progress_fraction = 0;
  // Remembers where on_task_finished returns to, and must be read before show_screen moves on. A
  // task started from Pack returns to Pack; one started while the progress screen is already up
  // returns to Home, since returning to the progress screen would leave the user stuck there.
  app.task_screen = app.state.screen == Screen::Progress ? Screen::Home : app.state.screen;
  show_screen(app, Screen::Progress);
}

void show_progress(App& app, const Progress& last, double elapsed) {
  app.progress_fraction = progress_fraction(last);
  InvalidateRect(app.window, nullptr, FALSE);
  set_control_text(app, ctl::progress::line, progress_line(last, elapsed));
  set_control_text(app, ctl::progress::item, last.current);
  set_taskbar_state(app, TBPF_NORMAL);
  // The list is null when init_task_support failed, and a total of 0 gives no ratio to show. The
  // cap keeps the bar within range: 120 done of 100 is sent as 100 of 100.
  if (app.taskbar_list != nullptr && last.total != 0) {
    app.taskbar_list->SetProgressValue(app.window, std::min(last.done, last.total), last.total);
  }
}

void show_outcome(App& app, const TaskOutcomeText& outcome) {
  if (outcome.failed) return show_error_box(app.window, "Błąd", outcome.text);
  show_info_box(app.window, "Kovra", outcome.text);
}

std::vector<std::filesystem::path> lines_as_paths(std::istringstream& lines) {
  std::vector<std::filesystem::path> paths;
  // A newline at the end adds no extra path: "a\nb\n" gives two. An empty line in between becomes
  // an empty path.
  for (std::string line; std::getline(lines, line);) paths.emplace_back(wide(line));
  return paths;
}

// "pack" output sources... (at the pack screen's level), "extract" archive target, "verify"
// archive, "hash" paths...
std::optional<TaskRequest> automation_request(std::string_view word, std::vector<std::filesystem::path> paths,
                                              const ScreenState& state) {
  // The first path is the output and the rest are sources, so out.zip, a, b packs a and b. The
  // output is copied before the erase, which shifts the sources over it.
  if (word == "pack" && paths.size() >= 2) {
    std::filesystem::path output = paths.front();
    paths.erase(paths.begin());
    PackOptions options;
    // A level code that is not recognised falls back to Normal.
    options.level = compression_level_from_code(state.level).value_or(CompressionLevel::Normal);
    return PackRequest{std::move(paths), std::move(output), std::move(options), std::nullopt, std::nullopt};
  }
  if (word == "extract" && paths.size() == 2) return ExtractRequest{paths[0], paths[1], {}, {}, nullptr};
  if (word == "verify" && paths.size() == 1) return VerifyRequest{paths[0], {}, nullptr};
  if (word == "hash" && !paths.empty()) return HashRequest{std::move(paths), {}};
  // An unknown word or a wrong number of paths ends here, and the driver gets 0 as its answer.
  return std::nullopt;
}

// The driver names a task by a word of its own.
struct AutomationKind {
  std::string_view word;
  // The source text of the progress screen's title; it goes through tr before it is shown.
  std::string_view title;
};
constexpr AutomationKind kAutomationKinds[] = {
    {"pack", "Pakowanie"},
    {"extract", "Rozpakowywanie"},
    {"verify", "Sprawdzanie integralności"},
    {"hash", "Obliczanie sum kontrolnych"},
};

}  // namespace

void set_taskbar_state(App& app, TBPFLAG state) {
  // Without a taskbar list neither the button nor app.taskbar_state changes.
  if (app.taskbar_list == nullptr) return;
  app.taskbar_list->SetProgressState(app.window, state);
  app.taskbar_state = state;
}

void init_task_support(App& app) {
  ITaskbarList3* list = nullptr;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                              reinterpret_cast<void**>(&list)))) {
    // taskbar_list keeps its earlier value, and its users here test it for null, so tasks still
    // run without taskbar progress.
    return;
  }
  // A failed initialisation leaves a list whose calls fail harmlessly.
  (void)list->HrInit();
  app.taskbar_list = list;
}

bool start_task(App& app, TaskRequest request, std::string_view title) {
  // Only one task runs at a time. The test comes before anything else so that a refused start
  // leaves the screen and the PDF password as they were.
  if (app.tasks.running()) return false;
  if (task_kind(request) != TaskKind::PdfLock) forget_pdf_password(app);
  HWND window = app.window;
  show_progress_screen(app, title);
  // The callback captures only the window handle and posts, so the task thread neither touches app
  // nor waits for the window. The message is handled after this function returns to the message
  // loop, so the timer set below already exists when on_task_finished kills it.
  app.tasks.start(std::move(request), [window] { PostMessageW(window, kTaskFinishedMessage, 0, 0); });
  set_taskbar_state(app, TBPF_INDETERMINATE);
  SetTimer(app.window, kProgressTimer, 100, nullptr);
  return true;
}

void cancel_task(App& app) {
  // Only an accepted request changes the screen. The task is still running then; its end arrives
  // through on_task_finished as usual.
  if (app.tasks.cancel() != CancelOutcome::Requested) return;
  clear_pending_open(app);
  set_control_text(app, ctl::progress::cancel, "Przerywanie…");
  EnableWindow(control_window(app, ctl::progress::cancel), FALSE);
}

void on_progress_timer(App& app) {
  const auto view = app.tasks.progress();
  if (!view) return;
  // Once the task has reported progress, that is shown; before the first report, a waiting line
  // stands in if the task's kind has one.
  if (view->last) return show_progress(app, *view->last, view->elapsed);
  if (auto waiting = waiting_line(app.tasks.kind())) set_control_text(app, ctl::progress::line, *waiting);
}

void on_task_finished(App& app) {
  // Read before finish() takes the result, because the steps below still need the kind.
  const TaskKind kind = app.tasks.kind();
  auto result = app.tasks.finish();
  // A message without a result to collect changes nothing, and the timer keeps running.
  if (!result) return;
  KillTimer(app.window, kProgressTimer);
  set_taskbar_state(app, TBPF_NOPROGRESS);
  if (kind == TaskKind::Pack) forget_pack_identity_choices(app);
  // Only a successful pack keeps its pending passwords.
  if (kind == TaskKind::Pack && !std::holds_alternative<PackResult>(*result)) drop_pending_passwords(app);
  if (!app.close_requested) {
    note_home_mode(app, kind, *result);
    // A flow that answers true has taken over the result, so no screen or box follows.
    if (flow_task_finished(app, *result, kind)) return;
    if (const auto* error = std::get_if<CoreError>(&*result)) {
      const ResultSummary summary = failure_summary(*error, kind);
      return show_result_screen(app, false, summary.title, summary.lines, std::nullopt);
    }
    show_screen(app, app.task_screen);
    return show_outcome(app, task_outcome_text(*result));
  }
  // A pack that finished before the cancel reached it leaves its password for the vault.
  const auto* packed = std::get_if<PackResult>(&*result);
  if (packed != nullptr && pending_passwords_hold_close(app)) {
    // The close is called off so that the user can still deal with the password on the result
    // screen.
    app.close_requested = false;
    return show_pack_result(app, *packed);
  }
  show_screen(app, app.task_screen);
  if (auto outcome = closing_outcome_text(*result)) show_outcome(app, *outcome);
  // Posted rather than sent, so this handler finishes first and the close then starts afresh with
  // the task's result already collected.
  PostMessageW(app.window, WM_CLOSE, 0, 0);
}

LRESULT start_task_from_automation(App& app, const COPYDATASTRUCT& data) {
  if (!app.automation || data.dwData != kStartTaskCopyTag || data.lpData == nullptr) return 0;
  // The text is built from cbData bytes, so the sender needs no terminator. The first line is the
  // task word and the others are its paths: "verify\na.zip" checks a.zip.
  std::istringstream lines(std::string(static_cast<const char*>(data.lpData), data.cbData));
  std::string word;
  std::getline(lines, word);
  for (const AutomationKind& known : kAutomationKinds) {
    if (word != known.word) continue;
    auto request = automation_request(known.word, lines_as_paths(lines), app.state);
    // The answer is 1 only when a task really started; a bad request and a task already running
    // both give 0.
    return request && start_task(app, std::move(*request), tr(known.title)) ? 1 : 0;
  }
  return 0;
}

}  // namespace kovra::gui
