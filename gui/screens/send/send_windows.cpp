// The send wizard of the main window: the parcel's list with its folder sizes counted in the
// background, the channel, name and password fields, "Dalej →" with its checks, the summary,
// "Przygotuj" with the send task, and the parcel buttons of the result screen. The decisions
// are the flows' (gui/screens/send/send_wizard.hpp, folder_sizes.hpp); this file reads the controls,
// carries the decisions out and paints.
#include "gui/shell/app_windows.hpp"
#include "gui/shell/scrolling_windows.hpp"
#include "gui/base/menu_bar.hpp"
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/disk/selection.hpp"
#include "core/services/passphrase.hpp"
#include "core/system/win.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/screens/send/folder_sizes.hpp"
#include "gui/flows/password_strength.hpp"
#include "gui/screens/send/send_wizard.hpp"
#include "gui/shell/clipboard_windows.hpp"
#include "gui/shell/shell_helpers.hpp"
#include "gui/shell/strength_word_windows.hpp"

namespace kovra::gui {

namespace {

// The order gives the stored channel number: send_command subtracts the first id from the clicked
// one. That needs the three ids to be consecutive, as 708, 709 and 710 are.
constexpr ControlId kChannelButtons[] = {ctl::send::channel_email, ctl::send::channel_cloud, ctl::send::channel_medium};
constexpr std::string_view kUnwritableFolder = "Do tego folderu nie da się zapisać. Wybierz inny („Zmień…”).";

// The state keeps the channel as a plain number, so the button order and the values of
// ParcelChannel have to agree.
ParcelChannel channel_of(const App& app) { return static_cast<ParcelChannel>(app.state.send_channel); }

// Turns a failed read into nullopt, so callers treat a missing item and an unreadable one alike.
// With no_follow a link is described as itself and not as its target.
std::optional<ItemMetadata> metadata_of(const std::filesystem::path& path) {
  auto metadata = read_item_metadata(path, LinkMode::no_follow);
  if (!metadata) return std::nullopt;
  return *metadata;
}

bool is_real_folder(const std::filesystem::path& path) {
  const auto metadata = metadata_of(path);
  return metadata && metadata->is_real_folder();
}

// Reads the disk on each call, so an entry reflects the item as it is now. A folder's size comes
// only from the cache and stays empty until the background count has delivered it; a file's size
// is known at once.
SendEntry entry_of(const std::filesystem::path& path) {
  SendEntry entry;
  entry.name = path.has_filename() ? path_to_utf8(path.filename()) : path_to_utf8(path);
  entry.parent = path.has_filename() && path.has_parent_path() ? path_to_utf8(path.parent_path()) : "";
  const auto metadata = metadata_of(path);
  entry.readable = metadata.has_value();
  entry.folder = metadata && metadata->is_real_folder();
  if (entry.folder) entry.size = cached_folder_size(path);
  else if (metadata) entry.size = metadata->size;
  return entry;
}

// Keeps the order of app.send.list and drops nothing, so row i of the list view is also path i.
// Removing selected rows relies on that.
std::vector<SendEntry> send_entries(const App& app) {
  std::vector<SendEntry> entries;
  for (const auto& path : app.send.list) entries.push_back(entry_of(path));
  return entries;
}

// Writes and removes an empty file named for this process: the only sure test that a folder
// takes new files.
bool folder_is_writable(const std::filesystem::path& folder) {
  const std::filesystem::path probe = folder / (".kvip-test-" + std::to_string(GetCurrentProcessId()));
  // CREATE_NEW fails if the name is taken, so the delete below can only hit the file created here.
  // The handle must be closed first, since it was opened without sharing and would block the
  // delete.
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  DeleteFileW(probe.c_str());
  return true;
}

// The level depends on password_generated as well as on the text, so callers set that flag before
// calling. Call this after each change to the password field or the flag, or the word and the
// stored level go stale.
void update_send_password_meter(App& app) {
  const SecretFieldText password(app, ctl::send::password);
  app.send.meter_level = password_meter_level(password.text(), app.send.password_generated);
  app.send.meter_too_short = below_meter_minimum(password.text());
  set_strength_word(app, ctl::send::strength, tr(password_meter_text(password.text(), app.send.meter_level)));
  InvalidateRect(control_window(app, ctl::send::strength), nullptr, TRUE);  // the same word may change colour
  InvalidateRect(app.window, nullptr, FALSE);
}

// Both fields and the eye button follow one flag, so the password and its repetition are never
// shown in different modes by this path.
void set_passwords_visible(App& app, bool visible) {
  app.state.show_passwords = visible;
  for (ControlId id : {ctl::send::password, ctl::send::repeat}) {
    set_secret_edit_visible(control_window(app, id), visible);
  }
  InvalidateRect(control_window(app, ctl::send::eye), nullptr, TRUE);
}

// The focus goes to the field to mend, and the message itself is scrolled into view: on a small
// window the field may show while the line under the wizard does not.
void show_send_message(App& app, std::string_view text, ControlId focus) {
  // The text is set before the layout runs, so the layout already sees the new message when it
  // places the controls.
  set_control_text(app, ctl::send::message, text);
  layout_main_window(app);
  focus_showing(app, focus, ctl::send::message);
  InvalidateRect(app.window, nullptr, FALSE);
}

// Outcome, password and flag describe one parcel and are dropped together. Otherwise the result
// buttons could combine one parcel's checksum with another's password.
void forget_kept_parcel(App& app) {
  app.send.kept_parcel.reset();
  app.send.kept_password.reset();  // the buffer zeroes itself when dropped
  app.state.parcel_prepared = false;
}

// Does nothing for an empty list, so no job starts when each folder's size is already cached.
void start_counting(App& app, std::vector<std::filesystem::path> folders) {
  if (folders.empty()) return;
  HWND window = app.window;
  // The job takes the window handle and its own list of folders, not the App, whose state belongs
  // to the window's thread. PostMessageW only queues the news and does not wait for the window.
  app.tasks.start_side_job([window, folders = std::move(folders)](const StopSignal& stop) {
    count_folder_sizes(folders, stop, [window] { PostMessageW(window, kSizesCountedMessage, 0, 0); });
  });
}

// When nothing was removed the list is left alone, which spares rereading the metadata of all
// entries.
void remove_selected_rows(App& app) {
  if (!remove_selected_entries(control_window(app, ctl::send::files), app.send.list)) return;
  refresh_send_list(app);
}

// The channel is stored before the hint is set, because channel_of reads it back from the state.
void choose_channel(App& app, std::uint8_t channel) {
  app.state.send_channel = channel;
  set_control_text(app, ctl::send::channel_hint, send_channel_notice(channel_of(app)));
  repaint_controls(app);
  show_screen(app, app.state.screen);
}

// Clearing the text alone is not enough after a generated passphrase: its mark must go and the
// locked repeat field must be enabled again, or the user could not type a password of their own.
void clear_send_passwords(App& app) {
  set_control_text(app, ctl::send::password, "");
  set_control_text(app, ctl::send::repeat, "");
  app.send.password_generated = false;
  EnableWindow(control_window(app, ctl::send::repeat), TRUE);
}

// The flag is flipped first and the rest follows the new value. Turning encryption off empties
// both fields, so turning it back on starts from blank ones. The meter is updated after the
// fields, as it reads their text.
void toggle_no_password(App& app) {
  toggle_check_box(send_check_boxes(), app.state, ctl::send::without_password);
  if (app.state.send_without_password) clear_send_passwords(app);
  update_send_password_meter(app);
  repaint_controls(app);
  show_screen(app, Screen::SendWizard);
}

void toggle_details(App& app) {
  app.state.send_more_shown = !app.state.send_more_shown;
  set_control_text(app, ctl::send::more,
                   tr(app.state.send_more_shown ? "Dane do potwierdzenia (opcjonalne) ▾"
                                                : "Dane do potwierdzenia (opcjonalne) ▸"));
  // The screen is rebuilt before the focus moves, because the details fields are hidden until then
  // and a hidden field is no use as a focus target. Closing the details moves no focus here.
  show_screen(app, Screen::SendWizard);
  if (app.state.send_more_shown) SetFocus(control_window(app, ctl::send::case_reference));
}

// Needs a non-empty list, since front() on an empty one is undefined; send_wizard_next calls it
// only after check_send_wizard has refused zero entries. The first choice is the folder holding
// the first entry. A drive root, or a parent that takes no new files, leads to the fallback.
std::string default_output_folder(const App& app) {
  const std::filesystem::path& first = app.send.list.front();
  if (first.has_parent_path() && first.has_filename() && folder_is_writable(first.parent_path())) {
    return path_to_utf8(first.parent_path());
  }
  const char* profile = std::getenv("USERPROFILE");
  if (profile == nullptr) return ".";
  return path_to_utf8(path_from_utf8(profile) / "Documents");
}

// Rebuilds the text from the controls and the disk each time instead of patching it. Call it again
// whenever something it shows changes, such as the target folder or a folder size.
void build_send_summary(App& app) {
  const std::string name = control_text(app, ctl::send::name);
  const std::string folder = control_text(app, ctl::send_summary::target);
  const std::string case_reference = control_text(app, ctl::send::case_reference);
  const std::string sender = control_text(app, ctl::send::sender);
  const std::string recipient = control_text(app, ctl::send::recipient);
  SendSummaryInput input;
  input.entries = send_entries(app);
  input.channel = channel_of(app);
  input.name = name;
  input.output_folder = folder;
  input.no_password = app.state.send_without_password;
  input.generated = app.send.password_generated;
  input.case_reference = case_reference;
  input.sender = sender;
  input.recipient = recipient;
  input.date = today_date();
  std::string text;
  // A multi-line edit control breaks lines only at CR LF. The separator goes before each line but
  // the first, so the text has no trailing break.
  for (const std::string& line : send_summary_lines(input)) text += (text.empty() ? "" : "\r\n") + line;
  set_control_text(app, ctl::send_summary::text, text);
  set_control_text(app, ctl::send_summary::prepare, send_start_caption(app.state.send_without_password));
}

// Runs in a fixed order: check, fill the target, build the summary, then show it. A failed check
// leaves the user on the wizard with the message and the focus at the field to mend.
void send_wizard_next(App& app) {
  const std::string name = control_text(app, ctl::send::name);
  const SecretFieldText password(app, ctl::send::password);
  const SecretFieldText repeat(app, ctl::send::repeat);
  const SendCheck check = check_send_wizard({app.send.list.size(), name, app.state.send_without_password,
                                             app.send.password_generated, password.text(), repeat.text()});
  if (!check.passed) return show_send_message(app, check.text, check.focus);
  // Only a blank target gets the default, so a folder chosen earlier survives going back and
  // forth, and also the next parcel, as open_send_wizard does not clear this field. It must be
  // filled before the summary is built, which reads it.
  if (trim_white_space(control_text(app, ctl::send_summary::target)).empty()) {
    set_control_text(app, ctl::send_summary::target, default_output_folder(app));
  }
  build_send_summary(app);
  show_screen(app, Screen::SendSummary);
  SetFocus(control_window(app, ctl::send_summary::prepare));
}

// The typed folder, if any, becomes the starting point of the picker. Cancelling leaves field and
// summary untouched; a choice updates both, because the summary text repeats the folder.
void change_output_folder(App& app) {
  const std::string typed(trim_white_space(control_text(app, ctl::send_summary::target)));
  std::optional<std::filesystem::path> start;
  if (!typed.empty()) start = path_from_utf8(typed);
  auto chosen = pick_folder(app.window, "Gdzie zapisać przesyłkę", start);
  if (!chosen) return;
  set_control_text(app, ctl::send_summary::target, path_to_utf8(*chosen));
  build_send_summary(app);
}

// An empty optional means a parcel without encryption, which is different from an empty password.
std::optional<SecretBuffer> send_password(App& app) {
  if (app.state.send_without_password) return std::nullopt;
  return control_secret_text(app, ctl::send::password);
}

// The folder is tested before anything else changes, so a refusal leaves the passwords and the
// summary as they were. After that the request collects everything from the controls, and only
// then are the fields cleared.
void start_send_task(App& app) {
  const std::filesystem::path folder = path_from_utf8(trim_white_space(control_text(app, ctl::send_summary::target)));
  if (!is_real_folder(folder) || !folder_is_writable(folder)) {
    return show_error_box(app.window, "Kovra", tr(kUnwritableFolder));
  }
  SendRequest request;
  ParcelRequest& parcel = request.parcel;
  parcel.sources = app.send.list;
  parcel.output_folder = folder;
  parcel.password = send_password(app);
  // The password of an earlier parcel goes first, so a parcel without one cannot inherit it. The
  // clone stays behind for the copy button of the result screen, while the original travels with
  // the request.
  app.send.kept_password.reset();
  if (parcel.password) app.send.kept_password = secret_clone(*parcel.password);
  parcel.name = std::string(trim_white_space(control_text(app, ctl::send::name)));
  parcel.case_reference = control_text(app, ctl::send::case_reference);
  parcel.sender = control_text(app, ctl::send::sender);
  parcel.recipient = control_text(app, ctl::send::recipient);
  parcel.channel = channel_of(app);
  parcel.kdf = kDefaultPackArgon2;
  // Must come after send_password has read the field, or the task would get an empty password.
  clear_send_passwords(app);
  update_send_password_meter(app);
  start_task(app, std::move(request), tr("Przygotowanie przesyłki"));
}

// Returns quietly when no parcel is kept or the picker is cancelled.
void save_report_copy(App& app) {
  if (!app.send.kept_parcel) return;
  const std::filesystem::path kept = app.send.kept_parcel->receipt;
  auto chosen = pick_save_path(app.window, kept, "Zapisz raport PDF…");
  if (!chosen) return;
  std::filesystem::path target = *chosen;
  // Forces the extension, so a choice of raport.txt becomes raport.pdf. The final name can
  // therefore differ from the one picked, which is why the existence question is asked here about
  // the changed name.
  target.replace_extension(".pdf");
  // Choosing the receipt itself would mean copying a file onto itself, so it is only shown.
  if (same_path_text(target, kept)) return show_in_explorer(system_shell_launcher(), target);
  if (metadata_of(target) && !ask_yes_no(app.window, "Kovra", tr("Zastąpić istniejący raport PDF?"))) return;
  // FALSE lets the copy overwrite an existing file; by now the user has agreed to that.
  if (!CopyFileW(kept.c_str(), target.c_str(), FALSE)) {
    return show_error_box(app.window, "Kovra",
                          system_error_text(std::error_code(static_cast<int>(GetLastError()), std::system_category())));
  }
  show_in_explorer(system_shell_launcher(), target);
}

void leave_send_wizard(App& app) {
  app.send.list.clear();
  return_to_start(app);
}

// Returns true when the command was dealt with and false to let it pass to other handlers. Besides
// the wizard and the summary it serves the home link and the parcel buttons of the result screen.
bool send_command(App& app, ControlId id) {
  switch (id) {
    case ctl::home::send_link: open_send_wizard(app, {}); return true;
    case ctl::send::add: {
      auto picked = pick_files_and_folders(app.window, "Dodaj pliki i foldery do przesyłki");
      if (!picked.empty()) add_send_paths(app, std::move(picked));
      return true;
    }
    case ctl::send::remove: remove_selected_rows(app); return true;
    case ctl::send::channel_email:
    case ctl::send::channel_cloud:
    case ctl::send::channel_medium:
      // For example, the cloud button gives 709 - 708 = 1.
      choose_channel(app, static_cast<std::uint8_t>(id - kChannelButtons[0]));
      return true;
    case ctl::send::without_password: toggle_no_password(app); return true;
    case ctl::send::eye:
      // show_passwords lives in the shared state, so it is toggled only while the wizard is
      // showing; elsewhere the command is left to others.
      if (app.state.screen != Screen::SendWizard) return false;
      set_passwords_visible(app, !app.state.show_passwords);
      return true;
    case ctl::send::generate: start_secret_action(app, SecretAction::SendPassphrase); return true;
    case ctl::send::more: toggle_details(app); return true;
    case ctl::send::back: leave_send_wizard(app); return true;
    case ctl::send::next: send_wizard_next(app); return true;
    case ctl::send_summary::change_target: change_output_folder(app); return true;
    case ctl::send_summary::back: show_screen(app, Screen::SendWizard); return true;
    case ctl::send_summary::prepare: start_send_task(app); return true;
    case ctl::result::copy_checksum:
      copy_text_to_clipboard(app.window, app.send.kept_parcel ? app.send.kept_parcel->archive_sha256 : "");
      return true;
    case ctl::result::copy_password:
      // Without a kept password the clipboard keeps what it holds, and the command still counts as
      // handled.
      if (app.send.kept_password) copy_secret_to_clipboard(app.window, *app.send.kept_password, app.tasks);
      return true;
    case ctl::result::save_report_pdf: save_report_copy(app); return true;
  }
  return false;
}

}  // namespace

// Fills both fields with a passphrase the sender reads here and passes on by another way;
// the only other copy goes into the task.
void generate_send_password(App& app) {
  auto phrase = generate_passphrase_words(kSendGeneratedWords);
  if (!phrase) return show_error_box(app.window, "Kovra", phrase.error().message());
  // The mark is lowered while the fields are filled. If it were still set from an earlier
  // passphrase, an edit notice for the password would be taken as typing by hand and would blank
  // and unlock the repeat field.
  app.send.password_generated = false;
  reveal_secret_in_edit(app, ctl::send::password, *phrase);
  reveal_secret_in_edit(app, ctl::send::repeat, *phrase);
  app.send.password_generated = true;
  // The repeat field is locked because it already equals the passphrase. Editing the password
  // field unlocks it again in on_send_edit_changed.
  EnableWindow(control_window(app, ctl::send::repeat), FALSE);
  set_control_text(app, ctl::send::message, "");
  set_passwords_visible(app, true);
  update_send_password_meter(app);
}

// Resets everything a previous parcel left in the wizard, then adds the given paths, which may be
// none. The state flags are reset before show_screen, which needs them to pick the controls.
void open_send_wizard(App& app, std::vector<std::filesystem::path> paths) {
  app.send.list.clear();
  forget_kept_parcel(app);
  app.state.send_channel = 0;
  app.state.send_without_password = false;
  app.state.send_more_shown = false;
  set_control_text(app, ctl::send::name, "Przesylka_" + today_date());
  for (ControlId id : {ctl::send::case_reference, ctl::send::sender, ctl::send::recipient, ctl::send::message})
    set_control_text(app, id, "");
  clear_send_passwords(app);
  set_passwords_visible(app, false);
  set_control_text(app, ctl::send::channel_hint, send_channel_notice(ParcelChannel::mail));
  set_control_text(app, ctl::send::more, tr("Dane do potwierdzenia (opcjonalne) ▸"));
  add_send_paths(app, std::move(paths));
  update_send_password_meter(app);
  repaint_controls(app);
  show_screen(app, Screen::SendWizard);
  // The list is tested rather than the given paths, as add_send_paths may have refused all of
  // them. An empty list sends the user to the add button, a filled one to the passphrase.
  SetFocus(control_window(app, app.send.list.empty() ? ctl::send::add : ctl::send::generate));
}

// Appends the paths that pass the filters and keeps those already listed. The keys are lower-cased
// full paths, so C:\Akta and c:\akta count as one entry; each accepted key is added at once, which
// also catches duplicates within one batch.
void add_send_paths(App& app, std::vector<std::filesystem::path> paths) {
  std::vector<std::string> keys;
  for (const auto& path : app.send.list) keys.push_back(unicode_lower(path_to_utf8(path)));
  std::vector<std::filesystem::path> to_count;
  for (std::filesystem::path& given : paths) {
    // Falls back to the path as given when no full path can be formed.
    std::filesystem::path path = full_path(given).value_or(given);
    if (!reject_device_name(path)) continue;
    const auto metadata = metadata_of(path);
    // Only an item known to be special is dropped here. One whose metadata cannot be read stays in
    // the list and is marked unreadable by entry_of.
    if (metadata && metadata->special) continue;
    if (skipped_from_parcel(path_to_utf8(path.filename()))) continue;
    std::string key = unicode_lower(path_to_utf8(path));
    if (std::ranges::find(keys, key) != keys.end()) continue;
    keys.push_back(std::move(key));
    // The path is copied for counting before the next line moves it into the list; the other order
    // would queue an empty path.
    if (metadata && metadata->is_real_folder() && !cached_folder_size(path)) to_count.push_back(path);
    app.send.list.push_back(std::move(path));
  }
  start_counting(app, std::move(to_count));
  refresh_send_list(app);
  set_control_text(app, ctl::send::message, "");
}

// The single place where list, rows and label are brought into step. Call it after changing
// app.send.list or when a folder size may have become known.
void refresh_send_list(App& app) {
  const std::vector<SendEntry> entries = send_entries(app);
  app.send.rows = send_rows(entries);
  HWND list = control_window(app, ctl::send::files);
  // The rows are replaced before the new count is sent, because the list view then asks for their
  // texts by index.
  SendMessageW(list, LVM_SETITEMCOUNT, app.send.rows.size(), 0);
  InvalidateRect(list, nullptr, TRUE);
  set_control_text(app, ctl::send::files_summary, send_list_label(entries));
  // The summary shows sizes as well, so it is rebuilt if it is the screen in view.
  if (app.state.screen == Screen::SendSummary) build_send_summary(app);
}

namespace {

// Whether the parcel was encrypted is judged by the kept password, so that copy must survive until
// here. It also decides whether the copy button is enabled.
void show_parcel_result(App& app, const ParcelOutcome& outcome) {
  const ResultSummary summary = parcel_summary(outcome, channel_of(app), app.send.kept_password.has_value());
  app.send.kept_parcel = outcome;
  app.state.parcel_prepared = true;
  show_result_screen(app, true, summary.title, summary.lines, path_to_utf8(outcome.send_folder));
  EnableWindow(control_window(app, ctl::result::copy_password), app.send.kept_password.has_value());
}

// No parcel means nothing to pass the password on for, so the copy made in start_send_task is
// dropped.
void on_send_task_failed(App& app) { app.send.kept_password.reset(); }

bool on_send_edit_changed(App& app, ControlId id) {
  if (id == ctl::send::password) {
    // A changed passphrase is no longer the generated one. It becomes the user's own, so the
    // repeat field is unlocked and emptied and has to be typed again. The mark is lowered before
    // the meter runs, since the meter reads it.
    if (app.send.password_generated) {
      app.send.password_generated = false;
      EnableWindow(control_window(app, ctl::send::repeat), TRUE);
      set_control_text(app, ctl::send::repeat, "");
    }
    set_control_text(app, ctl::send::message, "");
    update_send_password_meter(app);
    return true;
  }
  // Typing in the name or the repeat field only takes back the last message; other fields are left
  // to other handlers.
  if (id != ctl::send::name && id != ctl::send::repeat) return false;
  set_control_text(app, ctl::send::message, "");
  return true;
}

// The list is given only a row count, so each visible cell's text is requested here and answered
// from app.send.rows.
LRESULT on_send_list_notify(App& app, const NMHDR& header) {
  if (header.code != LVN_GETDISPINFOW) return 0;
  auto& info = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header));
  const auto row = static_cast<std::size_t>(info.item.iItem);
  // An index past the end can arrive when the list asks about a row that is already gone, and it
  // gets no answer. A request without LVIF_TEXT offers no text buffer to fill.
  if ((info.item.mask & LVIF_TEXT) == 0 || row >= app.send.rows.size()) return 0;
  const SendRow& cells = app.send.rows[row];
  const std::string& cell = info.item.iSubItem == 0 ? cells.name : info.item.iSubItem == 1 ? cells.size : cells.folder;
  // lstrcpynW cuts the text to cchTextMax including the final zero, so a long name cannot overrun
  // the list's buffer.
  lstrcpynW(info.item.pszText, wide(cell).c_str(), info.item.cchTextMax);
  return 0;
}

}  // namespace

// Connects the flow to the router and the shell. The handlers hold app by reference, so it must
// outlive both registrations.
void register_send_flow(App& app) {
  app.router.add_sub_handler([&app](ControlId id) { return send_command(app, id); });
  app.router.on_menu(cmd::prepare_send, [&app](ControlId) { open_send_wizard(app, {}); });
  ScreenFlow flow;
  flow.tasks = {TaskKind::Send};
  // Any result other than a ParcelOutcome counts as a failure: the kept password is dropped and
  // false is returned. Only a finished parcel is shown here.
  flow.task_finished = [&app](TaskResult& result, TaskKind) {
    const auto* parcel = std::get_if<ParcelOutcome>(&result);
    if (parcel == nullptr) {
      on_send_task_failed(app);
      return false;
    }
    show_parcel_result(app, *parcel);
    return true;
  };
  flow.edit_changed = [&app](ControlId id) { return on_send_edit_changed(app, id); };
  flow.work_ending = [&app] { forget_kept_parcel(app); };
  flow.password_fields_emptied = [&app] {
    clear_send_passwords(app);  // a generated passphrase's mark and the locked repeat field too
    update_send_password_meter(app);
  };
  flow.lists = {ctl::send::files};
  flow.list_notify = [&app](const NMHDR& header) { return on_send_list_notify(app, header); };
  register_screen_flow(app, std::move(flow));
}

}  // namespace kovra::gui
