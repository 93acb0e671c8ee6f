// The link-analysis screen: the session's queue, its ways in (home button and tile, menu items,
// the Explorer verb), the task "links" that analyses the pending files in worker processes, and
// the texts and buttons that follow the session. Decisions live in gui/flows/link_task.

#include "core/base/i18n.hpp"
#include "gui/base/menu_bar.hpp"
#include "core/base/text.hpp"
#include "core/disk/selection.hpp"
#include "core/reports/link_report_page.hpp"
#include "core/reports/link_report_pdf.hpp"
#include "core/system/atomic_file.hpp"
#include "core/system/win.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/flows/link_task.hpp"
#include "gui/shell/app_windows.hpp"
#include "gui/shell/sandbox.hpp"
#include "gui/shell/shell_helpers.hpp"

namespace kovra::gui {

namespace {

constexpr std::string_view kLinkTitle = "Analiza linków";

// A control that does not exist is skipped. IsWindowEnabled promises only a nonzero value, so it
// is turned into a bool before the comparison, and a control already in the wanted state is left
// alone.
void set_enabled(App& app, ControlId id, bool enabled) {
  HWND control = control_window(app, id);
  if (control != nullptr && (IsWindowEnabled(control) != FALSE) != enabled) EnableWindow(control, enabled ? TRUE : FALSE);
}

// Has three answers: folder, not a folder, or nothing when the metadata cannot be read. no_follow
// makes the answer describe a link itself and not its target.
std::optional<bool> is_folder_now(const std::filesystem::path& path) {
  const auto item = read_item_metadata(path, LinkMode::no_follow);
  if (!item) return std::nullopt;
  return item->is_folder();
}

// The files of the current screen's list: the home selection, or the pack sources on the pack
// screens; folders are left out, and the person is told so.
std::vector<std::filesystem::path> check_link_files(const App& app) {
  // Other screens yield an empty list. This is why the check button on the queue screen adds
  // nothing here and check_links goes on to the files already in the session.
  const bool packing = app.state.screen == Screen::Pack || app.state.screen == Screen::AdvancedOptions;
  // The last branch is a temporary, so the whole expression is one too: the chosen list is copied,
  // and the reference keeps that copy alive to the end of the function.
  const auto& list = packing ? app.pack.sources : app.state.screen == Screen::Home ? app.pack.selection : std::vector<std::filesystem::path>{};
  LinkFilePick pick = pick_link_files(list, is_folder_now);
  if (pick.skipped_folders > 0) show_info_box(app.window, "Analiza linków", skipped_folders_notice(pick.skipped_folders));
  // A member of a local object is not moved on return by itself; without std::move the vector
  // would be copied.
  return std::move(pick.files);
}

// Joins what the session knows with the sandbox's state and the current selection. Each call reads
// the metadata of every selected path from disk, so the facts are fresh but not free.
LinkStatusFacts current_facts(const App& app) {
  LinkStatusFacts facts = link_session_facts(app.links.session);
  facts.sandbox_installed = windows_sandbox_available();
  facts.sandbox_running = sandbox_running();
  const bool packing = app.state.screen == Screen::Pack || app.state.screen == Screen::AdvancedOptions;
  for (const auto& path : packing ? app.pack.sources : app.pack.selection) {
    const auto item = read_item_metadata(path, LinkMode::no_follow);
    // An item that cannot be read counts as neither file nor folder. Two readable files, one
    // folder and one vanished path add 2 to usable_selected and set folder_selected.
    if (!item) continue;
    if (item->is_folder()) {
      facts.folder_selected = true;
    } else {
      ++facts.usable_selected;
    }
  }
  return facts;
}

// Writes the texts and refreshes the buttons but does not change the screen; callers that may be
// elsewhere call show_screen themselves.
void show_link_summary(App& app, LinkView view) {
  const LinkScreenText text = link_analysis_summary(app.links.session, view);
  set_control_text(app, ctl::link_queue::summary, text.status);
  set_control_text(app, ctl::link_queue::queue, text.body);
  update_links_status(app);
}

void add_picked_files(App& app) {
  const auto picked = pick_archives_to_open(app.window, "Dodaj pliki do analizy linków (PDF, TXT, HTML, URL)", false, false);
  if (!picked.empty()) add_to_link_queue(app, picked);
}

// Files from the current list join the session first, and a refused addition stops before any
// analysis. With no such files the session's own pending ones are analysed, so the same function
// serves the home tile, the menu and the queue's button.
void check_links(App& app) {
  if (auto files = check_link_files(app); !files.empty() && !add_to_link_queue(app, std::move(files))) return;
  if (!app.links.session.files.empty()) start_links_task(app);
}

// Only the menu command looks at the current list; the buttons go straight to the file picker. The
// picker also opens for the menu command when that list holds no files, but not when the queue
// refuses the files it was given.
void add_files(App& app, ControlId id) {
  auto files = id == cmd::add_link_files ? check_link_files(app) : std::vector<std::filesystem::path>{};
  if (!files.empty()) {
    add_to_link_queue(app, std::move(files));
    return;
  }
  add_picked_files(app);
}

// Lists each path once, in the order of its first appearance: A, B, A gives A, B.
// add_to_link_queue relies on the length of this list, not on the number of session entries.
std::vector<std::filesystem::path> session_paths(const App& app) {
  std::vector<std::filesystem::path> paths;
  for (const LinkSessionFile& file : app.links.session.files) {
    if (std::ranges::find(paths, file.path) == paths.end()) paths.push_back(file.path);
  }
  return paths;
}

constexpr std::string_view kReportTitle = "Raport linków";

std::vector<LinkRecord> link_report_rows(const LinkSession& session, bool include_pending) {
  std::vector<LinkRecord> rows;
  // The loop never changes the position itself: next_link_report_row has to move it forward, and
  // its first empty answer ends the loop.
  for (std::size_t at = 0; auto row = next_link_report_row(session, at, include_pending);) rows.push_back(std::move(*row));
  return rows;
}

// Starts the page's own report server and writes the page that posts to it; a page that could
// not be written stops its server at once, and the server of an older page keeps running.
bool write_report_page(App& app, const std::filesystem::path& target, const std::vector<LinkRecord>& rows) {
  // The server must start before the page is rendered, because the page contains its address.
  auto server = start_report_server(rows, compose_link_report_pdf);
  if (!server) {
    show_error_box(app.window, kReportTitle, server.error().message());
    return false;
  }
  auto page = render_link_report_html(rows, server->url);
  // A rendering error is carried over into the same status as a writing error, so both take the
  // one failure path below, which also stops the new server.
  Status written = page ? write_file_atomic(target, std::as_bytes(std::span(*page))) : Status(std::unexpected(page.error()));
  if (!written) {
    server->stop->store(true);
    show_error_box(app.window, kReportTitle, written.error().message());
    return false;
  }
  if (app.links.report_server) app.links.report_server->stop->store(true);
  app.links.report_server = std::move(*server);
  return true;
}

// Leaves report_server alone: the page may have been saved a moment ago by
// confirm_end_links_session and still needs its server after the session is gone.
void end_session(App& app) {
  app.links.session = LinkSession{};
  app.links.pdf_queue.clear();
  set_control_text(app, ctl::link_queue::queue, "");
  update_links_status(app);
}

// The password prompt for the next PDF of the link analysis that could not be read without one.
void ask_link_pdf_password(App& app, const LinkPdfWait& wait) {
  // The pending path is what makes link_prompt_command claim the commands of the password screen,
  // so it is set before that screen appears. The path stays in the session as well; this is only
  // the one being asked about.
  app.links.pdf_pending = wait.path;
  app.state.prompt_for_link_pdf_password = true;
  set_control_text(app, ctl::prompt::heading, tr("PDF jest chroniony hasłem"));
  set_control_text(app, ctl::prompt::subject,
                   tr_format("Plik „{0}” jest chroniony hasłem. Wpisz hasło, aby sprawdzić odnośniki - Kovra odszyfruje "
                             "dokument tylko w pamięci, a plik zostanie bez zmian.",
                             {path_to_utf8(wait.path)}));
  set_control_text(app, ctl::prompt::password, "");
  set_control_text(app, ctl::prompt::message, wait.wrong_password ? tr("Nieprawidłowe hasło.") : "");
  show_screen(app, Screen::OpenPassword);
  // Focus comes last, when the screen with the field has been shown.
  SetFocus(control_window(app, ctl::prompt::password));
}

// The typed password goes straight into a secret and on to the worker's standard input.
void analyse_with_password(App& app) {
  // Only the length is read here, so an empty field costs no secret buffer. The pending path is
  // kept, and the person can simply type again.
  if (GetWindowTextLengthW(control_window(app, ctl::prompt::password)) == 0)
    return set_control_text(app, ctl::prompt::message, tr("Wpisz hasło."));
  SecretBuffer password = control_secret_text(app, ctl::prompt::password);
  // Cleared as soon as the secret has been copied, so that the edit control does not go on holding
  // the password while the task runs.
  set_control_text(app, ctl::prompt::password, "");
  // Relies on link_prompt_command having checked that a path is pending. Moving the path out
  // leaves the optional engaged, so without the reset later commands on the password screen would
  // still be taken for this prompt.
  std::filesystem::path path = std::move(*app.links.pdf_pending);
  app.links.pdf_pending.reset();
  app.state.prompt_for_link_pdf_password = false;
  start_task(app, LinksRequest{{std::move(path)}, std::move(password)}, "Analiza linków — plik po pliku");
}

// Leaving one prompt gives up all PDFs still waiting for a password, not just the one shown. Their
// entries stay in the session.
void skip_pdf_passwords(App& app) {
  app.links.pdf_pending.reset();
  app.state.prompt_for_link_pdf_password = false;
  app.links.pdf_queue.clear();
  set_control_text(app, ctl::prompt::password, "");
  show_link_summary(app, LinkView::Queue);
  show_screen(app, Screen::LinkQueue);
}

// Returns true when the command has been dealt with. Without a pending PDF it returns false at
// once, which leaves the shared password screen's commands to its other users.
bool link_prompt_command(App& app, ControlId id) {
  if (!app.links.pdf_pending) return false;
  if (id == ctl::prompt::open || id == kEnterCommand) {
    analyse_with_password(app);
    return true;
  }
  if (id == ctl::prompt::back || id == kEscapeCommand) {
    skip_pdf_passwords(app);
    return true;
  }
  return false;
}

}  // namespace

// True means that the page was written; a cancelled dialog, a refused name and a failed write all
// give false. Without include_pending the save is refused while files still wait for analysis, and
// this is tested before the dialog opens.
bool save_link_report_page(App& app, bool include_pending, bool open_after) {
  if (!include_pending && !pending_link_files(app.links.session).empty()) return false;
  const std::vector<LinkRecord> rows = link_report_rows(app.links.session, include_pending);
  if (rows.empty()) return false;
  const auto target = pick_save_path(app.window, path_from_utf8(kLinkReportFileName), "Zapisz lokalny raport HTML");
  if (!target) return false;
  if (!is_link_report_page_name(*target)) {
    show_error_box(app.window, kReportTitle, "Wybierz plik z rozszerzeniem .html lub .htm.");
    return false;
  }
  // Checked after the dialog, since only then is the target known, and before the server starts or
  // anything is written.
  if (link_session_contains_path(app.links.session, *target)) {
    show_error_box(app.window, kReportTitle, "Raport nie może nadpisać analizowanego pliku.");
    return false;
  }
  if (!write_report_page(app, *target, rows)) return false;
  if (open_after) shell_open_path(system_shell_launcher(), *target);
  return true;
}

// Message boxes keep handling window messages, so a second request to end can arrive while a
// question is open. The flag makes that request return false and not ask again; every path past
// this point must clear it.
bool confirm_end_links_session(App& app, bool closing_program, bool skip_end_question) {
  if (app.end_question_open) return false;
  app.end_question_open = true;
  const EndSessionQuestions questions =
      end_session_questions(closing_program, skip_end_question, !app.links.session.files.empty());
  // No end question counts as consent. The offer to save comes only after that consent.
  bool agreed = !questions.end || ask_yes_no_default_no(app.window, "Zakończ", tr(*questions.end));
  if (agreed && questions.save_first) {
    switch (ask_yes_no_cancel(app.window, "Zakończenie analizy", tr(*questions.save_first))) {
      // Yes ends the session only if the save succeeds: cancelling the save dialog, or a failed
      // write, keeps the session. Files not yet analysed are included, and the page is opened only
      // when the program is staying open.
      case BoxAnswer::Yes: agreed = save_link_report_page(app, true, !closing_program); break;
      case BoxAnswer::No: break;
      case BoxAnswer::Cancel: agreed = false; break;
    }
  }
  app.end_question_open = false;
  if (agreed) end_session(app);
  return agreed;
}

// False means that no path was given or the merge failed, and then the session is unchanged. True
// means the merge went through, even if it added no new file.
bool add_to_link_queue(App& app, std::vector<std::filesystem::path> paths) {
  if (paths.empty()) return false;
  const std::vector<std::filesystem::path> current = session_paths(app);
  auto merged = selection_add_paths(current, std::move(paths), true, kLinkQueueMaxFiles);
  if (!merged) {
    show_error_box(app.window, kLinkTitle, merged.error().message());
    return false;
  }
  // The merged list begins with the current paths, so only its tail is new. With 3 current and 5
  // merged paths, entries 3 and 4 are appended without an answer, while the older entries keep
  // theirs.
  for (std::size_t at = current.size(); at < merged->paths.size(); ++at) {
    app.links.session.files.push_back({merged->paths[at], std::nullopt});
  }
  show_link_summary(app, LinkView::Queue);
  show_screen(app, Screen::LinkQueue);
  report_skipped_duplicates(app, merged->skipped);
  return true;
}

// With nothing pending no task is started and the queue is simply shown. The requests made here
// carry no password; analyse_with_password sends those that do.
void start_links_task(App& app) {
  auto pending = pending_link_files(app.links.session);
  if (pending.empty()) {
    show_link_summary(app, LinkView::Queue);
    return show_screen(app, Screen::LinkQueue);
  }
  start_task(app, LinksRequest{std::move(pending), std::nullopt}, "Analiza linków — plik po pliku");
}

// Runs after each summary and whenever a screen is shown, so it must be harmless to repeat. All
// enabling follows one link_status answer, which keeps the home screen, the queue screen and the
// menu in agreement.
void update_links_status(App& app) {
  const LinkStatus status = link_status(current_facts(app));
  const std::string hint(status.home_hint.empty() ? std::string_view() : tr(status.home_hint));
  // The hint is compared first, so an unchanged text is not written to the control again.
  if (control_text(app, ctl::home::status) != hint) set_control_text(app, ctl::home::status, hint);
  set_enabled(app, ctl::link_queue::check, status.check);
  set_enabled(app, ctl::link_queue::add_file, status.add_first);
  set_enabled(app, ctl::link_queue::add_another, status.add_more);
  set_enabled(app, ctl::link_queue::show_all, status.show_all);
  set_enabled(app, ctl::link_queue::pack, status.pack);
  set_enabled(app, ctl::home::show_all_links, status.show_all_home);
  set_enabled(app, ctl::link_queue::report, status.report);
  set_enabled(app, ctl::home::link_report, status.report_home);
  set_enabled(app, ctl::home::links_tile, status.check_home);
  set_enabled(app, ctl::home::link_analysis_tile, status.check_home);
  // A menu item has no window of its own, so set_enabled cannot reach it.
  EnableMenuItem(GetMenu(app.window), cmd::check_links_in_file,
                 static_cast<UINT>(MF_BYCOMMAND | (status.check_home ? MF_ENABLED : MF_GRAYED)));
  set_enabled(app, ctl::link_queue::sandbox, status.sandbox);
  set_control_text(app, ctl::link_queue::sandbox_status, tr(status.sandbox_line));
}

// Gathers the four places a document can come from, then calls the overload that takes sources;
// that one does the choosing, with is_plain_file passed in as its test.
std::vector<std::filesystem::path> collect_document_tool_files(const App& app, bool pdf_only) {
  const DocumentToolSources sources{session_paths(app), app.pack.selection,
                                    selected_list_rows(control_window(app, ctl::home::files)),
                                    app.pdf_protect.pdf_file};
  return collect_document_tool_files(sources, pdf_only, is_plain_file);
}

namespace {

// False leaves the result of another kind of task to its own flow. A prompt opened here starts a
// further Links task, whose result returns here, so PDFs are asked about one after another until
// present_links_result names no next one.
bool on_links_task_finished(App& app, const TaskResult& result, TaskKind kind) {
  if (kind != TaskKind::Links) return false;
  if (const auto* links = std::get_if<LinksResult>(&result)) {
    const auto next = present_links_result(app.links.session, app.links.pdf_queue, *links);
    show_link_summary(app, LinkView::Queue);
    show_screen(app, Screen::LinkQueue);
    // The prompt comes after the queue screen, because both calls change the screen and the last
    // one stays visible.
    if (next) ask_link_pdf_password(app, *next);
    return true;
  }
  // The task gave no result, so the waiting PDFs are dropped and no prompt follows. Only a
  // CoreError is reported in a box; any other outcome returns to the queue quietly.
  app.links.pdf_queue.clear();
  show_link_summary(app, LinkView::Queue);
  show_screen(app, Screen::LinkQueue);
  if (const auto* error = std::get_if<CoreError>(&result)) show_error_box(app.window, kLinkTitle, error->message());
  return true;
}

}  // namespace

// The handlers keep a reference to app, which must therefore outlive the router and the flow. The
// password handler returns whether it took the command, because that screen is shared.
void register_link_flow(App& app) {
  CommandRouter& router = app.router;
  router.on_final({ctl::home::links_tile, ctl::link_queue::check}, [&app](ControlId) { check_links(app); });
  router.on_menu(cmd::check_links_in_file, [&app](ControlId) { check_links(app); });
  router.on_final({ctl::home::add_files, ctl::link_queue::add_file, ctl::link_queue::add_another},
                  [&app](ControlId id) { add_files(app, id); });
  router.on_menu(cmd::add_link_files, [&app](ControlId id) { add_files(app, id); });
  router.on_final({ctl::link_queue::show_all}, [&app](ControlId) { show_link_summary(app, LinkView::AllLinks); });
  router.on_final({ctl::home::show_all_links}, [&app](ControlId) {
    show_link_summary(app, LinkView::AllLinks);
    show_screen(app, Screen::LinkQueue);
  });
  router.on_screen(Screen::OpenPassword, [&app](ControlId id) { return link_prompt_command(app, id); });
  router.on_final({ctl::link_queue::report, ctl::home::link_report},
                  [&app](ControlId) { save_link_report_page(app, false, true); });
  router.on_final({ctl::link_queue::finish}, [&app](ControlId) {
    if (confirm_end_links_session(app, false, false)) show_screen(app, Screen::Home);
  });
  router.on_final({ctl::link_queue::pack}, [&app](ControlId) { start_pack_for_paths(app, session_paths(app), false); });
  ScreenFlow flow;
  flow.tasks = {TaskKind::Links};
  flow.task_finished = [&app](TaskResult& result, TaskKind kind) { return on_links_task_finished(app, result, kind); };
  flow.screen_showing = [&app](Screen) { update_links_status(app); };
  register_screen_flow(app, std::move(flow));
}

}  // namespace kovra::gui
