// The commands the window skeleton answers itself: those available at any time (theme, text
// size, contrast, language, help popup, close). The flows register theirs beside these.
#include "core/base/i18n.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/screens/about/about_texts.hpp"
#include "gui/flows/update_menu.hpp"
#include "gui/screens/screen_layout.hpp"
#include "gui/shell/app_windows.hpp"
#include "gui/base/menu_bar.hpp"
#include "gui/shell/shell_helpers.hpp"

namespace kovra::gui {

namespace {

// "Szybka", "Normalna", "Maksymalna": the compression level the pack screen packs with.
constexpr ControlId kFirstLevelButton = ctl::pack::level_fast;
constexpr std::string_view kLanguageCodes[] = {"pl", "en", "de", "fr", "cs"};

CommandContext context_of(const App& app) { return {app.state.screen, app.tasks.running()}; }

// The help button shows the menu bar's last menu under itself and passes the choice on.
void show_help_popup(App& app) {
  HMENU bar = GetMenu(app.window);
  HMENU help = GetSubMenu(bar, GetMenuItemCount(bar) - 1);
  const Rect button = control_rect(app, ctl::top_bar::help);
  POINT corner{button.left, button.bottom};
  ClientToScreen(app.window, &corner);
  const auto chosen = static_cast<ControlId>(
      TrackPopupMenu(help, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, corner.x, corner.y, 0, app.window, nullptr));
  if (chosen != 0) app.router.forward(chosen, context_of(app));
}

void rebuild_for_language(App& app) {
  destroy_controls(app);
  HMENU old_menu = GetMenu(app.window);
  SetMenu(app.window, build_menu_bar());
  DestroyMenu(old_menu);
  create_controls(app);
  fill_profile_combo(app);
  // The list and the choices live in App: the new controls show them as the old ones did.
  refill_pack_controls(app);
  // The new fields start empty: the meters and marks that follow them start over too.
  clear_password_fields(app);
  recipients_summary(app);
  set_theme_mode(app, app.theme_mode);
  update_text_size_buttons(app);
  show_screen(app, Screen::Home);
}

}  // namespace

void set_language_index(App& app, int index) {
  const std::string_view code = kLanguageCodes[index];
  app.settings.language = std::string(code);
  if (auto saved = save_settings(app.settings); !saved) {
    show_error_box(app.window, "Błąd", saved.error().message());
    return;
  }
  const Language chosen = language_from_code(code);
  if (app.state.screen == Screen::Home) {
    set_language(chosen);
    return rebuild_for_language(app);
  }
  // The notice speaks the newly chosen language; the interface keeps the active one.
  const Language active = active_language();
  set_language(chosen);
  const std::string title(tr("Język"));
  const std::string text(tr("Język zapisany. Uruchom ponownie Kovra, aby zastosować zmianę."));
  set_language(active);
  MessageBoxW(app.window, wide(text).c_str(), wide(title).c_str(), MB_ICONINFORMATION | MB_OK);
}

void register_commands(App& app) {
  CommandRouter& router = app.router;
  router.on_menu(cmd::quit, [&app](ControlId) { PostMessageW(app.window, WM_CLOSE, 0, 0); });
  router.any_time({kEnterCommand}, [&app](ControlId) { on_enter_key(app); });
  router.any_time({kEscapeCommand}, [&app](ControlId) { on_escape_key(app); });
  router.any_time({ctl::progress::cancel}, [&app](ControlId) {
    if (!close_for_installer(app)) cancel_task(app);
  });
  // Opened outside this dispatch: the borrowed controls' commands come back through it.
  router.on_final({ctl::security::change_password},
                  [&app](ControlId) { PostMessageW(app.window, kOpenSecurityWindowMessage, 0, 0); });
  for (MenuCommand theme = kFirstThemeCommand; theme <= kFirstThemeCommand + 2; ++theme) {
    router.on_menu(theme, [&app](ControlId id) { set_theme_mode(app, static_cast<ThemeMode>(id - kFirstThemeCommand)); });
  }
  const auto smaller = [&app](ControlId) { step_text_size(app, false); };
  const auto larger = [&app](ControlId) { step_text_size(app, true); };
  const auto contrast = [&app](ControlId) { toggle_contrast(app); };
  router.any_time({ctl::top_bar::text_smaller}, smaller);
  router.on_menu(cmd::text_smaller, smaller);
  router.any_time({ctl::top_bar::text_larger}, larger);
  router.on_menu(cmd::text_larger, larger);
  router.any_time({ctl::top_bar::contrast}, contrast);
  router.on_menu(cmd::contrast, contrast);
  for (MenuCommand language = kFirstLanguageCommand; language < kFirstLanguageCommand + std::size(kLanguageCodes);
       ++language) {
    router.on_menu(language, [&app](ControlId id) { set_language_index(app, id - kFirstLanguageCommand); });
  }
  router.any_time({ctl::top_bar::help}, [&app](ControlId) { show_help_popup(app); });
  router.on_final({ctl::pack::level_fast, ctl::pack::level_normal, ctl::pack::level_maximum}, [&app](ControlId id) {
    app.state.level = static_cast<std::uint8_t>(id - kFirstLevelButton + 1);
    for (ControlId button = kFirstLevelButton; button <= kFirstLevelButton + 2; ++button) {
      InvalidateRect(control_window(app, button), nullptr, FALSE);
    }
  });
  router.any_time({ctl::top_bar::text_size}, [](ControlId) {});
  router.on_screen(Screen::Home, [&app](ControlId id) {
    if (id != ctl::home::scroll_up && id != ctl::home::scroll_down) return false;
    scroll_content_page(app, id == ctl::home::scroll_down);
    return true;
  });
  router.on_menu(cmd::product_site, [](ControlId) { open_https_url(system_shell_launcher(), product_address("")); });
  router.on_menu(cmd::maker_site, [](ControlId) { open_https_url(system_shell_launcher(), maker_address()); });
  register_about_screen(app);
  router.on_menu(cmd::automatic_updates, [&app](ControlId) {
    set_update_schedule(app, !app.settings.check_updates, std::nullopt);
  });
  for (MenuCommand interval : {cmd::updates_every_start, cmd::updates_daily, cmd::updates_weekly}) {
    router.on_menu(interval, [&app](ControlId id) {
      set_update_schedule(app, app.settings.check_updates, update_interval_of(id));
    });
  }
}

}  // namespace kovra::gui
