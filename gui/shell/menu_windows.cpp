// The menu bar built from its table, and the check marks that follow the application state.
#include "core/base/i18n.hpp"
#include "gui/shell/app_windows.hpp"
#include "gui/shell/menu_bar.hpp"

namespace kovra::gui {

namespace {

constexpr std::size_t kMaxDepth = 4;

void check_radio(HMENU menu, UINT first, UINT last, UINT chosen) {
  CheckMenuRadioItem(menu, first, last, chosen, MF_BYCOMMAND);
}

}  // namespace

HMENU build_menu_bar() {
  HMENU levels[kMaxDepth] = {CreateMenu()};
  for (const MenuRow& row : menu_tree()) {
    HMENU parent = levels[row.depth];
    if (row.is_separator()) {
      AppendMenuW(parent, MF_SEPARATOR, 0, nullptr);
    } else if (row.is_submenu()) {
      HMENU popup = CreatePopupMenu();
      AppendMenuW(parent, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), wide(tr_menu_text(row.caption)).c_str());
      levels[row.depth + 1] = popup;
    } else {
      AppendMenuW(parent, MF_STRING, row.command, wide(menu_caption(row)).c_str());
    }
  }
  const auto language = static_cast<UINT>(active_language());
  check_radio(levels[0], kFirstLanguageCommand, kFirstLanguageCommand + 4, kFirstLanguageCommand + language);
  return levels[0];
}

void refresh_menu_checks(App& app) {
  HMENU menu = GetMenu(app.window);
  const auto mode = static_cast<UINT>(app.theme_mode);
  check_radio(menu, kFirstThemeCommand, kFirstThemeCommand + 2, kFirstThemeCommand + mode);
  EnableMenuItem(menu, 1216, static_cast<UINT>(MF_BYCOMMAND | (app.settings.pdf_mode ? MF_ENABLED : MF_GRAYED)));
  CheckMenuItem(menu, 1101, static_cast<UINT>(MF_BYCOMMAND | (app.state.show_passwords ? MF_CHECKED : MF_UNCHECKED)));
  CheckMenuItem(menu, 1500, static_cast<UINT>(MF_BYCOMMAND | (app.state.mouse_entropy ? MF_CHECKED : MF_UNCHECKED)));
}

}  // namespace kovra::gui
