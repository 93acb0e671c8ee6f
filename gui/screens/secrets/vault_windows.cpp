// The password vault screen: its four forms, the operations of its main button, the entry
// commands, and the vault's lifetime (closed on leaving the screen, on "Zablokuj sejf" and after
// five minutes without input). What to show and which secrets to accept is decided by
// vault_screen.hpp; this file reads the fields, calls the core vault and shows the answer.
// windows.h first: commctrl.h depends on it.
#include "gui/shell/app_windows.hpp"
#include "gui/base/menu_bar.hpp"
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/base/i18n.hpp"
#include "core/base/white_space.hpp"
#include "core/services/vault_file.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/screens/secrets/vault_screen.hpp"
#include "gui/shell/clipboard_windows.hpp"

namespace kovra::gui {

namespace {

constexpr std::string_view kTitle = "Sejf haseł";
constexpr std::string_view kSelectEntry = "Zaznacz hasło na liście.";

VaultSession& session(App& app) { return app.secrets.vault; }
// The state keeps the form as a bare number that vault_shown_controls switches on, so these two
// casts depend on the codes of VaultForm staying as they are.
VaultForm form(const App& app) { return static_cast<VaultForm>(app.state.vault_form); }
void set_form(App& app, VaultForm f) { app.state.vault_form = static_cast<std::uint8_t>(f); }

void message(App& app, std::string_view text) { set_control_text(app, ctl::vault::message, text); }
// A step that worked: the line shows it in the success colour.
void success(App& app, std::string_view text) { set_status_message(app, ctl::vault::message, text); }

// One flag draws the check box, the other shows the hint row and decides whether the hint is read.
// Set apart, the box would contradict the form.
void set_hint_option(App& app, bool on) {
  app.state.vault_hint = on;
  app.state.vault_hint_wanted = on;
}

// Clears the message line too, so callers write their message afterwards. The preview mark goes
// with the password it described. The edited label and the form are left to the caller.
void empty_fields(App& app) {
  for (ControlId id : {ctl::vault::name, ctl::vault::password, ctl::vault::new_password, ctl::vault::repeat,
                       ctl::vault::hint, ctl::vault::message})
    set_control_text(app, id, "");
  session(app).preview = false;
  set_hint_option(app, false);
}

// Copies the labels alone; the passwords stay in their buffers.
std::vector<std::string> pending_labels(const VaultSession& vault) {
  std::vector<std::string> labels;
  for (const auto& [label, password] : vault.pending) labels.push_back(label);
  return labels;
}

// The locked form reads the hint from the file without opening it, and only from a plain file.
void refresh_shown_hint(App& app) {
  const std::filesystem::path path = vault_file_path();
  std::error_code error;
  std::optional<std::string> hint;
  // symlink_status does not follow a link, so a link in place of the file fails the test. The
  // error_code overload turns a missing file into a plain "no" instead of an exception.
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) {
    if (const auto record = parse_vault_file(path)) hint = shown_vault_hint(*record);
  }
  // Has to be set before the screen is shown, because vault_shown_controls reads it to decide
  // whether the hint line appears.
  app.state.vault_has_hint = hint.has_value();
  set_control_text(app, ctl::vault::stored_hint, hint ? tr_format("Podpowiedź: {0}", {*hint}) : std::string());
}

// The list is virtual, so its row number is an index into the entries; the bounds test covers a
// row that no longer has one. A copy of the label is returned because an index could point at
// another entry after a change.
std::optional<std::string> selected_label(const App& app) {
  const auto& vault = app.secrets.vault.vault;
  const int row = ListView_GetNextItem(control_window(app, ctl::vault::entries), -1, LVNI_SELECTED);
  if (!vault || row < 0 || static_cast<std::size_t>(row) >= vault->entries.size()) return std::nullopt;
  return vault->entries[static_cast<std::size_t>(row)].label;
}

std::uint32_t idle_limit_ms() {
  // getenv needs a terminated string; data() of this view provides one because the constant is a
  // literal. An unset variable gives a null pointer, which becomes "no value".
  const char* test_seconds = std::getenv(kVaultIdleTestVariable.data());
  return vault_idle_limit_ms(test_seconds ? std::optional<std::string_view>(test_seconds) : std::nullopt);
}

// Keeps the password field in step with the selected row. It stays out of the way while an entry
// is edited, when the field is meant for a new password.
void on_vault_selection(App& app) {
  VaultSession& vault = session(app);
  if (form(app) != VaultForm::Open || vault.edited_label || !vault.vault) return;
  const auto label = selected_label(app);
  std::optional<SecretBuffer> password;
  if (label) password = vault_password_for_label(vault.vault->entries, *label);
  if (!vault.preview) {
    // Without a preview, text in the field was typed by the user and must not be overwritten by a
    // selection; only an empty field is filled.
    if (!edit_is_empty(app, ctl::vault::password) || !password) return;
  } else if (!password) {
    // The selection is gone, so the password it showed must go too; left there, it would look like
    // one typed for a new entry.
    set_control_text(app, ctl::vault::password, "");
    vault.preview = false;
    return;
  }
  reveal_secret_in_edit(app, ctl::vault::password, *password);
  vault.preview = true;
}

// Brings the controls in line with the form, the edited label and the waiting passwords, so
// callers set those first and write their message after it. Typed fields are not cleared here,
// which lets a form be redrawn while the user is filling it in.
void show_vault_screen(App& app) {
  VaultSession& vault = session(app);
  const VaultForm f = form(app);
  const auto labels = pending_labels(vault);
  const VaultScreenTexts texts = vault_screen_texts(f, vault.edited_label, labels);
  if (f == VaultForm::Locked) refresh_shown_hint(app);
  set_control_text(app, ctl::vault::description, texts.description);
  set_control_text(app, ctl::vault::password_label, texts.field_caption);
  set_control_text(app, ctl::vault::action, texts.action);
  set_control_text(app, ctl::vault::close, texts.back);
  EnableWindow(control_window(app, ctl::vault::remove), texts.entry_buttons_enabled);
  EnableWindow(control_window(app, ctl::vault::change), texts.entry_buttons_enabled);
  HWND list = control_window(app, ctl::vault::entries);
  // The list stores no rows of its own: it gets a count and asks for each text later through
  // LVN_GETDISPINFOW. A form other than the open one gets zero.
  const std::size_t rows = f == VaultForm::Open && vault.vault ? vault.vault->entries.size() : 0;
  SendMessageW(list, LVM_SETITEMCOUNT, rows, 0);
  // A renamed entry leaves the count unchanged, so the visible rows are asked to repaint with
  // their present labels.
  InvalidateRect(list, nullptr, TRUE);
  if (f == VaultForm::Open) {
    // Setting a timer again with the same id replaces the running one, so repeated redraws do not
    // pile timers up.
    SetTimer(app.window, kVaultIdleTimer, vault_idle_check_ms(idle_limit_ms()), nullptr);
    if (!vault.edited_label) on_vault_selection(app);
  }
  show_screen(app, Screen::PasswordVault);
  SetFocus(control_window(app, texts.focus));
}

// Another flow's passwords go into the vault as soon as it is open.
void remember_pending_passwords(App& app) {
  VaultSession& vault = session(app);
  if (vault.pending.empty()) return;
  // The labels are joined first, because the next line moves the passwords and their labels out.
  const std::string labels = joined_vault_labels(pending_labels(vault));
  auto pending = std::move(vault.pending);
  // The queue is emptied before anything is stored, so each password gets one attempt and the
  // redraw below no longer describes it as waiting. clear() is needed since a moved-from vector
  // has no guaranteed contents.
  vault.pending.clear();
  // Starts as a failure, so a closed vault reports that it needs its password without a separate
  // branch.
  Status stored = fail(CoreError::password_required());
  if (vault.vault) {
    // All or nothing: the first failed entry stops the rest, and a failed entry or save puts this
    // copy back, so memory does not hold entries that the file lacks.
    auto before = vault_entries_copy(vault.vault->entries);
    stored = {};
    for (const auto& [label, password] : pending) {
      if (stored) stored = vault_put_entry(*vault.vault, label, password);
    }
    if (stored) stored = save_vault(*vault.vault);
    if (!stored) (void)vault_replace_entries(*vault.vault, std::move(before));
  }
  // Drops the secrets before an error box can open, since the box may stay on screen for a long
  // time.
  pending.clear();
  // This also runs from other screens, after a result or on closing, and must not pull the user
  // over to the vault then.
  if (app.state.screen == Screen::PasswordVault) {
    show_vault_screen(app);
    if (stored) success(app, tr_format("Zapamiętano hasło do „{0}”.", {labels}));
  }
  if (!stored) {
    show_error_box(app.window, kTitle,
                   tr_format("Hasło nie zostało zapisane w sejfie: {0}", {vault_error_text(stored.error())}));
  }
}

// The status goes up before the waiting passwords are stored, so that their own confirmation
// replaces it and is the one the user reads.
void opened(App& app, Vault vault, std::string_view status) {
  session(app).vault = std::move(vault);
  set_form(app, VaultForm::Open);
  set_hint_option(app, false);
  show_vault_screen(app);
  success(app, status);
  remember_pending_passwords(app);
}

void open_with_master(App& app) {
  if (edit_is_empty(app, ctl::vault::password)) return message(app, tr("Wpisz hasło główne."));
  const SecretBuffer master = control_secret_text(app, ctl::vault::password);
  // Emptied before the outcome is known: a wrong password has to be typed again and does not
  // linger in the field.
  set_control_text(app, ctl::vault::password, "");
  auto vault = open_vault(vault_file_path(), master);
  if (!vault) return message(app, vault_error_text(vault.error()));
  opened(app, std::move(*vault), "");
}

// The new master password of its two fields, or none after the reason went to the message line.
std::optional<SecretBuffer> read_new_master_password(App& app) {
  SecretBuffer password = control_secret_text(app, ctl::vault::new_password);
  const SecretBuffer repeat = control_secret_text(app, ctl::vault::repeat);
  if (password.empty()) {
    message(app, tr("Wpisz nowe hasło główne."));
    return std::nullopt;
  }
  // The sizes are compared first because std::equal below reads as many bytes from the second
  // buffer as the first one has; "same &&" skips it when the lengths differ.
  bool same = password.size() == repeat.size();
  bool strong = false;
  {
    // The block ends the plain view of both secrets before any message is shown.
    const ExposedSecret a(password), b(repeat);
    const auto* text = reinterpret_cast<const char*>(a.bytes().data());
    same = same && std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin());
    strong = master_password_strong(std::string_view(text, a.bytes().size()));
  }
  if (!same) {
    message(app, tr("Hasła główne w obu polach się różnią."));
    return std::nullopt;
  }
  if (!strong) {
    message(app, tr(kWeakMasterPasswordText));
    return std::nullopt;
  }
  // Reached only on acceptance; after a refusal the fields keep their text for correction. A
  // caller that refuses later has to put the password back itself.
  set_control_text(app, ctl::vault::new_password, "");
  set_control_text(app, ctl::vault::repeat, "");
  return password;
}

HintCheck read_vault_hint(App& app, const SecretBuffer& master) {
  const ExposedSecret exposed(master);
  const std::string_view text(reinterpret_cast<const char*>(exposed.bytes().data()), exposed.bytes().size());
  // The result may outlive the exposed password: the hint is a copy of the typed text and the
  // refusal points at a literal.
  return check_vault_hint(app.state.vault_hint_wanted, control_text(app, ctl::vault::hint), text);
}

void set_master(App& app) {
  auto password = read_new_master_password(app);
  if (!password) return;
  const HintCheck hint = read_vault_hint(app, *password);
  if (!hint.refusal.empty()) {
    // read_new_master_password has emptied both fields, so they are filled again and the user
    // corrects just the hint.
    reveal_secret_in_edit(app, ctl::vault::new_password, *password);
    reveal_secret_in_edit(app, ctl::vault::repeat, *password);
    return message(app, tr(hint.refusal));
  }
  const std::filesystem::path path = vault_file_path();
  // The file is looked at again at the moment of writing, since it may have changed while the form
  // was open. A vault that has gained a master password meanwhile is not overwritten; the form
  // becomes the locked one.
  const auto state = read_vault_header(path);
  if (!state) return message(app, vault_error_text(state.error()));
  if (*state == VaultState::with_master_password) {
    set_form(app, VaultForm::Locked);
    show_vault_screen(app);
    return message(app, tr("Sejf ma już hasło główne."));
  }
  // No file means a new vault; otherwise an old vault without a master password is upgraded with
  // its entries.
  auto vault = *state == VaultState::none ? create_vault(path, *password) : upgrade_old_vault(path, *password);
  if (!vault) return message(app, vault_error_text(vault.error()));
  std::string status(tr("Hasło główne ustawione. Sejf jest gotowy."));
  if (hint.hint) {
    // The vault already exists at this point, so a hint that cannot be stored changes the status
    // text but does not stop the vault from opening.
    Status saved = vault_set_hint(*vault, *hint.hint);
    if (saved) saved = save_vault(*vault);
    if (!saved) status = tr_format("Sejf gotowy, ale podpowiedzi nie zapisano: {0}", {vault_error_text(saved.error())});
  }
  opened(app, std::move(*vault), status);
}

// The returned view points into the caller's string, which must stay alive until the message is
// shown. A wrong password gets its own wording because this form has old and new passwords to tell
// apart.
std::string_view change_failure(const CoreError& error, std::string& text) {
  text = error.kind() == ErrorKind::WrongPassword ? std::string(tr("Nieprawidłowe obecne hasło główne."))
                                                  : vault_error_text(error);
  return text;
}

void change_master(App& app) {
  VaultSession& vault = session(app);
  if (edit_is_empty(app, ctl::vault::password)) return message(app, tr("Wpisz obecne hasło główne."));
  const SecretBuffer current = control_secret_text(app, ctl::vault::password);
  set_control_text(app, ctl::vault::password, "");
  // Both new fields have to be empty for a change of the hint alone. With one filled, the path
  // through read_new_master_password refuses the pair.
  const bool hint_only = edit_is_empty(app, ctl::vault::new_password) && edit_is_empty(app, ctl::vault::repeat);
  std::optional<SecretBuffer> fresh;
  // The current password was cleared above, so a refusal of the new one puts it back and the user
  // need not type it again.
  if (!hint_only && !(fresh = read_new_master_password(app)))
    return reveal_secret_in_edit(app, ctl::vault::password, current);
  // The hint is compared with the password that will be in force afterwards: the new one, or the
  // current one when only the hint changes.
  const HintCheck hint = read_vault_hint(app, fresh ? *fresh : current);
  if (!hint.refusal.empty()) {
    reveal_secret_in_edit(app, ctl::vault::password, current);
    if (fresh) {
      reveal_secret_in_edit(app, ctl::vault::new_password, *fresh);
      reveal_secret_in_edit(app, ctl::vault::repeat, *fresh);
    }
    return message(app, tr(hint.refusal));
  }
  std::string failure;
  if (!vault.vault) return message(app, change_failure(CoreError::password_required(), failure));
  Vault& open = *vault.vault;
  // A change of the hint alone still demands the right current password, although the vault is
  // already open.
  const Status checked = fresh ? vault_change_master_password(open, current, *fresh)
                               : vault_verify_master_password(open, current);
  if (!checked) return message(app, change_failure(checked.error(), failure));
  // A copy, because the next step overwrites the hint; it serves the rollback and the choice of
  // the closing message.
  const std::optional<std::string> old_hint = open.hint;
  Status saved = vault_set_hint(open, hint.hint ? std::optional<std::string_view>(*hint.hint) : std::nullopt);
  if (saved) saved = save_vault(open);
  if (!saved) {
    // Undoes the change in memory with the two passwords swapped, so the open vault answers to the
    // password that the unwritten file still has. The hint follows.
    if (fresh) (void)vault_change_master_password(open, *fresh, current);
    (void)vault_set_hint(open, old_hint ? std::optional<std::string_view>(*old_hint) : std::nullopt);
    return message(app, change_failure(saved.error(), failure));
  }
  set_form(app, VaultForm::Open);
  set_hint_option(app, false);
  show_vault_screen(app);
  // The most important change is reported: a new password hides what happened to the hint. Without
  // one, a hint now present counts as saved, one that vanished as removed, and none before or
  // after as no change.
  if (fresh) return success(app, tr("Zmieniono hasło główne."));
  if (open.hint) return success(app, tr("Zapisano podpowiedź."));
  success(app, old_hint ? tr("Usunięto podpowiedź.") : tr("Bez zmian."));
}

bool confirm_replace(App& app, std::string_view name) {
  return ask_yes_no(app.window, kTitle,
                    tr_format("Hasło o nazwie „{0}” już jest w sejfie. Zastąpić je nowym?", {name}));
}

// Stores the entry with the rest kept as a copy, which comes back when the file is not written.
Status store_entry(Vault& vault, std::optional<std::string_view> replaced, std::string_view name,
                   const SecretBuffer& password) {
  // For an edited entry the old label is deleted first, so a rename does not leave two entries.
  // The copy is taken before that and brings the old one back on failure.
  auto before = vault_entries_copy(vault.entries);
  if (replaced) vault_delete_entry(vault, *replaced);
  Status stored = vault_put_entry(vault, name, password);
  if (stored) stored = save_vault(vault);
  if (!stored) (void)vault_replace_entries(vault, std::move(before));
  return stored;
}

void save_entry(App& app) {
  VaultSession& vault = session(app);
  const std::string name(trim_white_space(control_text(app, ctl::vault::name)));
  if (name.empty()) return message(app, tr("Wpisz nazwę (np. nazwę sprawy albo archiwum)."));
  // A preview holds the password of the selected entry. Saving it would put an old password under
  // the new name without the user having typed it.
  if (vault.preview) return message(app, tr("Wpisz nowe hasło - w polu jest podgląd hasła zaznaczonego wpisu."));
  if (edit_is_empty(app, ctl::vault::password)) return message(app, tr("Wpisz hasło."));
  if (vault.vault && vault_has_label(vault.vault->entries, name) && !confirm_replace(app, name)) return;
  const SecretBuffer password = control_secret_text(app, ctl::vault::password);
  // The secret now lives in its buffer, so both fields are emptied before the save. An empty field
  // also lets the redraw show a preview for the selected row.
  set_control_text(app, ctl::vault::password, "");
  set_control_text(app, ctl::vault::name, "");
  const Status stored = vault.vault ? store_entry(*vault.vault, std::nullopt, name, password)
                                    : Status(fail(CoreError::password_required()));
  show_vault_screen(app);
  if (stored) return success(app, tr_format("Zapisano „{0}”.", {name}));
  message(app, tr_format("Nie zapisano: {0}", {vault_error_text(stored.error())}));
}

// Requires an edited label, which vault_operation checks before choosing this function. The label
// is copied because the session's own is reset at the end.
void save_edited_entry(App& app) {
  VaultSession& vault = session(app);
  const std::string old_label = *vault.edited_label;
  const std::string name(trim_white_space(control_text(app, ctl::vault::name)));
  if (name.empty()) return message(app, tr("Wpisz nazwę (np. nazwę sprawy albo archiwum)."));
  // Keeping the same name is no collision; the question is asked only when the new name belongs to
  // another entry.
  if (vault.vault && name != old_label && vault_has_label(vault.vault->entries, name) && !confirm_replace(app, name)) {
    return;
  }
  std::optional<SecretBuffer> password;
  if (!edit_is_empty(app, ctl::vault::password)) password = control_secret_text(app, ctl::vault::password);
  Status stored = fail(CoreError::password_required());
  if (vault.vault) {
    // An empty field means the password stays. It is fetched before store_entry deletes the old
    // label, after which it could no longer be found.
    if (!password) password = vault_password_for_label(vault.vault->entries, old_label);
    stored = password ? store_entry(*vault.vault, old_label, name, *password)
                      : Status(fail(CoreError::invalid_input("Wpisu nie ma już w sejfie.")));
  }
  // The edited label stays set and the fields are not cleared, so the form remains in editing and
  // the user can try again.
  if (!stored) {
    show_vault_screen(app);
    return message(app, tr_format("Nie zapisano: {0}", {vault_error_text(stored.error())}));
  }
  // Reset before the redraw, which picks its texts, its preview and the state of the remove and
  // change buttons by it.
  vault.edited_label.reset();
  empty_fields(app);
  show_vault_screen(app);
  success(app, tr_format("Zmieniono „{0}”.", {name}));
}

void vault_operation(App& app) {
  switch (form(app)) {
    case VaultForm::Locked: return open_with_master(app);
    case VaultForm::SetMaster: return set_master(app);
    case VaultForm::ChangeMaster: return change_master(app);
    case VaultForm::Open: return session(app).edited_label ? save_edited_entry(app) : save_entry(app);
  }
}

void delete_selected(App& app) {
  // The label is fixed before the question, so the entry named in it is the one deleted even if
  // the selection moves meanwhile.
  const auto label = selected_label(app);
  if (!label) return message(app, tr(kSelectEntry));
  if (!ask_yes_no(app.window, kTitle, tr_format("Usunąć hasło „{0}” z sejfu?", {*label}))) return;
  VaultSession& vault = session(app);
  Status removed = fail(CoreError::password_required());
  // Tested after the question, since the vault may have been closed while the box was open; the
  // status then says that it needs its password.
  if (vault.vault) {
    auto before = vault_entries_copy(vault.vault->entries);
    vault_delete_entry(*vault.vault, *label);
    removed = save_vault(*vault.vault);
    if (!removed) (void)vault_replace_entries(*vault.vault, std::move(before));
  }
  // The preview may show the password just deleted. Text typed by the user is left alone, and the
  // redraw fills in a preview for a row still selected.
  if (vault.preview) {
    set_control_text(app, ctl::vault::password, "");
    vault.preview = false;
  }
  show_vault_screen(app);
  if (!removed) message(app, tr_format("Nie zapisano: {0}", {vault_error_text(removed.error())}));
}

void copy_selected(App& app) {
  const auto& vault = session(app).vault;
  const auto label = selected_label(app);
  const auto password = label && vault ? vault_password_for_label(vault->entries, *label) : std::nullopt;
  if (!password) return message(app, tr(kSelectEntry));
  if (copy_secret_to_clipboard(app.window, *password, app.tasks))
    return start_clipboard_countdown(app, ctl::vault::message);
  message(app, tr("Nie udało się skopiować hasła. Spróbuj ponownie."));
}

void forget_vault(App& app) {
  if (!ask_yes_no(app.window, kTitle,
                  tr("Usunąć sejf haseł? Wszystkie zapisane w nim hasła zostaną bezpowrotnie usunięte. Tego nie da "
                     "się cofnąć."))) {
    return;
  }
  if (auto removed = delete_vault_file(vault_file_path()); !removed) return message(app, removed.error().message());
  set_form(app, VaultForm::SetMaster);
  // Comes before the message below, because it empties the message line as well.
  empty_fields(app);
  show_vault_screen(app);
  message(app, tr("Sejf usunięto. Ustaw hasło główne nowego sejfu."));
}

void use_selected(App& app) {
  VaultSession& vault = session(app);
  const auto label = selected_label(app);
  if (!label) return message(app, tr(kSelectEntry));
  const auto password = vault.vault ? vault_password_for_label(vault.vault->entries, *label) : std::nullopt;
  if (!password) return;
  // Both pack fields get the same password so that they match without typing. This happens before
  // the vault is closed, and password and label are copies that outlive it.
  reveal_secret_in_edit(app, ctl::pack::password, *password);
  reveal_secret_in_edit(app, ctl::pack::repeat, *password);
  empty_fields(app);
  app.state.vault_pick = false;
  // The screen to return to is taken out and reset first, so that a later visit does not inherit
  // it. Pack is the fallback.
  const Screen back = vault.return_screen.value_or(Screen::Pack);
  vault.return_screen.reset();
  show_screen(app, back);
  close_vault(app, false);
  if (app.state.screen == Screen::Pack)
    set_status_message(app, ctl::pack::status, tr_format("Hasło z sejfu: „{0}”.", {*label}));
  // Sends the notification that typing would cause, so that the pack flow reacts to a filled field
  // as to a typed one.
  SendMessageW(app.window, WM_COMMAND, MAKEWPARAM(ctl::pack::password, EN_CHANGE),
               reinterpret_cast<LPARAM>(control_window(app, ctl::pack::password)));
}

void change_master_form(App& app) {
  set_form(app, VaultForm::ChangeMaster);
  empty_fields(app);
  const auto& vault = session(app).vault;
  // Comes after empty_fields, which switches the option off. The form opens with the stored hint
  // in place, since submitting it with the option off removes that hint.
  set_hint_option(app, vault && vault->hint);
  set_control_text(app, ctl::vault::hint, vault && vault->hint ? *vault->hint : std::string());
  show_vault_screen(app);
}

void edit_selected(App& app) {
  const auto label = selected_label(app);
  if (!label) return message(app, tr(kSelectEntry));
  // The order matters: clearing comes before the label is written into the name field, and the
  // edited label is set before the redraw, which then leaves the password field empty.
  empty_fields(app);
  set_control_text(app, ctl::vault::name, *label);
  session(app).edited_label = *label;
  show_vault_screen(app);
}

void open_generator_for_field(App& app) {
  GeneratorSession& generator = app.secrets.generator;
  // The target names the field that gets the result and also tells leave_secret_screen that the
  // trip belongs to the vault, so it must be set before the screen changes; otherwise the vault
  // would be closed on the way out.
  generator.target = form(app) == VaultForm::Open ? ctl::vault::password : ctl::vault::new_password;
  generator.return_screen = Screen::PasswordVault;
  start_secret_action(app, SecretAction::Generator);
}

bool vault_command(App& app, ControlId id) {
  switch (id) {
    case ctl::vault::action: vault_operation(app); return true;
    case ctl::vault::remove: delete_selected(app); return true;
    case ctl::vault::copy_password: copy_selected(app); return true;
    case ctl::vault::master_password: change_master_form(app); return true;
    case ctl::vault::close: leave_vault_screen(app); return true;
    case ctl::vault::generate: open_generator_for_field(app); return true;
    case ctl::vault::forgotten: forget_vault(app); return true;
    case ctl::vault::use_selected: use_selected(app); return true;
    case ctl::vault::lock: close_vault(app, false); return true;
    case ctl::vault::change: edit_selected(app); return true;
    case ctl::vault::add_hint:
      set_hint_option(app, !app.state.vault_hint_wanted);
      // The set of shown controls depends on the option, so the form is laid out again; text
      // already typed in the password fields stays.
      show_vault_screen(app);
      if (app.state.vault_hint_wanted) SetFocus(control_window(app, ctl::vault::hint));
      return true;
    case ctl::vault::eye:
    case ctl::vault::reveal: set_password_visible(app, !app.state.show_passwords); return true;
  }
  return false;
}

}  // namespace

void open_vault_screen(App& app, bool pick) {
  VaultSession& vault = session(app);
  VaultForm f = VaultForm::Open;
  if (!vault.vault) {
    const auto state = read_vault_header(vault_file_path());
    if (!state) {
      // A file that cannot be read now may still be intact, so an I/O error ends here without the
      // offer to delete it. Other errors lead to the question below.
      if (state.error().kind() == ErrorKind::Io) return show_error_box(app.window, kTitle, vault_error_text(state.error()));
      const bool recreate = ask_yes_no(
          app.window, kTitle,
          tr_format("Nie można odczytać sejfu haseł: {0}\r\n\r\nUsunąć go i założyć nowy? Zapisane w nim hasła zostaną "
                    "bezpowrotnie usunięte.",
                    {vault_error_text(state.error())}));
      if (!recreate) return;
      if (auto removed = delete_vault_file(vault_file_path()); !removed) {
        return show_error_box(app.window, kTitle, removed.error().message());
      }
      f = VaultForm::SetMaster;
    } else if (*state == VaultState::none) {
      show_info_box(app.window, kTitle,
                    tr("Aby korzystać z sejfu haseł, musisz ustawić hasło główne. Chroni ono wszystkie zapisane hasła - "
                    "bez niego sejfu nie da się otworzyć, a zapomnianego hasła głównego nie można odzyskać."));
      f = VaultForm::SetMaster;
    } else if (*state == VaultState::without_master_password) {
      show_info_box(app.window, kTitle,
                    tr("Sejf haseł wymaga teraz hasła głównego. Ustaw je - zapisane hasła zostaną zachowane i "
                    "zaszyfrowane tym hasłem. Zapomnianego hasła głównego nie można odzyskać."));
      f = VaultForm::SetMaster;
    } else {
      f = VaultForm::Locked;
    }
  }
  // Reached only when a form is to be shown. The earlier returns leave the screen as it was, which
  // offer_pending_passwords uses to notice that the user declined.
  set_form(app, f);
  app.state.vault_pick = pick;
  vault.edited_label.reset();
  empty_fields(app);
  show_vault_screen(app);
}

// Clears what the open vault left in the window as well as the vault itself. Waiting passwords are
// not touched, so they outlast a lock by idleness and can be stored after the next opening.
void close_vault(App& app, bool notify) {
  VaultSession& vault = session(app);
  // Several paths close the vault in succession, for instance the change of screen and then its
  // caller; the later call ends here.
  if (!vault.vault) return;
  vault.vault.reset();
  set_form(app, VaultForm::Locked);
  vault.edited_label.reset();
  // The generator's target was chosen for the form that is now gone, so a password generated later
  // must not be sent into a field of the vault.
  if (app.secrets.generator.target == ctl::vault::password ||
      app.secrets.generator.target == ctl::vault::new_password) {
    app.secrets.generator.target.reset();
  }
  KillTimer(app.window, kVaultIdleTimer);
  SendMessageW(control_window(app, ctl::vault::entries), LVM_SETITEMCOUNT, 0, 0);
  empty_fields(app);
  if (app.state.show_passwords) set_password_visible(app, false);
  // On another screen the reset state is enough; drawing the vault here would bring back a screen
  // the user has left.
  if (app.state.screen != Screen::PasswordVault) return;
  show_vault_screen(app);
  if (notify) message(app, tr("Sejf zamknięto po 5 minutach bezczynności."));
}

void leave_vault_screen(App& app) {
  VaultSession& vault = session(app);
  empty_fields(app);
  // Cancel goes back one level at a time: from the change of the master password, or from an
  // edited entry, to the open list, and from there out of the screen.
  if (form(app) == VaultForm::ChangeMaster) {
    set_form(app, VaultForm::Open);
    return show_vault_screen(app);
  }
  if (vault.edited_label) {
    vault.edited_label.reset();
    if (form(app) == VaultForm::Open) return show_vault_screen(app);
  }
  app.state.vault_pick = false;
  // Leaving without opening the vault counts as declining, so the passwords that other flows
  // queued are not kept.
  drop_pending_passwords(app);
  const Screen back = vault.return_screen.value_or(Screen::Home);
  vault.return_screen.reset();
  show_screen(app, back);
  // Comes after the new screen is shown, so that close_vault finds another screen current and does
  // not draw the locked form.
  close_vault(app, false);
}

namespace {

// A trip to the generator or the pad for a vault field keeps the vault open. Vault to pad to
// generator and back closes nothing; generator to Home with that target closes it. Opening the
// generator from the vault with another target or none also closes it.
void leave_secret_screen(App& app, Screen from, Screen to) {
  // Copied, and the decisions are made before close_vault, because that resets the target they
  // rest on.
  const auto target = app.secrets.generator.target;
  const bool for_vault = target == ctl::vault::password || target == ctl::vault::new_password;
  const bool tool = to == Screen::PasswordGenerator || to == Screen::MouseEntropy;
  const bool leaves_vault = from == Screen::PasswordVault && !(tool && for_vault);
  const bool leaves_tool = (from == Screen::PasswordGenerator || from == Screen::MouseEntropy) && for_vault &&
                           to != Screen::PasswordVault && !tool;
  if (leaves_vault || leaves_tool) {
    close_vault(app, false);
    drop_pending_passwords(app);
  }
  // Runs on each departure from the generator, including the return to the vault.
  if (from == Screen::PasswordGenerator) clear_generated_secret(app);
}

}  // namespace

void vault_idle_check(App& app) {
  // Windows requires the size to be filled in before the call; with a wrong one the query fails.
  LASTINPUTINFO input{sizeof(LASTINPUTINFO), 0};
  const bool known = GetLastInputInfo(&input) != 0;
  // The input time and GetTickCount are counts of the same 32-bit clock, so their difference is
  // the time without input. A failed query passes no value and does not lock.
  const bool idle =
      vault_idle(known ? std::optional<std::uint32_t>(input.dwTime) : std::nullopt, GetTickCount(), idle_limit_ms());
  if (session(app).vault && !idle) return;
  close_vault(app, true);
  // close_vault returns early when no vault is open and does not reach its own KillTimer, so the
  // timer is stopped here for that case.
  KillTimer(app.window, kVaultIdleTimer);
}

void offer_pending_passwords(App& app) {
  VaultSession& vault = session(app);
  switch (pending_offer(!vault.pending.empty(), vault.vault.has_value())) {
    case PendingOffer::Nothing: return;
    case PendingOffer::StoreNow: return remember_pending_passwords(app);
    case PendingOffer::OpenVaultScreen: break;
  }
  // Set before the screen changes, so that leaving the vault brings the user back to the result
  // just shown.
  vault.return_screen = app.state.screen;
  open_vault_screen(app, false);
  // When no vault screen came up, because of an error or a declined question, nothing would store
  // the passwords later, so they are dropped at once.
  if (app.state.screen == Screen::PasswordVault) return;
  drop_pending_passwords(app);
  vault.return_screen.reset();
}

bool pending_passwords_hold_close(App& app) {
  VaultSession& vault = session(app);
  switch (pending_offer(!vault.pending.empty(), vault.vault.has_value())) {
    case PendingOffer::Nothing: return false;
    // The save is attempted on the spot and a failure is shown in a box, but closing is not held
    // back for it. True is returned only while the passwords still need the vault to be opened.
    case PendingOffer::StoreNow: remember_pending_passwords(app); return false;
    case PendingOffer::OpenVaultScreen: return true;
  }
  return false;
}

void queue_vault_password(App& app, std::string label, SecretBuffer password) {
  session(app).pending.emplace_back(std::move(label), std::move(password));
}

void drop_pending_passwords(App& app) { session(app).pending.clear(); }

namespace {

LRESULT on_vault_list_notify(App& app, const NMHDR& header) {
  const auto& vault = session(app).vault;
  if (header.code == LVN_GETDISPINFOW) {
    // The notification arrives as const, but this message is a request: the answer has to be
    // written into its text buffer.
    auto& info = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header));
    const auto row = static_cast<std::size_t>(info.item.iItem);
    if ((info.item.mask & LVIF_TEXT) == 0 || info.item.iSubItem != 0 || !vault || row >= vault->entries.size()) return 0;
    // Copies at most cchTextMax characters including the terminator, so a long label is cut to the
    // list's buffer. The converted text is a temporary that lives until the call ends.
    lstrcpynW(info.item.pszText, wide(vault->entries[row].label).c_str(), info.item.cchTextMax);
  } else if (header.code == LVN_ITEMCHANGED) {
    on_vault_selection(app);
  } else if (header.code == NM_DBLCLK && session(app).preview) {
    set_password_visible(app, !app.state.show_passwords);
  }
  return 0;
}

}  // namespace

void on_vault_edit_changed(App& app, ControlId id) {
  // Typing over a preview makes the field the user's own; the preview is set again after it is
  // revealed, since revealing changes the text too.
  if (id == ctl::vault::password) session(app).preview = false;
}

// The callbacks keep a reference to the App, which therefore has to outlive its router and its
// registered flows.
void register_vault_flow(App& app) {
  app.router.on_screen(Screen::PasswordVault, [&app](ControlId id) { return vault_command(app, id); });
  app.router.on_menu(cmd::vault, [&app](ControlId) { open_vault_screen(app, false); });
  // The home panel shows the same button when its password is on; the pick returns there.
  app.router.on_final({ctl::pack::from_vault}, [&app](ControlId) {
    session(app).return_screen = app.state.screen == Screen::Home ? Screen::Home : Screen::Pack;
    open_vault_screen(app, true);
  });
  ScreenFlow flow;
  flow.edit_changed = [&app](ControlId id) {
    // False reports the change as not handled, which covers the other vault fields too: only the
    // password field has a preview mark to clear.
    if (id != ctl::vault::password) return false;
    on_vault_edit_changed(app, id);
    return true;
  };
  flow.lists = {ctl::vault::entries};
  flow.list_notify = [&app](const NMHDR& header) { return on_vault_list_notify(app, header); };
  // A road away from the vault or the generator closes the vault and wipes the generated
  // password.
  flow.screen_leaving = [&app](Screen from, Screen to) { leave_secret_screen(app, from, to); };
  // The open vault's entries are the secrets it holds.
  flow.secrets_wiping = [&app] { close_vault(app, false); };
  register_screen_flow(app, std::move(flow));
}

}  // namespace kovra::gui
