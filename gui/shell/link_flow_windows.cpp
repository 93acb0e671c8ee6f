// The link-analysis screen: the session's queue, its ways in (home button and tile, menu items,
// the Explorer verb), the task "links" that analyses the pending files in worker processes, and
// the texts and buttons that follow the session. Decisions live in gui/flows/link_task.
#include "core/base/i18n.hpp"
#include "core/disk/selection.hpp"
#include "gui/flows/link_task.hpp"
#include "gui/shell/app_windows.hpp"

namespace kovra::gui {

namespace {

constexpr ControlId kLinkStatus = 1702;
constexpr ControlId kLinkQueue = 1703;
constexpr ControlId kHomeHint = 1718;
constexpr std::string_view kLinkTitle = "Analiza linków";

// EnableWindow is called just when the state really changes, so update_links_status can run often
// without disturbing the controls. A control that does not exist is passed over.
void set_enabled(App& app, ControlId id, bool enabled) {
  HWND control = control_window(app, id);
  if (control != nullptr && (IsWindowEnabled(control) != FALSE) != enabled) EnableWindow(control, enabled ? TRUE : FALSE);
}

// The path itself is looked at, without following a link. A path whose metadata cannot be read
// counts as no file, so one deleted since it was selected drops out of the queue's input.
bool is_selected_file(const std::filesystem::path& path) {
  const auto item = read_item_metadata(path, LinkMode::no_follow);
  return item && !item->is_folder();
}

// The files of the current screen's list: the home selection, or the pack sources on the pack
// screens; folders are left out.
std::vector<std::filesystem::path> check_link_files(const App& app) {
  // Screens other than Home, Pack and AdvancedOptions give an empty list; from the queue screen,
  // check_links therefore goes on with the files already in the session.
  const bool packing = app.state.screen == Screen::Pack || app.state.screen == Screen::AdvancedOptions;
  const auto& list = packing ? app.pack_sources : app.state.screen == Screen::Home ? app.selection : std::vector<std::filesystem::path>{};
  std::vector<std::filesystem::path> files;
  for (const auto& path : list) {
    if (is_selected_file(path)) files.push_back(path);
  }
  return files;
}

// Starts from the session's own facts and adds counts from the selection, reading each path's
// metadata from disk on every call. Unlike check_link_files, it uses the home selection on all
// screens but the two pack screens. An unreadable path counts neither as a file nor as a folder.
LinkStatusFacts current_facts(const App& app) {
  LinkStatusFacts facts = link_session_facts(app.link_session);
  const bool packing = app.state.screen == Screen::Pack || app.state.screen == Screen::AdvancedOptions;
  for (const auto& path : packing ? app.pack_sources : app.selection) {
    const auto item = read_item_metadata(path, LinkMode::no_follow);
    if (!item) continue;
    if (item->is_folder()) {
      facts.folder_selected = true;
    } else {
      ++facts.usable_selected;
    }
  }
  return facts;
}

// Callers change the session first and call this afterwards: the texts and the enabled buttons are
// all derived from the session as it stands now.
void show_link_summary(App& app, LinkView view) {
  const LinkScreenText text = link_analysis_summary(app.link_session, view);
  set_control_text(app, kLinkStatus, text.status);
  set_control_text(app, kLinkQueue, text.body);
  update_links_status(app);
}

void add_picked_files(App& app) {
  const auto picked = pick_archives_to_open(app.window, "Dodaj pliki do analizy linków (PDF, TXT, HTML, URL)", false, false);
  if (!picked.empty()) add_to_link_queue(app, picked);
}

// Files of the current list join the queue first. If that fails, the error has been shown already
// and no analysis starts. With no files in the list the session's own are analysed, and with an
// empty session nothing happens.
void check_links(App& app) {
  if (auto files = check_link_files(app); !files.empty() && !add_to_link_queue(app, std::move(files))) return;
  if (!app.link_session.files.empty()) start_links_task(app);
}

void add_files(App& app, ControlId id) {
  auto files = check_link_files(app);
  // Command 1710 takes the files already selected. The other commands, and 1710 without a selected
  // file, ask with the file dialog instead.
  if (id == 1710 && !files.empty()) {
    add_to_link_queue(app, std::move(files));
    return;
  }
  add_picked_files(app);
}

// Gives the session's paths in their first-seen order, each once. add_to_link_queue relies on that
// order to tell which merged paths are new.
std::vector<std::filesystem::path> session_paths(const App& app) {
  std::vector<std::filesystem::path> paths;
  for (const LinkSessionFile& file : app.link_session.files) {
    if (std::ranges::find(paths, file.path) == paths.end()) paths.push_back(file.path);
  }
  return paths;
}

// Saving the report page is not offered yet: Yes (save the report first) keeps the session, so
// that no result is lost without the report the user asked for.
bool user_lets_session_end(App& app, bool closing_program, bool skip_first_question) {
  const SessionEndQuestions questions =
      session_end_questions(closing_program, skip_first_question, !app.link_session.files.empty());
  // Answering No here keeps the session at once. The report question that may follow ends it just
  // on No; Cancel keeps it, as Yes does.
  if (questions.end && !ask_yes_no_default_no(app.window, "Zakończ", tr(*questions.end))) return false;
  if (!questions.report) return true;
  return ask_yes_no_cancel(app.window, "Zakończenie analizy", tr(*questions.report)) == IDNO;
}

}  // namespace

bool confirm_end_links_session(App& app, bool closing_program, bool skip_first_question) {
  // A message box keeps dispatching messages, so a second request to end can arrive while the
  // question is still open. It is answered with false, and no second box appears over the first.
  if (app.end_question_open) return false;
  app.end_question_open = true;
  const bool ending = user_lets_session_end(app, closing_program, skip_first_question);
  app.end_question_open = false;
  if (!ending) return false;
  // The password queue goes together with the session, so that no PDF of the ended analysis stays
  // queued.
  app.link_session = LinkSession{};
  app.link_pdf_queue.clear();
  set_control_text(app, kLinkQueue, "");
  return true;
}

// Returns true once the merge succeeds, even if all the paths were duplicates and nothing was
// added. False means an empty input or a refused merge, and the session is then unchanged.
bool add_to_link_queue(App& app, std::vector<std::filesystem::path> paths) {
  if (paths.empty()) return false;
  const std::vector<std::filesystem::path> current = session_paths(app);
  auto merged = selection_add_paths(current, std::move(paths), true, kLinkQueueMaxFiles);
  if (!merged) {
    show_error_box(app.window, kLinkTitle, merged.error().message());
    return false;
  }
  // The merged list begins with the current paths and the new ones follow. With 3 current and 5
  // merged paths, indexes 3 and 4 are appended, without a result; earlier entries keep theirs.
  for (std::size_t at = current.size(); at < merged->paths.size(); ++at) {
    app.link_session.files.push_back({merged->paths[at], std::nullopt});
  }
  show_link_summary(app, LinkView::Queue);
  show_screen(app, Screen::LinkQueue);
  report_skipped_duplicates(app, merged->skipped);
  return true;
}

// The pending files are copied into the request, so the task works on its own list. With nothing
// pending, the queue is shown again and no task starts.
void start_links_task(App& app) {
  auto pending = pending_link_files(app.link_session);
  if (pending.empty()) {
    show_link_summary(app, LinkView::Queue);
    return show_screen(app, Screen::LinkQueue);
  }
  start_task(app, LinksRequest{std::move(pending), std::nullopt}, "links", "Analiza linków — plik po pliku");
}

// Recomputes every button from the session and the selection, so it can be called after any change
// to either. The home hint is compared first and rewritten just when its text differs.
void update_links_status(App& app) {
  const LinkStatus status = link_status(current_facts(app));
  const std::string hint(status.home_hint.empty() ? std::string_view() : tr(status.home_hint));
  if (control_text(app, kHomeHint) != hint) set_control_text(app, kHomeHint, hint);
  set_enabled(app, 1706, status.check);
  set_enabled(app, 1704, status.add_first);
  set_enabled(app, 1705, status.add_more);
  set_enabled(app, 1707, status.show_all);
  set_enabled(app, 1744, status.pack);
  set_enabled(app, 1719, status.show_all_home);
  // Neither the report page nor the sandbox is offered here yet.
  set_enabled(app, 1708, false);
  set_enabled(app, 1720, false);
  set_enabled(app, 1749, false);
  set_control_text(app, 1751,
                   tr("Piaskownica Windows: nie jest włączona na tym komputerze. Włączysz ją w „Włącz lub wyłącz "
                      "funkcje systemu Windows” (Windows 10/11 Pro, Enterprise albo Education)."));
}

// False leaves the result of a task with another tag to other handlers. For this task, a result
// that is not LinksResult empties the password queue and shows the session as it was.
bool on_links_task_finished(App& app, const TaskResult& result, std::string_view tag) {
  if (tag != "links") return false;
  if (const auto* links = std::get_if<LinksResult>(&result)) {
    // The PDFs that want a password stay queued for the password prompt.
    (void)present_links_result(app.link_session, app.link_pdf_queue, *links);
    show_link_summary(app, LinkView::Queue);
    show_screen(app, Screen::LinkQueue);
    return true;
  }
  app.link_pdf_queue.clear();
  show_link_summary(app, LinkView::Queue);
  show_screen(app, Screen::LinkQueue);
  // The box comes after the screen change, so the queue is already behind it. A result that is
  // neither links nor an error ends without a message.
  if (const auto* error = std::get_if<CoreError>(&result)) show_error_box(app.window, kLinkTitle, error->message());
  return true;
}

// The handlers keep a reference to app, so app must outlive its router's use. Buttons and menu
// items for the same action share one function, which keeps their behaviour equal.
void register_link_flow(App& app) {
  CommandRouter& router = app.router;
  router.on_final({105, 1706}, [&app](ControlId) { check_links(app); });
  router.on_menu(1250, [&app](ControlId) { check_links(app); });
  router.on_final({1700, 1704, 1705}, [&app](ControlId id) { add_files(app, id); });
  router.on_menu(1710, [&app](ControlId id) { add_files(app, id); });
  router.on_final({1707}, [&app](ControlId) { show_link_summary(app, LinkView::AllLinks); });
  router.on_final({1719}, [&app](ControlId) {
    show_link_summary(app, LinkView::AllLinks);
    show_screen(app, Screen::LinkQueue);
  });
  router.on_final({1709}, [&app](ControlId) {
    if (confirm_end_links_session(app, false, false)) show_screen(app, Screen::Home);
  });
  // Packing gets each session file once, whether or not it has been analysed.
  router.on_final({1744}, [&app](ControlId) { start_pack_for_paths(app, session_paths(app), false); });
}

}  // namespace kovra::gui
