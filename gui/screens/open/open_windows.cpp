// The open flow of the main window: from an archive chosen by the user (menu, tile, start
// argument) through the probe and the password prompt to the "open" task, the contents screen,
// and the "extract" and "verify" tasks with their result and failure screens. The decisions are
// the flows' (gui/flows/open_flow.hpp, extract_summary.hpp); this file reads the controls,
// carries the decisions out and fills the screens.
#include "gui/shell/app_windows.hpp"
#include "gui/base/menu_bar.hpp"
#include <commctrl.h>

#include <algorithm>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/kvip/volumes.hpp"
#include "core/system/win.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/screens/open/extract_summary.hpp"
#include "gui/flows/output_names.hpp"
#include "gui/flows/start_request.hpp"
#include "gui/shell/clipboard_windows.hpp"

namespace kovra::gui {

namespace {

// The vault's passwords are offered only while the user has it unlocked.
std::span<const VaultEntry> open_vault_entries(const App& app) {
  const auto& vault = app.secrets.vault.vault;
  if (!vault) return {};
  return vault->entries;
}

std::string open_path_text(const App& app) { return app.open.path ? path_to_utf8(*app.open.path) : std::string(); }

void start_extract(App& app, const std::filesystem::path& target) {
  if (!app.open.archive || !app.open.path) return;
  app.pack.result_folder = path_to_utf8(target);
  app.open.new_extract_target = first_missing_folder(target) ? std::optional(target) : std::nullopt;
  start_task(app, ExtractRequest{*app.open.path, target, {}, {}, app.open.archive}, "Rozpakowywanie");
}

void start_verify(App& app) {
  if (!app.open.archive || !app.open.path) return;
  app.pack.result_folder.clear();
  start_task(app, VerifyRequest{*app.open.path, {}, app.open.archive}, tr("Sprawdzanie integralności"));
}

std::string default_target(const App& app) { return default_extract_folder(open_path_text(app), system_name_probe()); }

bool archive_for_recipients(const App& app) {
  const auto protection = probe_archive_protection(app.open.path.value_or(std::filesystem::path()));
  return protection && probe_has_factor(*protection, kFactorWordRecipients);
}

std::optional<std::filesystem::path> opening_identity(const App& app) {
  return identity_for_opening(app.identity, app.settings.identity_path);
}

// The prompt's second factor: the identity file for an archive made for recipients, else the
// key file.
void show_prompt_factor(App& app, bool recipients) {
  if (recipients) {
    const auto identity = opening_identity(app);
    set_control_text(app, ctl::prompt::key_file, tr("Plik tożsamości…"));
    set_control_text(app, ctl::prompt::key_file_path,
                     identity ? path_to_utf8(*identity) : std::string(tr("(wskaż plik tożsamości .kvid)")));
    return;
  }
  set_control_text(app, ctl::prompt::key_file, tr("Plik-klucz…"));
  set_control_text(app, ctl::prompt::key_file_path,
                   app.open.key_file ? path_to_utf8(*app.open.key_file) : std::string(tr("(bez pliku-klucza)")));
}

void show_open_prompt(App& app, std::string_view message) {
  std::string summary;
  std::vector<std::string> factors;
  if (const auto protection = probe_archive_protection(app.open.path.value_or(std::filesystem::path()))) {
    summary = probe_summary_text(*protection);
    factors = protection->factors;
  }
  app.links.pdf_pending.reset();
  app.state.prompt_for_link_pdf_password = false;
  set_control_text(app, ctl::prompt::heading, tr("Archiwum jest zaszyfrowane"));
  set_control_text(app, ctl::prompt::subject, prompt_detail_line(display_path(open_path_text(app)), summary, factors));
  set_control_text(app, ctl::prompt::password, "");
  set_control_text(app, ctl::prompt::message, message);
  show_prompt_factor(app, std::ranges::find(factors, kFactorWordRecipients) != factors.end());
  show_screen(app, Screen::OpenPassword);
  SetFocus(control_window(app, ctl::prompt::password));
}

void batch_next_archive(App& app);

// Files the line and opens the batch's next archive; without a batch nothing follows.
void record_line(App& app, std::string line, bool problem) {
  if (app.open.batch) record_batch_line(*app.open.batch, std::move(line), problem);
  batch_next_archive(app);
}

// A failure inside a batch becomes its line, unless it asks for a password again; a cancel ends
// the batch with the cancellation screen.
FailureStep failure_step(App& app, TaskKind kind, const CoreError& error) {
  FailureStep step = task_failure_step(kind, error);
  if (step.kind == FailureStep::Kind::Prompt) return step;
  if (error.kind() == ErrorKind::Cancelled) app.open.batch.reset();
  return step;
}

// An extraction that did not finish took back the folders it made and left empty; the files it
// wrote stay, and the failure screen says where, under what went wrong and above any advice.
void tell_extracted_files_left(const App& app, std::vector<std::string>& lines) {
  std::error_code error;
  const auto& target = app.open.new_extract_target;
  if (!target || !std::filesystem::exists(*target, error)) return;
  const auto place = lines.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(lines.size(), 1));
  lines.insert(place, tr_format("Pliki rozpakowane do tej chwili zostały w folderze: {0}", {path_to_utf8(*target)}));
}

void show_failure(App& app, TaskKind kind, const CoreError& error) {
  FailureStep step = failure_step(app, kind, error);
  if (step.kind == FailureStep::Kind::Prompt) return show_open_prompt(app, step.message);
  if (app.open.batch) return record_line(app, batch_failure_line(display_path(open_path_text(app)), error), true);
  if (kind == TaskKind::Extract) tell_extracted_files_left(app, step.lines);
  show_result_screen(app, false, step.title, step.lines, std::nullopt);
}

OpenRequest open_request(const App& app) {
  OpenRequest request;
  request.archive = *app.open.path;
  request.factors.key_file = app.open.key_file;
  if (archive_for_recipients(app)) request.factors.identity_file = opening_identity(app);
  request.factors.window = app.window;
  return request;
}

void open_with_prompt(App& app) {
  if (edit_is_empty(app, ctl::prompt::password)) {
    set_control_text(app, ctl::prompt::message, tr("Wpisz hasło."));
    return;
  }
  if (!app.open.path) return;
  if (archive_for_recipients(app) && !opening_identity(app)) {
    set_control_text(app, ctl::prompt::message, tr("Wskaż swój plik tożsamości (.kvid)."));
    return;
  }
  OpenRequest request = open_request(app);
  request.password = control_secret_text(app, ctl::prompt::password);
  set_control_text(app, ctl::prompt::password, "");
  start_task(app, std::move(request), tr("Otwieranie archiwum"));
}

void leave_open_prompt(App& app) {
  set_control_text(app, ctl::prompt::password, "");
  if (app.open.batch) return record_line(app, batch_skipped_line(display_path(open_path_text(app))), true);
  return_to_start(app);
}

void choose_key_file(App& app) {
  if (archive_for_recipients(app)) {
    auto identity = pick_file_to_open(app.window, "Wskaż swój plik tożsamości (.kvid)");
    if (!identity) return;
    app.identity.open_identity = std::move(*identity);
    return show_prompt_factor(app, true);
  }
  auto chosen = pick_file_to_open(app.window, "Wybierz plik-klucz do tego archiwum");
  if (!chosen) return;
  app.open.key_file = std::move(*chosen);
  set_control_text(app, ctl::prompt::key_file_path, path_to_utf8(*app.open.key_file));
}

void set_prompt_password_visible(App& app, bool visible) {
  app.state.show_passwords = visible;
  set_secret_edit_visible(control_window(app, ctl::prompt::password), visible);
  for (HWND control : {control_window(app, ctl::prompt::eye), control_window(app, ctl::prompt::show_password)}) {
    InvalidateRect(control, nullptr, TRUE);
  }
}

void fill_contents_screen(App& app) {
  const ContentsView view = contents_view(*app.open.archive, app.open.archive_sha256, format_file_time_local);
  set_control_text(app, ctl::contents::archive_name, display_path(open_path_text(app)));
  set_control_text(app, ctl::contents::summary, view.summary);
  set_control_text(app, ctl::contents::checksum, view.checksum);
  set_control_text(app, ctl::contents::notes, view.notes);
  app.open.contents_rows = view.rows;
  HWND list = control_window(app, ctl::contents::entries);
  SendMessageW(list, LVM_SETITEMCOUNT, app.open.contents_rows.size(), 0);
  // A new listing starts with no row chosen: the focus of the last archive's row goes too, or the
  // keyboard's first step in the list (Home) would find that row "already there" and choose none.
  ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  InvalidateRect(list, nullptr, TRUE);
  set_control_text(app, ctl::contents::target, default_target(app));
  show_screen(app, Screen::Contents);
  SetFocus(control_window(app, ctl::contents::extract));
}

void carry_out_after_open(App& app) {
  const std::filesystem::path archive = app.open.path.value_or(std::filesystem::path());
  switch (app.open.after.kind) {
    case AfterOpenKind::ShowContents: return fill_contents_screen(app);
    case AfterOpenKind::ExtractBeside: return start_extract(app, archive.parent_path());
    case AfterOpenKind::ExtractInto: return start_extract(app, path_from_utf8(app.open.after.folder));
    case AfterOpenKind::ExtractDefault: return start_extract(app, path_from_utf8(default_target(app)));
    case AfterOpenKind::Verify: return start_verify(app);
  }
}

void set_remember_in_vault(App& app, bool on) {
  app.state.remember_open_password = on;
  InvalidateRect(control_window(app, ctl::prompt::remember), nullptr, TRUE);
}

void on_opened(App& app, OpenResult& result) {
  const bool keep = result.password && keeps_open_password(*result.archive);
  if (keep) app.open.password = secret_clone(*result.password);
  if (keep && app.state.remember_open_password) {
    queue_vault_password(app, display_path(open_path_text(app)), secret_clone(*result.password));
  }
  // The tick answers one prompt: a later open by the remembered passwords must not store anything.
  set_remember_in_vault(app, false);
  app.open.archive = std::move(result.archive);
  app.open.archive_sha256 = std::move(result.sha256);
  app.open.archive_size = result.size;
  carry_out_after_open(app);
  if (!app.tasks.running()) offer_pending_passwords(app);
}

void show_extract_summary(App& app, const ExtractReport& report, SummaryMode mode) {
  if (app.open.batch && app.open.batch->total >= 2) {
    BatchLine line = batch_extract_line(report, display_path(open_path_text(app)));
    if (report.destination) app.open.batch->last_target = path_to_utf8(*report.destination);
    return record_line(app, std::move(line.text), line.problem);
  }
  app.open.batch.reset();
  store_custody_check(app, report);
  const ExtractSummary summary = extract_summary(report, mode, display_path(open_path_text(app)));
  std::optional<std::string> folder;
  if (report.destination) folder = path_to_utf8(*report.destination);
  show_result_screen(app, summary.ok, summary.text.title, summary.text.lines, folder);
  offer_pending_passwords(app);
}

void extract_from_contents(App& app) {
  const std::string target(trim_white_space(control_text(app, ctl::contents::target)));
  if (target.empty()) return;
  start_extract(app, path_from_utf8(target));
}

void browse_target(App& app) {
  const std::filesystem::path current = path_from_utf8(control_text(app, ctl::contents::target));
  const std::optional<std::filesystem::path> start =
      current.has_parent_path() ? std::optional(current.parent_path()) : std::nullopt;
  if (auto chosen = pick_folder(app.window, "Rozpakuj do folderu", start)) {
    set_control_text(app, ctl::contents::target, path_to_utf8(*chosen));
  }
}

void release_opened_archive(App& app) {
  app.open.archive.reset();
  app.open.contents_rows.clear();
  SendMessageW(control_window(app, ctl::contents::entries), LVM_SETITEMCOUNT, 0, 0);
}

// What an ended piece of work leaves in the open flow: the archive, its path and key file, the
// batch and the custody panel's check.
void drop_open_work(App& app) {
  release_opened_archive(app);
  app.open.path.reset();
  app.open.after = {};
  app.open.key_file.reset();
  app.open.batch.reset();
  drop_custody_check(app);
}

bool is_archive_path(const std::filesystem::path& path) {
  return start_request_for_paths({path_to_utf8(path)}).action == StartAction::Open;
}

// "Rozpakuj archiwum" with archives on the home list: one is opened, several are extracted one
// after another each into a new folder beside it; otherwise the file dialog.
void open_command(App& app, ControlId id) {
  if (id == ctl::home::open_tile && app.state.screen == Screen::Home && !app.pack.selection.empty() &&
      std::ranges::all_of(app.pack.selection, is_archive_path)) {
    if (app.pack.selection.size() == 1) return flow_open_archive(app, app.pack.selection.front(), {});
    return start_batch(app, BatchMode::ExtractToNewFolder, app.pack.selection);
  }
  const auto chosen = pick_archives_to_open(app.window, "Otwórz archiwum", true, false);
  if (chosen.empty()) return;
  app.open.batch.reset();
  app.open.key_file.reset();
  flow_open_archive(app, chosen.front(), {});
}

void verify_command(App& app) {
  const auto chosen = pick_archives_to_open(app.window, "Sprawdź archiwa", true, false);
  if (!chosen.empty()) start_batch(app, BatchMode::Verify, chosen);
}

bool open_flow_command(App& app, ControlId id) {
  switch (id) {
    case ctl::home::open_tile:
    case ctl::home::extract_tile: open_command(app, id); return true;
    case ctl::home::test_tile: verify_command(app); return true;
    case ctl::prompt::open: open_with_prompt(app); return true;
    case ctl::prompt::back: leave_open_prompt(app); return true;
    case ctl::prompt::key_file: choose_key_file(app); return true;
    case ctl::prompt::remember: set_remember_in_vault(app, !app.state.remember_open_password); return true;
    case ctl::prompt::eye:
    case ctl::prompt::show_password:
      if (app.state.screen != Screen::OpenPassword) return false;
      set_prompt_password_visible(app, !app.state.show_passwords);
      return true;
    case ctl::contents::extract: extract_from_contents(app); return true;
    case ctl::contents::verify: start_verify(app); return true;
    case ctl::contents::choose_target: browse_target(app); return true;
    case ctl::contents::copy_checksum: copy_text_to_clipboard(app.window, app.open.archive_sha256); return true;
  }
  return false;
}

// Probes the archive (by its first part when only NAME.001 is there) and goes on to the prompt or
// the "open" task. False when it failed at once inside a batch: its line is filed and the caller
// goes on with the next archive.
bool open_archive(App& app, const std::filesystem::path& named, AfterOpen after) {
  const std::filesystem::path path = archive_path_or_first_part(named);
  // A key file chosen on the prompt belongs to that archive alone.
  if (app.open.path != path) app.open.key_file.reset();
  app.open.path = path;
  app.open.after = std::move(after);
  app.open.archive.reset();
  drop_custody_check(app);
  const auto protection = probe_archive_protection(path);
  if (!protection) {
    if (!app.open.batch) {
      show_failure(app, TaskKind::Open, protection.error());
      return true;
    }
    record_batch_line(*app.open.batch, batch_failure_line(display_path(path_to_utf8(path)), protection.error()), true);
    return false;
  }
  std::vector<SecretBuffer> candidates = open_candidates(app.open.password, open_vault_entries(app));
  const OpenStep step = open_step(*protection, app.open.key_file.has_value(), candidates.size());
  if (step.kind == OpenStep::Kind::Prompt) {
    show_open_prompt(app, step.message);
    return true;
  }
  OpenRequest request = open_request(app);
  if (step.with_candidates) request.candidates = std::move(candidates);
  start_task(app, std::move(request), step.title);
  return true;
}

// A loop, not recursion: a long queue of unreadable files must not deepen the stack.
void batch_next_archive(App& app) {
  for (;;) {
    BatchStep step = batch_next(app.open.batch);
    if (step.summary) {
      return show_result_screen(app, step.summary->ok, step.summary->title, step.summary->lines, step.summary->folder);
    }
    if (!step.open) return;
    if (open_archive(app, path_from_utf8(*step.open), std::move(step.after))) return;
  }
}

}  // namespace

void flow_open_archive(App& app, const std::filesystem::path& path, AfterOpen after) {
  open_archive(app, path, std::move(after));
}

void start_batch(App& app, BatchMode mode, const std::vector<std::filesystem::path>& archives,
                 const std::filesystem::path& folder) {
  std::vector<std::string> paths;
  for (const std::filesystem::path& archive : archives) paths.push_back(path_to_utf8(archive));
  app.open.batch = new_batch(mode, path_to_utf8(folder), std::move(paths));
  batch_next_archive(app);
}

namespace {

bool on_open_task_finished(App& app, TaskResult& result, TaskKind kind) {
  if (auto* opened = std::get_if<OpenResult>(&result)) {
    on_opened(app, *opened);
    return true;
  }
  if (const auto* report = std::get_if<ExtractReport>(&result); report != nullptr && kind == TaskKind::Extract) {
    show_extract_summary(app, *report, SummaryMode::Extraction);
    return true;
  }
  if (const auto* verified = std::get_if<VerifyResult>(&result)) {
    show_extract_summary(app, verified->report, SummaryMode::Verification);
    return true;
  }
  const auto* error = std::get_if<CoreError>(&result);
  if (error == nullptr || (kind != TaskKind::Open && kind != TaskKind::Extract && kind != TaskKind::Verify)) return false;
  show_failure(app, kind, *error);
  return true;
}

LRESULT on_contents_list_notify(App& app, const NMHDR& header) {
  if (header.code == NM_DBLCLK) on_contents_double_click(app);
  if (header.code != LVN_GETDISPINFOW) return 0;
  auto& info = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header));
  const auto row = static_cast<std::size_t>(info.item.iItem);
  if ((info.item.mask & LVIF_TEXT) == 0 || row >= app.open.contents_rows.size()) return 0;
  const ContentsRow& cells = app.open.contents_rows[row];
  const std::string* columns[] = {&cells.name, &cells.size, &cells.modified, &cells.checksum};
  const std::string& cell = *columns[std::min<std::size_t>(static_cast<std::size_t>(info.item.iSubItem), 3)];
  lstrcpynW(info.item.pszText, wide(cell).c_str(), info.item.cchTextMax);
  return 0;
}

}  // namespace

void register_open_flow(App& app) {
  app.router.add_sub_handler([&app](ControlId id) { return open_flow_command(app, id); });
  app.router.on_menu(cmd::open_archive, [&app](ControlId id) { open_command(app, id); });
  app.router.on_menu(cmd::verify_archive, [&app](ControlId) { verify_command(app); });
  ScreenFlow flow;
  flow.tasks = {TaskKind::Open, TaskKind::Extract, TaskKind::Verify};
  flow.task_finished = [&app](TaskResult& result, TaskKind kind) { return on_open_task_finished(app, result, kind); };
  flow.work_ending = [&app] { drop_open_work(app); };
  // A message about the password goes once the person types again.
  flow.edit_changed = [&app](ControlId id) {
    if (id != ctl::prompt::password) return false;
    set_control_text(app, ctl::prompt::message, "");
    return true;
  };
  flow.lists = {ctl::contents::entries};
  flow.list_notify = [&app](const NMHDR& header) { return on_contents_list_notify(app, header); };
  register_screen_flow(app, std::move(flow));
}

}  // namespace kovra::gui
