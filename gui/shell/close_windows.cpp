// The close sequence of the main window: a running task is cancelled first (after asking) and
// the window closes by itself when the task has ended; otherwise the user confirms the end.
#include "core/base/i18n.hpp"
#include "gui/shell/app_windows.hpp"
#include "gui/shell/clipboard_windows.hpp"

namespace kovra::gui {

namespace {

void close_while_task_runs(App& app) {
  if (app.close_requested) return;
  const TaskKind kind = app.tasks.kind();
  if (kind == TaskKind::Identity) {
    return show_info_box(app.window, "Kovra",
                         tr("Trwa zapisywanie tożsamości. Zaczekaj chwilę - tej operacji nie można przerwać."));
  }
  if (kind == TaskKind::PdfLock) {
    return show_info_box(app.window, "Kovra",
                         tr("Trwa zapisywanie PDF z hasłem. Zaczekaj chwilę - tej operacji nie można przerwać."));
  }
  if (!ask_yes_no(app.window, "Kovra", tr("Trwa operacja. Przerwać ją i zamknąć Kovra?"))) return;
  // The task may have ended while the question was open: its result then closes the window.
  app.close_requested = true;
  if (app.tasks.running()) cancel_task(app);
  else PostMessageW(app.window, WM_CLOSE, 0, 0);
}

// The question of the end (not again after a close that was confirmed while a task ran), and
// for an open link session whether to save its report first; the drop target refuses files
// while they are open.
bool confirm_end(App& app) { return confirm_end_links_session(app, true, app.close_requested); }

}  // namespace

void on_close_request(App& app) {
  // The installer may still be waiting for the user's consent: ending now may leave its window
  // without anyone watching for its result.
  if (installer_watched(app) &&
      !ask_yes_no(app.window, "Kovra", tr("Instalator aktualizacji jeszcze się nie pojawił. Zamknąć Kovra?"))) {
    return;
  }
  if (app.tasks.running()) return close_while_task_runs(app);
  if (app.end_question_open) return;
  if (app.router.busy()) {
    // A handler further up holds the flow state (a close from its box's message loop): the
    // window closes once that handler has returned (see the command handler).
    if (!app.close_requested && ask_yes_no(app.window, "Kovra", tr("Trwa operacja. Przerwać ją i zamknąć Kovra?"))) {
      app.close_requested = true;
    }
    return;
  }
  if (!confirm_end(app)) {
    app.close_requested = false;
    return;
  }
  clear_pending_open(app);
  clear_clipboard_if_ours(app.window);
  DestroyWindow(app.window);
}

}  // namespace kovra::gui
