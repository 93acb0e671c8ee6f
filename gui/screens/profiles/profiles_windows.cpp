// Packing profiles in the main window: the pack screen's chooser and its line, the save row,
// the new-profile wizard and the profile manager. The decisions are the flow's
// (gui/screens/profiles/profile_choices.hpp); this file reads the controls, carries the decisions out and
// shows the screens.
#include "gui/shell/app_windows.hpp"
#include "gui/base/menu_bar.hpp"
#include <commctrl.h>

#include "core/base/i18n.hpp"
#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

// The saving step handed to each flow call below that takes the settings, so the choice of where
// they are stored stays in one place.
Status write_settings(const Settings& settings) { return save_settings(settings); }

// CB_GETCURSEL answers CB_ERR, which is -1, when nothing is chosen. It becomes nullopt here
// because the cast to size_t would turn it into a huge index.
std::optional<std::size_t> combo_index(const App& app) {
  const LRESULT index = SendMessageW(control_window(app, ctl::pack::profile), CB_GETCURSEL, 0, 0);
  if (index == CB_ERR) return std::nullopt;
  return static_cast<std::size_t>(index);
}

// The search starts at -1, before the first row, so row 0 is found too. A negative answer means
// that no row is selected, and the flow calls get nullopt for it.
std::optional<std::size_t> selected_row(const App& app) {
  const int row = ListView_GetNextItem(control_window(app, ctl::profiles::list), -1, LVNI_SELECTED);
  if (row < 0) return std::nullopt;
  return static_cast<std::size_t>(row);
}

// The wizard borrows the pack screen's name field and its label. The caption is set on every entry
// because the advanced options and a finished save leave "Nowy profil" in the same label.
void show_wizard(App& app) {
  set_control_text(app, ctl::pack::save_row_label, tr("Nazwa"));
  show_screen(app, Screen::NewProfile);
}

void start_wizard(App& app) {
  // The present screen is passed before show_wizard switches away, while it is still the one the
  // user came from.
  start_profile_wizard(app.profiles, app.state, app.state.screen);
  set_control_text(app, ctl::pack::profile_name, "");
  show_wizard(app);
}

void show_manager(App& app) {
  // Worked out before the switch, while state.screen still names the screen being left; the close
  // button later goes back to this value.
  app.profiles.manager_return = manager_return_screen(app.profiles, app.state.screen);
  show_screen(app, Screen::ProfileManager);
  SetFocus(control_window(app, ctl::profiles::list));
}

// The list holds no texts of its own: it is told only the number of rows and asks for each cell
// through LVN_GETDISPINFOW, which on_profile_list_notify answers from app.profiles.rows. The rows
// must therefore be replaced before the count is set.
void fill_profile_manager(App& app) {
  app.profiles.rows = profile_manager_rows(app.profiles.profiles);
  HWND list = control_window(app, ctl::profiles::list);
  SendMessageW(list, LVM_SETITEMCOUNT, app.profiles.rows.size(), 0);
  // Index -1 addresses every row. Selection goes by position, so after a deletion a kept selection
  // could point at a different profile.
  ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  InvalidateRect(list, nullptr, TRUE);
  // This overwrites whatever the note said, so a caller with a message of its own must write it
  // after this call.
  set_control_text(app, ctl::profiles::note, profile_manager_note(app.profiles.rows.size()));
}

// The texts follow from app.state alone, so a step change shows once the screen is shown again.
// The help text also replaces an error that save_wizard left in the description.
void show_wizard_texts(App& app) {
  const WizardTexts texts = wizard_texts(app.state);
  set_control_text(app, ctl::new_profile::heading, texts.title);
  set_control_text(app, ctl::new_profile::step, texts.step_line);
  set_control_text(app, ctl::new_profile::description, texts.help);
  set_control_text(app, ctl::new_profile::next, texts.next);
  set_control_text(app, ctl::new_profile::summary, texts.summary);
}

// The notice keeps the glyph of the profile line and shows the message.
void show_pack_notice(App& app, std::string message) {
  app.pack.notice = std::move(message);
  InvalidateRect(app.window, nullptr, FALSE);
}

// The choices changed under the wizard or the manager: every text follows, then the screen.
void leave_to(App& app, Screen screen) {
  refresh_pack_choices(app);
  show_screen(app, screen);
}

// The flag is flipped before show_screen so that the screen is laid out with the row in its new
// state. Closing stops there; opening also resets the captions, since the wizard and the advanced
// options use the same controls under other names.
void toggle_save_row(App& app) {
  app.state.save_row_open = !app.state.save_row_open;
  show_screen(app, Screen::Pack);
  if (!app.state.save_row_open) return;
  set_control_text(app, ctl::pack::save_row_label, tr("Nazwa"));
  set_control_text(app, ctl::pack::save_profile, tr("Zapisz profil"));
  set_control_text(app, ctl::pack::profile_name, "");
  set_control_text(app, ctl::pack::status, "");
  // The glyph is taken from the present choices, not from the chosen profile, because those
  // choices are what would be saved.
  app.pack.notice_glyph = profile_glyph(profile_from_choices(app.state, {}));
  show_pack_notice(app, tr_owned("Profil zapamięta obecne ustawienia: format, kompresję, szyfrowanie i części."));
  SetFocus(control_window(app, ctl::pack::profile_name));
}

// Serves the save button of both the pack screen and the advanced options. A refusal leaves the
// typed name in place so that it can be corrected.
void quick_save(App& app) {
  // The message goes to the line that belongs to the screen the user is on.
  const ControlId target =
      app.state.screen == Screen::Pack ? ControlId{ctl::pack::status} : ControlId{ctl::advanced::message};
  auto saved = quick_save_profile(app.profiles, app.settings, app.state, control_text(app, ctl::pack::profile_name),
                                  write_settings);
  if (!saved) return set_control_text(app, target, saved.error());
  // The chooser is refilled first because update_profile_summary reads its selection further down.
  fill_profile_combo(app);
  set_control_text(app, ctl::pack::profile_name, "");
  if (app.state.screen != Screen::Pack) return set_control_text(app, target, *saved);
  app.state.save_row_open = false;
  show_screen(app, Screen::Pack);
  update_profile_summary(app);
  // Comes after update_profile_summary, which sets the glyph and writes its own summary as the
  // notice; this message then replaces the text and keeps the glyph.
  show_pack_notice(app, std::move(*saved));
}

// The common way out for saving, cancelling and stepping back past the start. The borrowed name
// field is emptied so that the wizard's name does not turn up in the pack screen's save row.
void finish_wizard(App& app, Screen screen) {
  set_control_text(app, ctl::pack::profile_name, "");
  leave_to(app, screen);
}

void save_wizard(App& app) {
  auto saved = save_profile_wizard(app.profiles, app.settings, app.state, control_text(app, ctl::pack::profile_name),
                                   write_settings);
  if (!saved) {
    // A refused save stays on the last step: the error takes the place of the help text and the
    // focus returns to the name.
    set_control_text(app, ctl::new_profile::description, saved.error());
    SetFocus(control_window(app, ctl::pack::profile_name));
    return;
  }
  fill_profile_combo(app);
  set_control_text(app, ctl::pack::save_row_label, tr("Nowy profil"));
  const Screen back = app.profiles.wizard_return;
  finish_wizard(app, back);
  // The notice belongs to the pack screen, so a wizard started from elsewhere reports in a message
  // box instead.
  if (back == Screen::Pack) return show_pack_notice(app, std::move(*saved));
  show_info_box(app.window, "Nowy profil", *saved);
}

// On the last step the same button saves. Before it, the step is raised first and the screen shown
// again, which fetches the new step's texts through refresh_profile_screen.
void wizard_next(App& app) {
  if (app.state.wizard_step >= kWizardLastStep) return save_wizard(app);
  ++app.state.wizard_step;
  show_screen(app, Screen::NewProfile);
  if (app.state.wizard_step == kWizardLastStep) SetFocus(control_window(app, ctl::pack::profile_name));
}

// wizard_back answers NewProfile while there is an earlier step to show; any other screen means
// that the wizard is being left.
void wizard_previous(App& app) {
  const Screen screen = wizard_back(app.profiles, app.state, app.pack.choices);
  if (screen == Screen::NewProfile) return show_screen(app, screen);
  finish_wizard(app, screen);
}

void use_selected(App& app) {
  auto used = use_profile(app.profiles, app.settings, app.state, app.pack.choices, selected_row(app), write_settings);
  // A refusal, such as one for a missing selection, appears in the note and the manager stays
  // open.
  if (!used) return set_control_text(app, ctl::profiles::note, used.error());
  fill_profile_combo(app);
  leave_to(app, *used);
}

void edit_selected(App& app) {
  auto name = edit_profile(app.profiles, app.state, app.pack.choices, selected_row(app));
  if (!name) return set_control_text(app, ctl::profiles::note, name.error());
  // Editing brings the profile's settings into the choices, so their controls are refreshed before
  // the wizard appears.
  refresh_pack_choices(app);
  show_wizard(app);
  set_control_text(app, ctl::pack::profile_name, *name);
}

// The row is turned into a name before the question, and the deletion goes by that name, so it
// removes the profile that the question showed.
void delete_selected(App& app) {
  const auto name = profile_to_delete(app.profiles, selected_row(app));
  if (!name) return set_control_text(app, ctl::profiles::note, name.error());
  if (!ask_yes_no(app.window, "Menedżer profili", tr_format("Usunąć profil „{0}”?", {*name}))) return;
  auto deleted = delete_profile(app.profiles, app.settings, *name, write_settings);
  if (!deleted) return set_control_text(app, ctl::profiles::note, deleted.error());
  fill_profile_combo(app);
  fill_profile_manager(app);
  // Written last because fill_profile_manager has just put its own text into the note.
  set_control_text(app, ctl::profiles::note, *deleted);
}

// Returns whether the id was handled. The cancel branch lets the flow pick the screen to return
// to.
bool wizard_command(App& app, ControlId id) {
  switch (id) {
    case ctl::new_profile::back: wizard_previous(app); return true;
    case ctl::new_profile::next: wizard_next(app); return true;
    case ctl::new_profile::cancel:
      finish_wizard(app, cancel_profile_wizard(app.profiles, app.state, app.pack.choices));
      return true;
  }
  return false;
}

// True tells the router that the command is done; false lets it go on to other handlers.
bool profile_command(App& app, ControlId id) {
  // The range check relies on back, next and cancel having consecutive numbers, 240 to 242. On
  // another screen they are left unhandled.
  if (id >= ctl::new_profile::back && id <= ctl::new_profile::cancel) {
    return app.state.screen == Screen::NewProfile && wizard_command(app, id);
  }
  switch (id) {
    case ctl::pack::change_options:  // the pack flow goes on to the advanced options
      set_control_text(app, ctl::pack::save_row_label, tr("Nowy profil"));
      set_control_text(app, ctl::pack::save_profile, tr("Zapisz jako profil"));
      return false;
    case ctl::pack::open_save_row: toggle_save_row(app); return true;
    case ctl::pack::save_profile: quick_save(app); return true;
    case ctl::profiles::add: start_wizard(app); return true;
    case ctl::profiles::edit: edit_selected(app); return true;
    case ctl::profiles::remove: delete_selected(app); return true;
    case ctl::profiles::use: use_selected(app); return true;
    case ctl::profiles::close: show_screen(app, app.profiles.manager_return); return true;
  }
  return false;
}

}  // namespace

// Clearing the box loses its selection, so it is set again from last_profile. CB_SETCURSEL sends
// no change notification, so refilling does not apply a profile.
void fill_profile_combo(App& app) {
  HWND combo = control_window(app, ctl::pack::profile);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (const ProfileItem& item : profile_combo_items(app.profiles.profiles)) {
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(item.text).c_str()));
  }
  const std::size_t chosen = profile_combo_selection(app.profiles.profiles, app.settings.last_profile);
  SendMessageW(combo, CB_SETCURSEL, chosen, 0);
}

// The chooser asks again whenever its font changes (theme, text size), so the closed box stays
// as tall as a button at every size.
void measure_profile_item(const App& app, MEASUREITEMSTRUCT& item) {
  item.itemHeight = static_cast<UINT>(scale(app, 28));
}

void on_profile_combo_changed(App& app) {
  // A choice made while a command or task is running is dropped, so the settings do not change
  // under it.
  if (app.router.busy() || app.tasks.running()) return;
  const ComboChoice choice =
      choose_profile_item(app.profiles, app.settings, app.state, app.pack.choices, combo_index(app), write_settings);
  switch (choice.kind) {
    case ComboChoice::Kind::Nothing: return;
    // The wizard and manager entries are actions, not profiles. Refilling moves the box back to
    // the last profile before the other screen opens.
    case ComboChoice::Kind::Wizard: fill_profile_combo(app); return start_wizard(app);
    case ComboChoice::Kind::Manager: fill_profile_combo(app); return show_manager(app);
    case ComboChoice::Kind::Applied: return leave_to(app, app.state.screen);
  }
}

void update_profile_summary(App& app) {
  const auto named = summary_profile(app.profiles.profiles, combo_index(app), app.settings.last_profile);
  // Without a profile to name, the present notice stays.
  if (!named) return;
  app.pack.notice_glyph = profile_glyph(*named);
  show_pack_notice(app, profile_summary_text(app.state, *named));
}

namespace {

void refresh_profile_screen(App& app, Screen screen) {
  if (screen == Screen::NewProfile) show_wizard_texts(app);
  if (screen == Screen::ProfileManager) fill_profile_manager(app);
}

LRESULT on_profile_list_notify(App& app, const NMHDR& header) {
  // A double click on a profile edits it, as its button "Edytuj" does; one beside the rows
  // does nothing.
  if (header.code == NM_DBLCLK && app.state.screen == Screen::ProfileManager && !app.tasks.running() &&
      reinterpret_cast<const NMITEMACTIVATE&>(header).iItem >= 0) {
    // Works on the selected row, as the button does; the clicked index only tells a row from the
    // empty area.
    edit_selected(app);
  }
  if (header.code != LVN_GETDISPINFOW) return 0;
  // The answer is written into the notification's own structure, hence the cast that removes
  // const.
  auto& info = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header));
  const auto row = static_cast<std::size_t>(info.item.iItem);
  // Only text is supplied, and a row beyond the present data is left unanswered.
  if ((info.item.mask & LVIF_TEXT) == 0 || row >= app.profiles.rows.size()) return 0;
  const ProfileRow& cells = app.profiles.rows[row];
  // The order must match the list's columns; a column past the fourth gets an empty text.
  const std::string* texts[] = {&cells.name, &cells.format, &cells.settings, &cells.kind};
  const auto column = static_cast<std::size_t>(info.item.iSubItem);
  const std::wstring text = wide(column < std::size(texts) ? *texts[column] : std::string());
  // Copied into the control's buffer because the local string ends with this function. Longer text
  // is cut to cchTextMax, terminator included.
  lstrcpynW(info.item.pszText, text.c_str(), info.item.cchTextMax);
  return 0;
}

}  // namespace

// The handlers keep a reference to app, which must outlive the router and the screen flow.
void register_profile_flow(App& app) {
  app.router.add_sub_handler([&app](ControlId id) { return profile_command(app, id); });
  app.router.on_menu(cmd::new_profile, [&app](ControlId) { start_wizard(app); });
  app.router.on_menu(cmd::profile_manager, [&app](ControlId) { show_manager(app); });
  ScreenFlow flow;
  flow.lists = {ctl::profiles::list};
  flow.list_notify = [&app](const NMHDR& header) { return on_profile_list_notify(app, header); };
  // The wizard's step texts and the manager's rows, each time their screen shows.
  flow.screen_showing = [&app](Screen screen) { refresh_profile_screen(app, screen); };
  register_screen_flow(app, std::move(flow));
  app.profiles.profiles = all_profiles(app.settings.profiles);
  fill_profile_combo(app);
  // The profiles must be loaded and the box filled by now, because this applies the initial
  // selection as if the user had just made it.
  on_profile_combo_changed(app);
}

}  // namespace kovra::gui
