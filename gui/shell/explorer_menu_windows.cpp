// The menu items that hand things to Explorer: "Dodaj Kovra do menu kontekstowego" and "Usuń
// Kovra z menu kontekstowego" (the current user's integration, written and removed by the same
// code as the command-line switches) and "Pokaż plik ustawień".
#include "core/base/i18n.hpp"
#include "gui/base/menu_bar.hpp"
#include "gui/shell/shell_helpers.hpp"
#include "gui/shell/start_up_windows.hpp"

namespace kovra::gui {

namespace {

void report(App& app, const std::expected<void, std::string>& outcome, std::string_view success) {
  if (!outcome) return show_error_box(app.window, "Kovra", outcome.error());
  show_info_box(app.window, "Kovra", tr(success));
}

}  // namespace

void register_explorer_menu_commands(App& app) {
  app.router.on_menu(cmd::add_explorer_menu, [&app](ControlId) {
    report(app, register_shell_integration(HKEY_CURRENT_USER),
           "Dodano Kovra do menu kontekstowego (prawy przycisk myszy).\n\nW Windows 11 polecenia są pod „Pokaż więcej "
           "opcji” (Shift+F10).");
  });
  app.router.on_menu(cmd::remove_explorer_menu, [&app](ControlId) {
    report(app, unregister_shell_integration(HKEY_CURRENT_USER), "Usunięto Kovra z menu kontekstowego.");
  });
  // A first start has no file yet: it is written so that there is something to show.
  app.router.on_menu(cmd::show_settings_file, [&app](ControlId) {
    if (!settings_file_existed()) (void)save_settings(app.settings);
    show_in_explorer(system_shell_launcher(), settings_path());
  });
}

}  // namespace kovra::gui
