// The window's half of identities: the identity screen (create an identity, point to one,
// save its public key, change its password and FIDO2 protection) and the advanced options'
// recipients and signature rows. The decisions are in gui/flows/identity_state; this file reads
// the controls and files, calls them, and starts the identity task.
#include "gui/shell/app_windows.hpp"
#include "gui/base/menu_bar.hpp"

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/flows/identity_state.hpp"
#include "gui/shell/shell_helpers.hpp"

namespace kovra::gui {

namespace {

std::filesystem::path own_identity(const App& app) { return path_from_utf8(app.settings.identity_path); }

// The path counts for this run even when the settings cannot be written, as the result of saving
// is dropped.
void remember_identity_path(App& app, const std::filesystem::path& path) {
  app.settings.identity_path = path_to_utf8(path);
  (void)save_settings(app.settings);
}

// Without a focus id the focus stays where it is; that suits errors about a file, where no field
// needs correcting.
void form_message(App& app, std::string_view text, std::optional<ControlId> focus) {
  set_control_text(app, ctl::identity::message, text);
  if (focus) SetFocus(control_window(app, *focus));
}

void point_to_identity_file(App& app) {
  const auto path = pick_file_to_open(app.window, "Wskaż swój plik tożsamości (.kvid)");
  if (!path) return;
  // The file must load as a key before its path is remembered, so a wrong choice leaves the
  // previous identity in the settings.
  if (auto key = load_public_key_file(*path); !key) return form_message(app, key.error().message(), std::nullopt);
  remember_identity_path(app, *path);
  // Reads the new file's details and sets the flags first; show_screen then shows the controls
  // that fit them.
  show_identity_screen(app, false);
  show_screen(app, Screen::Identity);
}

void save_public_key(App& app) {
  if (app.settings.identity_path.empty()) return;
  const auto key = load_public_key_file(own_identity(app));
  if (!key) return form_message(app, key.error().message(), std::nullopt);
  const auto path = pick_save_path(app.window, path_from_utf8(sanitize_file_name(key->name) + ".kvpub"),
                                   "Zapisz klucz publiczny");
  if (!path) return;
  if (auto saved = export_public_key(*key, *path); !saved) return form_message(app, saved.error().message(), std::nullopt);
  show_in_explorer(system_shell_launcher(), *path);
}

// The password rule of the form; a message goes under it with the focus on the password.
bool identity_password_accepted(App& app) {
  const SecretFieldText password(app, ctl::identity::password);
  const SecretFieldText repeat(app, ctl::identity::repeat);
  const auto refused = check_identity_password(password.text(), repeat.text());
  if (refused) form_message(app, *refused, ctl::identity::password);
  return !refused;
}

// The request already holds its own passwords, so callers must build it before this call: the
// fields are emptied here, before the task starts.
void start_identity_task(App& app, IdentityRequest request, std::string_view title) {
  set_control_text(app, ctl::identity::current_password, "");
  set_control_text(app, ctl::identity::password, "");
  set_control_text(app, ctl::identity::repeat, "");
  set_control_text(app, ctl::identity::message, "");
  // Cancel is disabled only once the task has really started, so a refused start leaves the button
  // alone.
  if (start_task(app, std::move(request), tr(title))) {
    EnableWindow(control_window(app, ctl::progress::cancel), FALSE);
  }
}

void create_identity(App& app) {
  const IdentityName name = identity_name(control_text(app, ctl::identity::name));
  // The name is checked first, then the passwords, and the save dialog comes last, so nobody picks
  // a file for a form that is then refused.
  if (name.message) return form_message(app, *name.message, ctl::identity::name);
  if (!identity_password_accepted(app)) return;
  const auto path = pick_save_path(app.window, path_from_utf8(sanitize_file_name(name.name) + ".kvid"),
                                   "Zapisz plik tożsamości");
  // Closing the dialog leaves the form filled in, ready for another try.
  if (!path) return;
  IdentityCreate create{*path, name.name, control_secret_text(app, ctl::identity::password),
                        app.state.protect_with_fido2};
  start_identity_task(app, IdentityRequest{std::move(create), app.window}, "Tworzenie tożsamości");
}

void change_identity(App& app) {
  if (app.settings.identity_path.empty()) return;
  // Only emptiness is checked here. Whether the current password is right shows when the task
  // runs, and its error comes back through on_identity_task_finished.
  if (edit_is_empty(app, ctl::identity::current_password)) {
    return form_message(app, tr("Wpisz obecne hasło tożsamości."), ctl::identity::current_password);
  }
  if (!identity_password_accepted(app)) return;
  IdentityChange change{own_identity(app), control_secret_text(app, ctl::identity::current_password),
                        control_secret_text(app, ctl::identity::password), app.state.protect_with_fido2,
                        app.state.remove_fido2};
  start_identity_task(app, IdentityRequest{std::move(change), app.window}, "Zapisywanie tożsamości");
}

// A file that cannot be read gets its own error box and the loop goes on, so one bad file among
// several does not lose the others. The summary is refreshed once, after the last.
void add_recipients(App& app) {
  const auto paths = pick_archives_to_open(app.window, "Dodaj klucze publiczne odbiorców (.kvpub)", false, false);
  for (const std::filesystem::path& path : paths) {
    auto key = read_recipient_key(path);
    if (!key) {
      show_error_box(app.window, "Odbiorcy", path_to_utf8(path) + ": " + key.error().message());
      continue;
    }
    (void)add_recipient(app.identity.recipients, std::move(*key));
  }
  recipients_summary(app);
}

void toggle_signature(App& app) {
  // The switch sees the flag as it was before the click. NeedIdentity returns early and leaves
  // flag and screen as they were.
  switch (sign_toggle(app.state.sign_with_identity, !app.settings.identity_path.empty())) {
    case SignToggle::NeedIdentity:
      return show_info_box(app.window, "Podpis",
                           tr("Najpierw utwórz albo wskaż swoją tożsamość: Narzędzia → Moja tożsamość."));
    case SignToggle::TurnOff:
      app.state.sign_with_identity = false;
      // Turning the signature off also drops the typed password, so turning it on again starts
      // with an empty field.
      set_control_text(app, ctl::advanced::identity_password, "");
      break;
    case SignToggle::TurnOn: app.state.sign_with_identity = true; break;
  }
  recipients_summary(app);
  // Shows the current screen again now that the flag has changed; the focus goes to the password
  // field only after that.
  show_screen(app, app.state.screen);
  if (app.state.sign_with_identity) SetFocus(control_window(app, ctl::advanced::identity_password));
}

// Both boxes are repainted after either toggle, so a toggle that also changes the other flag still
// shows correctly.
void repaint_fido2_toggles(App& app) {
  InvalidateRect(control_window(app, ctl::identity::fido2), nullptr, TRUE);
  InvalidateRect(control_window(app, ctl::identity::remove_fido2), nullptr, TRUE);
}

// Returning true means the click was handled here; false leaves the id to others. The three
// advanced ids come first because they are clicked on another screen and would not pass the screen
// test below.
bool identity_command(App& app, ControlId id) {
  switch (id) {
    case ctl::advanced::add_recipient: add_recipients(app); return true;
    case ctl::advanced::remove_recipients: app.identity.recipients.clear(); recipients_summary(app); return true;
    case ctl::advanced::sign: toggle_signature(app); return true;
  }
  if (app.state.screen != Screen::Identity) return false;
  switch (id) {
    case ctl::identity::choose_file: point_to_identity_file(app); return true;
    case ctl::identity::export_public_key: save_public_key(app); return true;
    case ctl::identity::change:
      show_identity_screen(app, true);
      show_screen(app, Screen::Identity);
      SetFocus(control_window(app, ctl::identity::current_password));
      return true;
    case ctl::identity::cancel: show_identity_screen(app, false); show_screen(app, Screen::Identity); return true;
    // Resetting the form before leaving empties the password fields and the message, so nothing
    // typed is there at the next visit.
    case ctl::identity::close:
      show_identity_screen(app, false);
      show_screen(app, app.identity.return_screen);
      return true;
    case ctl::identity::generate: open_generator_for(app, ctl::identity::password); return true;
    case ctl::identity::fido2: toggle_add_fido2(app.state); repaint_fido2_toggles(app); return true;
    case ctl::identity::remove_fido2: toggle_remove_fido2(app.state); repaint_fido2_toggles(app); return true;
    // One button serves both forms, and identity_change_form, set by show_identity_screen, tells
    // which one is open.
    case ctl::identity::create:
      app.state.identity_change_form ? change_identity(app) : create_identity(app);
      return true;
  }
  return false;
}

}  // namespace

void open_identity_screen(App& app) {
  // Opened again from the menu while already shown, the screen keeps its earlier return screen.
  // Otherwise it would return to itself and Close would lead nowhere.
  if (app.state.screen != Screen::Identity) app.identity.return_screen = app.state.screen;
  set_control_text(app, ctl::identity::message, "");
  show_identity_screen(app, false);
  show_screen(app, Screen::Identity);
}

// Brings the whole form to a fresh state for creating or changing: clears toggles, passwords and
// message, reads the identity file and lets identity_view choose the texts. It does not switch
// screens; callers follow it with show_screen, which needs the flags set here. The name field is
// left as typed.
void show_identity_screen(App& app, bool change_form) {
  app.state.identity_change_form = change_form;
  app.state.protect_with_fido2 = false;
  app.state.remove_fido2 = false;
  for (ControlId id :
       {ctl::identity::current_password, ctl::identity::password, ctl::identity::repeat, ctl::identity::message})
    set_control_text(app, id, "");
  const std::string& path = app.settings.identity_path;
  // Three cases reach identity_view: no path set (empty), a file that could not be read (an error
  // inside), and the facts.
  std::optional<Result<IdentityFacts>> facts;
  if (!path.empty()) facts = read_identity_facts(path_from_utf8(path));
  const IdentityView view = identity_view(change_form, path, facts);
  // Follows the path alone, not the file: with an unreadable identity file the change button is
  // still listed as shown.
  app.state.identity_path_set = !path.empty();
  app.state.identity_fido2_keys = view.fido2_keys;
  set_control_text(app, ctl::identity::current, view.description);
  EnableWindow(control_window(app, ctl::identity::export_public_key), view.export_enabled);
  set_control_text(app, ctl::identity::form_heading, view.heading);
  set_control_text(app, ctl::identity::password_label, view.password_label);
  set_control_text(app, ctl::identity::create, view.action);
  set_control_text(app, ctl::identity::fido2, view.fido2_toggle);
  set_control_text(app, ctl::identity::hint, view.advice);
  repaint_fido2_toggles(app);
}

// To be called after each change to the recipients or the signature choice: it rewrites the
// summary, enables the remove button only when there are recipients, repaints the sign box and
// refreshes the pack texts.
void recipients_summary(App& app) {
  std::optional<std::string> signer;
  if (app.state.sign_with_identity && !app.settings.identity_path.empty()) {
    // An identity file that fails to load leaves the signer empty, and the summary is made without
    // a name.
    if (auto key = load_public_key_file(own_identity(app))) signer = key->name;
  }
  set_control_text(app, ctl::advanced::recipients, recipients_summary_text(app.identity.recipients, signer));
  EnableWindow(control_window(app, ctl::advanced::remove_recipients), !app.identity.recipients.empty());
  InvalidateRect(control_window(app, ctl::advanced::sign), nullptr, TRUE);
  refresh_pack_texts(app);
}

// Looks at the password field without emptying it, so it has to be asked before
// take_signing_choice, after which the field would count as missing.
std::optional<std::string> signing_missing_text(const App& app) {
  return identity_missing_text(app.state.sign_with_identity, !app.settings.identity_path.empty(),
                               edit_is_empty(app, ctl::advanced::identity_password));
}

// Moves the password out of its field into the choice: a second call would find the field empty.
// No value means that the archive is not to be signed.
std::optional<SigningChoice> take_signing_choice(App& app) {
  if (!app.state.sign_with_identity || app.settings.identity_path.empty()) return std::nullopt;
  SigningChoice choice{own_identity(app), control_secret_text(app, ctl::advanced::identity_password)};
  set_control_text(app, ctl::advanced::identity_password, "");
  return choice;
}

void forget_pack_identity_choices(App& app) {
  app.identity.recipients.clear();
  app.state.sign_with_identity = false;
  set_control_text(app, ctl::advanced::identity_password, "");
  recipients_summary(app);
}

namespace {

// The form is not reset on an error: the open form, the toggles and the typed name stay, and only
// the passwords, emptied at the start of the task, must be entered again.
bool on_identity_task_finished(App& app, const TaskResult& result, TaskKind kind) {
  if (kind != TaskKind::Identity) return false;
  if (const auto* error = std::get_if<CoreError>(&result)) {
    show_screen(app, Screen::Identity);
    set_control_text(app, ctl::identity::message, identity_error_text(*error));
    return true;
  }
  const auto* done = std::get_if<IdentityResult>(&result);
  // A result of another type is not handled here and is reported as such.
  if (done == nullptr) return false;
  // Only a newly created identity changes the remembered path, and it does so before
  // show_identity_screen, which reads the details from that path.
  if (done->created) {
    remember_identity_path(app, done->file);
    set_control_text(app, ctl::identity::name, "");
  }
  show_identity_screen(app, false);
  show_screen(app, Screen::Identity);
  // The box comes last, so the screen behind it already shows the new state.
  show_info_box(app.window, "Moja tożsamość", identity_outcome_message(identity_outcome(*done)));
  return true;
}

}  // namespace

// The closing recipients_summary fills the advanced rows once at the start, before any recipient
// or signature has been chosen.
void register_identity_flow(App& app) {
  app.router.add_sub_handler([&app](ControlId id) { return identity_command(app, id); });
  app.router.on_menu(cmd::identity, [&app](ControlId) { open_identity_screen(app); });
  ScreenFlow flow;
  flow.tasks = {TaskKind::Identity};
  flow.task_finished = [&app](TaskResult& result, TaskKind kind) { return on_identity_task_finished(app, result, kind); };
  register_screen_flow(app, std::move(flow));
  recipients_summary(app);
}

}  // namespace kovra::gui
