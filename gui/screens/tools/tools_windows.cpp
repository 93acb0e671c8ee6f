// The tool commands of the window: checksums of chosen files, checking a list of sums,
// repairing a damaged archive, and the PDF protection screen. Each starts its background task
// and ends on the result screen; what they decide is in gui/screens/tools/tool_choices.hpp.
#include "gui/shell/app_windows.hpp"
#include "gui/base/menu_bar.hpp"

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/crypto/secret.hpp"
#include "core/formats/probe.hpp"
#include "core/reports/link_worker.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/flows/password_strength.hpp"
#include "gui/screens/tools/tool_choices.hpp"
#include "gui/flows/tool_summaries.hpp"
#include "gui/shell/clipboard_windows.hpp"

namespace kovra::gui {

namespace {

// Both checksum commands end here. A cancelled picker gives an empty list, and then no task
// starts. The title arrives as the Polish text and is translated here, so callers pass it
// untranslated.
void start_hash(App& app, std::vector<std::filesystem::path> paths, std::vector<HashAlgorithm> kinds,
                std::string_view title) {
  if (paths.empty()) return;
  start_task(app, HashRequest{std::move(paths), std::move(kinds)}, tr(title));
}

void start_check(App& app) {
  const auto list = pick_file_to_open(app.window, "Wskaż plik sum (np. SHA256SUMS, *.sha256)");
  if (!list) return;
  start_task(app, CheckRequest{*list}, tr("Sprawdzanie sum kontrolnych"));
}

// A failed probe is kept apart from a plain archive: damage can make the protection unreadable,
// and repair_start gets to treat that as a case of its own.
RepairProbe probe_for_repair(const std::filesystem::path& archive) {
  const auto protection = probe_archive_protection(archive);
  if (!protection) return RepairProbe::Failed;
  return protection->encrypted ? RepairProbe::Encrypted : RepairProbe::Plain;
}

// A preset path skips the dialog. The picker can return several archives, but one repair handles a
// single archive, so the first is taken and the rest are ignored.
std::optional<std::filesystem::path> archive_to_repair(App& app, std::optional<std::filesystem::path> preset) {
  if (preset) return preset;
  auto chosen = pick_archives_to_open(app.window, "Wskaż uszkodzone archiwum (.kvip albo ZIP)", true, false);
  if (chosen.empty()) return std::nullopt;
  return chosen.front();
}

// The controls are windows of their own, so each is invalidated besides the main window. Nothing
// is drawn here; the painting follows when the paint messages are handled.
void repaint_window(App& app) {
  for (const auto& [id, control] : app.controls) InvalidateRect(control, nullptr, TRUE);
  InvalidateRect(app.window, nullptr, FALSE);
}

// The settings file is written when the mode really changes, but the menu item and the button
// caption are set on every call. Calling this with the present mode is therefore a cheap way to
// refresh both.
void set_pdf_mode(App& app, bool on) {
  if (app.settings.pdf_mode != on) {
    // The mode changes in memory first and the outcome of the save is dropped, so after a failed
    // save the mode still holds for this run.
    app.settings.pdf_mode = on;
    (void)save_settings(app.settings);
  }
  const UINT state = on ? MF_ENABLED : MF_GRAYED;
  EnableMenuItem(GetMenu(app.window), cmd::full_kovra, MF_BYCOMMAND | state);
  const bool polish = active_language() == Language::Polish;
  // The button reads "Wstecz", translated, when the mode is off. When it is on, Polish gets the
  // literal "Zakończ" and other languages get the translation of "Gotowe".
  set_control_text(app, ctl::pdf_protect::finish, !on ? tr("Wstecz") : polish ? "Zakończ" : tr("Gotowe"));
  repaint_window(app);
}

// The result goes to two places: the level into the state that the painter reads, the word into a
// label. The window is invalidated because changing the level alone repaints nothing.
void pdf_password_strength(App& app) {
  const SecretFieldText password(app, ctl::pdf_protect::password);
  const PdfMeter meter = pdf_password_meter(password.text());
  app.pdf_protect.meter_level = meter.level;
  set_control_text(app, ctl::pdf_protect::strength, tr(meter.word));
  InvalidateRect(app.window, nullptr, FALSE);
}

void show_pdf_file(App& app, const std::filesystem::path& pdf) {
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(pdf, error);
  // On failure file_size returns the largest unsigned value, so 0 is passed instead of an absurd
  // size. An unreadable size does not stop the document from being chosen.
  set_control_text(app, ctl::pdf_protect::file, pdf_file_text(path_to_utf8(pdf), error ? 0 : size));
  app.pdf_protect.pdf_file = pdf;
  set_control_text(app, ctl::pdf_protect::message, "");
  repaint_window(app);
}

void toggle_pdf_password_shown(App& app) {
  // The box is painted from the screen state, so the state is what changes.
  toggle_check_box(pdf_protect_check_boxes(), app.state, ctl::pdf_protect::show_password);
  // Both edits take their visibility from the one flag, so the password and its repeat cannot end
  // up shown differently.
  for (const ControlId id : {ctl::pdf_protect::password, ctl::pdf_protect::repeat}) {
    set_secret_edit_visible(control_window(app, id), app.state.show_pdf_password);
  }
  InvalidateRect(control_window(app, ctl::pdf_protect::show_password), nullptr, TRUE);
}

// This empties the message line too, so a caller that wants to leave a message must set it
// afterwards. The meter is rescored last, once the password field is already empty.
void clear_pdf_passwords(App& app) {
  set_control_text(app, ctl::pdf_protect::password, "");
  set_control_text(app, ctl::pdf_protect::repeat, "");
  set_control_text(app, ctl::pdf_protect::message, "");
  pdf_password_strength(app);
}

// The links are counted by the link worker, which reads the document in a process of its own;
// the window waits for it, at most kPdfLinkCheckSeconds.
bool links_accepted(App& app, const std::filesystem::path& pdf) {
  const HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  // The flag stays 0, so this check cannot be cancelled from here; the time limit is what bounds
  // the wait.
  const CancelFlag never_cancelled{0};
  const Result<Report> links = run_link_worker(pdf, never_cancelled, nullptr, kPdfLinkCheckSeconds);
  SetCursor(previous);
  // The whole result is handed over, a failed count included, so pdf_link_question also decides
  // whether a failure is worth asking about. No question counts as acceptance.
  const auto question = pdf_link_question(links);
  if (!question || ask_yes_no(app.window, "Szyfruj PDF", *question)) return true;
  SetFocus(control_window(app, ctl::pdf_protect::save));
  return false;
}

// The copy's name is proposed, then asked; the password goes straight from the edit into the
// request's secret and the edits are emptied before the task starts.
void pdf_protect_start(App& app) {
  {
    // The inner block ends the life of both readable copies before the link check and the save
    // dialog, which can stay open for long.
    const SecretFieldText password(app, ctl::pdf_protect::password);
    const SecretFieldText repeat(app, ctl::pdf_protect::repeat);
    if (auto refusal = pdf_password_refusal(app.pdf_protect.pdf_file.has_value(), password.text(), repeat.text())) {
      set_control_text(app, ctl::pdf_protect::message, refusal->message);
      SetFocus(control_window(app, refusal->focus));
      return;
    }
  }
  // The dereference relies on the refusal check above, which is told whether a file is chosen.
  const std::filesystem::path pdf = *app.pdf_protect.pdf_file;
  if (!links_accepted(app, pdf)) return;
  const std::string proposed = pdf_protected_name(path_to_utf8(pdf), system_name_probe());
  const auto output = pick_save_path(app.window, path_from_utf8(proposed), "Zapisz PDF z hasłem");
  // Cancelling here, or answering No to the link question, leaves the typed passwords in their
  // fields, because they are emptied further down.
  if (!output) return;
  // The password is read again since the earlier copies are gone. This must come before
  // clear_pdf_passwords, or the secret would be empty.
  SecretBuffer secret = control_secret_text(app, ctl::pdf_protect::password);
  clear_pdf_passwords(app);
  // The clone serves the copy button of the result screen. It must be made before the secret is
  // moved into the request below.
  app.pdf_protect.used_password = secret_clone(secret);
  // start_task returns false while another task runs, and then the Cancel button is left alone.
  // After a start, the button is disabled for this task.
  if (start_task(app, PdfLockRequest{pdf, *output, std::move(secret)}, tr("Szyfrowanie PDF"))) {
    EnableWindow(control_window(app, ctl::progress::cancel), FALSE);
  }
}

// The result screen copies the password the protection used; the PDF screen the typed one.
void copy_pdf_password(App& app) {
  const bool on_result = app.state.screen == Screen::Result;
  std::optional<SecretBuffer> secret;
  // On the result screen without a kept password neither branch applies: the secret stays empty
  // and the input field is not consulted.
  if (on_result && app.pdf_protect.used_password) {
    secret = secret_clone(*app.pdf_protect.used_password);
  } else if (!on_result) {
    if (!edit_is_empty(app, ctl::pdf_protect::password)) secret = control_secret_text(app, ctl::pdf_protect::password);
  }
  // False covers both nothing to copy and a failed clipboard, so the reply is chosen from this
  // flag and the screen alone.
  const bool copied = secret && copy_secret_to_clipboard(app.window, *secret, app.tasks);
  const PdfCopyReply reply = pdf_copy_reply(on_result, copied);
  switch (reply.answer) {
    case PdfCopyAnswer::InfoBox: return show_info_box(app.window, "Kopiuj hasło", reply.text);
    case PdfCopyAnswer::Countdown: return start_clipboard_countdown(app, ctl::pdf_protect::message);
    case PdfCopyAnswer::MessageLine: return set_control_text(app, ctl::pdf_protect::message, reply.text);
  }
}

// The mode is switched off and saved before home is shown. The passwords and the message go, but
// the chosen document is not dropped here.
void leave_pdf_screen(App& app) {
  set_pdf_mode(app, false);
  clear_pdf_passwords(app);
  show_screen(app, Screen::Home);
}

void show_summary(App& app, const ToolSummary& summary) {
  show_result_screen(app, summary.ok, summary.title, summary.lines, summary.folder);
}

// The document is dropped, so another protection needs a new choice. The flag is set before the
// summary because the result screen is shown from that state; the used password stays for its copy
// button.
void pdf_lock_finished(App& app, const PdfLockResult& result) {
  app.pdf_protect.pdf_file.reset();
  set_control_text(app, ctl::pdf_protect::file, "");
  app.state.pdf_protected = true;
  show_summary(app, pdf_lock_summary(result));
}

// The document stays chosen for another try, but the passwords must be typed again, as the fields
// were emptied before the task started. The message is set after the screen is shown.
void pdf_lock_failed(App& app, const CoreError& error) {
  forget_pdf_password(app);
  show_screen(app, Screen::PdfProtect);
  set_control_text(app, ctl::pdf_protect::message, pdf_lock_failure_text(error));
}

}  // namespace

// Cancelling either dialog ends the command with nothing started and no state changed.
void start_repair(App& app, std::optional<std::filesystem::path> preset) {
  const auto archive = archive_to_repair(app, std::move(preset));
  if (!archive) return;
  const auto start = repair_start_folder(path_to_utf8(*archive));
  const auto folder = pick_folder(app.window, "Folder na odzyskane dane",
                                  start ? std::optional(path_from_utf8(*start)) : std::nullopt);
  if (!folder) return;
  // An encrypted archive is unlocked with the password that opened an archive earlier.
  const RepairStart how = repair_start(probe_for_repair(*archive), app.open.password.has_value());
  if (how == RepairStart::RefuseEncrypted) {
    return show_info_box(app.window, "Naprawa",
                         tr("Archiwum jest zaszyfrowane. Najpierw otwórz je raz z hasłem (Plik → Otwórz), potem uruchom naprawę."));
  }
  // The folder is remembered here because show_tool_result reads it back when it builds the repair
  // summary.
  app.pack.result_folder = path_to_utf8(*folder);
  RepairRequest request{*archive, *folder, repair_secrets(how, app.open.password, app.open.key_file)};
  request.secrets.factors.window = app.window;
  start_task(app, std::move(request), tr("Odzyskiwanie danych"));
}

void start_sha256_of(App& app, std::vector<std::filesystem::path> paths) {
  // The empty list of kinds is how this command asks for SHA-256; the command for all checksums
  // passes all_checksum_kinds() instead.
  start_hash(app, std::move(paths), {}, "Obliczanie SHA-256");
}

void pdf_protect_drop(App& app, const std::vector<std::filesystem::path>& paths) {
  std::error_code error;
  // symlink_status does not follow links, so a link to a PDF is not a plain file, and neither is a
  // folder or a missing path. The count is tested first because front() on an empty list is
  // undefined. Two dropped files give plain = false and an empty path.
  const bool plain = paths.size() == 1 && std::filesystem::symlink_status(paths.front(), error).type() ==
                                              std::filesystem::file_type::regular;
  const std::string path = paths.size() == 1 ? path_to_utf8(paths.front()) : std::string();
  if (auto refusal = pdf_choice_refusal(paths.size(), plain, path))
    return set_control_text(app, ctl::pdf_protect::message, *refusal);
  show_pdf_file(app, paths.front());
  SetFocus(control_window(app, ctl::pdf_protect::password));
}

// Without a path, a document chosen earlier stays. With `enter` false the mode is kept as it is,
// so the menu command can show this screen without switching PDF mode on.
void pdf_protect_reset(App& app, std::optional<std::filesystem::path> pdf, bool enter) {
  if (enter) set_pdf_mode(app, true);
  if (pdf) show_pdf_file(app, *pdf);
  set_control_text(app, ctl::pdf_protect::message, "");
  // The mode is passed its own value: nothing is saved, but the menu item and the button caption
  // are brought up to date even when `enter` is false.
  set_pdf_mode(app, app.settings.pdf_mode);
  pdf_password_strength(app);  // the empty field's "Minimum 8 znaków" as well
  show_screen(app, Screen::PdfProtect);
  // Focus comes after show_screen, which takes it back from a hidden control. It goes to the
  // password when a document is chosen, otherwise to the button that chooses one.
  SetFocus(control_window(app, app.pdf_protect.pdf_file ? ctl::pdf_protect::password : ctl::pdf_protect::choose));
}

void forget_pdf_password(App& app) {
  app.pdf_protect.used_password.reset();  // the buffer zeroes itself when dropped
  app.state.pdf_protected = false;
}

namespace {

// A message about the password goes once either field is typed in again.
bool on_pdf_edit_changed(App& app, ControlId id) {
  if (id != ctl::pdf_protect::password && id != ctl::pdf_protect::repeat) return false;
  // The meter scores the first field alone; typing in the repeat field just clears the message.
  if (id == ctl::pdf_protect::password) pdf_password_strength(app);
  set_control_text(app, ctl::pdf_protect::message, "");
  return true;
}

// The type held by the result picks the summary. CoreError is shared by all task kinds, so there
// the kind is checked too: a failed PDF protection returns to its screen, while other failures
// give false and go to the common screens.
bool show_tool_result(App& app, TaskKind kind, const TaskResult& result) {
  if (const auto* hashes = std::get_if<std::vector<FileHash>>(&result)) {
    show_summary(app, hash_summary(*hashes));
  } else if (const auto* outcome = std::get_if<CheckOutcome>(&result)) {
    show_summary(app, check_summary(*outcome));
  } else if (const auto* report = std::get_if<RepairReport>(&result)) {
    show_summary(app, repair_summary(*report, app.pack.result_folder));
  } else if (const auto* locked = std::get_if<PdfLockResult>(&result)) {
    pdf_lock_finished(app, *locked);
  } else if (const auto* error = std::get_if<CoreError>(&result); error != nullptr && kind == TaskKind::PdfLock) {
    pdf_lock_failed(app, *error);
  } else {
    return false;
  }
  return true;
}

}  // namespace

void register_tools_flow(App& app) {
  CommandRouter& router = app.router;
  router.on_menu(cmd::sha256, [&app](ControlId) {
    start_sha256_of(app, pick_archives_to_open(app.window, "Oblicz SHA-256 plików", false, false));
  });
  router.on_menu(cmd::checksums, [&app](ControlId) {
    start_hash(app, pick_archives_to_open(app.window, "Oblicz sumy kontrolne plików", false, false),
               all_checksum_kinds(), "Obliczanie sum kontrolnych");
  });
  router.on_menu(cmd::check_sum_file, [&app](ControlId) { start_check(app); });
  router.on_menu(cmd::repair, [&app](ControlId) { start_repair(app, std::nullopt); });
  router.on_menu(cmd::protect_pdf, [&app](ControlId) { pdf_protect_reset(app, std::nullopt, false); });
  // The home tile turns PDF mode on, unlike the menu command above, which opens the same screen in
  // the present mode.
  router.on_final({ctl::pdf_protect::tile}, [&app](ControlId) { pdf_protect_reset(app, std::nullopt, true); });
  router.on_menu(cmd::full_kovra, [&app](ControlId) { leave_pdf_screen(app); });
  router.on_final({ctl::pdf_protect::finish}, [&app](ControlId) { leave_pdf_screen(app); });
  router.on_final({ctl::pdf_protect::choose}, [&app](ControlId) {
    // A picked file takes the same path as a dropped one, so both meet the same checks and
    // refusals.
    if (auto pdf = pick_file_to_open(app.window, "Wybierz plik PDF")) pdf_protect_drop(app, {*pdf});
  });
  router.on_final({ctl::pdf_protect::generate},
                  [&app](ControlId) { open_generator_for(app, ctl::pdf_protect::password); });
  router.on_final({ctl::pdf_protect::show_password}, [&app](ControlId) { toggle_pdf_password_shown(app); });
  router.on_final({ctl::pdf_protect::save}, [&app](ControlId) { pdf_protect_start(app); });
  router.on_final({ctl::pdf_protect::copy_password}, [&app](ControlId) { copy_pdf_password(app); });
  // Escape takes back what was typed and keeps the chosen document on the screen.
  router.on_screen(Screen::PdfProtect, [&app](ControlId id) {
    if (id != kEscapeCommand) return false;
    clear_pdf_passwords(app);
    return true;
  });
  ScreenFlow flow;
  // These kinds must match the results show_tool_result handles; a new tool task needs an entry in
  // both places.
  flow.tasks = {TaskKind::Hash, TaskKind::Check, TaskKind::Repair, TaskKind::PdfLock};
  flow.task_finished = [&app](TaskResult& result, TaskKind kind) { return show_tool_result(app, kind, result); };
  flow.edit_changed = [&app](ControlId id) { return on_pdf_edit_changed(app, id); };
  flow.work_ending = [&app] { forget_pdf_password(app); };
  // When the shell empties the password fields itself, the meter would otherwise keep the level
  // and word of the old password.
  flow.password_fields_emptied = [&app] { pdf_password_strength(app); };
  register_screen_flow(app, std::move(flow));
}

}  // namespace kovra::gui
