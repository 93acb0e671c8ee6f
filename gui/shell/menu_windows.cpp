// The menu bar built from its table, and the check marks that follow the application state.
#include <algorithm>
#include <string>
#include <vector>

#include "core/base/i18n.hpp"
#include "gui/shell/app_windows.hpp"
#include "gui/shell/menu_bar.hpp"

namespace kovra::gui {

namespace {

constexpr std::size_t kMaxDepth = 4;
constexpr std::size_t kCaptionUnits = 127;

// The captions of the top-level items, read before they become owner-drawn (an owner-drawn
// item has no text of its own). Per UI thread, for the life of the process.
thread_local std::vector<std::wstring> t_bar_captions;

void cache_caption(HMENU menu, UINT position) {
  MENUITEMINFOW item{};
  item.cbSize = sizeof(item);
  item.fMask = MIIM_FTYPE;
  if (!GetMenuItemInfoW(menu, position, TRUE, &item) || (item.fType & MFT_OWNERDRAW) != 0) return;
  wchar_t text[kCaptionUnits + 1] = {};
  item.fMask = MIIM_STRING;
  item.dwTypeData = text;
  item.cch = kCaptionUnits + 1;
  if (GetMenuItemInfoW(menu, position, TRUE, &item)) t_bar_captions[position] = text;
  item.fMask = MIIM_FTYPE | MIIM_DATA;
  item.fType = MFT_OWNERDRAW;
  item.dwItemData = position;
  SetMenuItemInfoW(menu, position, TRUE, &item);
}

// The system menu font at the window's dpi; none when the query fails.
HFONT create_menu_font(HWND window) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  const UINT dpi = std::max<UINT>(GetDpiForWindow(window), 96);
  if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi)) return nullptr;
  return CreateFontIndirectW(&metrics.lfMenuFont);
}

std::wstring bar_caption(ULONG_PTR index) {
  return index < t_bar_captions.size() ? t_bar_captions[index] : std::wstring();
}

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
  const bool entropy = mouse_entropy_option_enabled(app.state);
  EnableMenuItem(menu, 1500, static_cast<UINT>(MF_BYCOMMAND | (entropy ? MF_ENABLED : MF_GRAYED)));
  EnableWindow(control_window(app, 1500), entropy);
}


void theme_menu_bar(HWND window, HBRUSH background) {
  HMENU menu = GetMenu(window);
  if (menu == nullptr) return;
  const int count = std::max(GetMenuItemCount(menu), 0);
  t_bar_captions.resize(static_cast<std::size_t>(count));
  for (int position = 0; position < count; ++position) cache_caption(menu, static_cast<UINT>(position));
  MENUINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = MIM_BACKGROUND;
  info.hbrBack = background;
  SetMenuInfo(menu, &info);
  DrawMenuBar(window);
}

void measure_menu_item(HWND window, MEASUREITEMSTRUCT& item) {
  if (item.CtlType != ODT_MENU) return;
  const UINT dpi = std::max<UINT>(GetDpiForWindow(window), 96);
  const std::wstring caption = bar_caption(item.itemData);
  HDC dc = GetDC(window);
  HFONT font = create_menu_font(window);
  HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  RECT rect{};
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &rect, DT_CALCRECT | DT_SINGLELINE);
  if (old != nullptr) SelectObject(dc, old);
  if (font != nullptr) DeleteObject(font);
  ReleaseDC(window, dc);
  item.itemWidth = static_cast<UINT>(std::max<LONG>(rect.right - rect.left + MulDiv(12, static_cast<int>(dpi), 96), 0));
  item.itemHeight = static_cast<UINT>(std::max(GetSystemMetricsForDpi(SM_CYMENU, dpi), 1));
}

void draw_menu_item(const App& app, const DRAWITEMSTRUCT& item) {
  const bool hot = (item.itemState & (ODS_SELECTED | ODS_HOTLIGHT)) != 0;
  SetDCBrushColor(item.hDC, app.theme.palette[hot ? kSlotInputPressed : kSlotBackground]);
  FillRect(item.hDC, &item.rcItem, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  const bool inactive = (item.itemState & ODS_INACTIVE) != 0;
  SetTextColor(item.hDC, app.theme.palette[inactive ? kSlotSecondaryText : kSlotText]);
  SetBkMode(item.hDC, TRANSPARENT);
  const std::wstring caption = bar_caption(item.itemData);
  HFONT font = create_menu_font(app.window);
  HGDIOBJ old = font != nullptr ? SelectObject(item.hDC, font) : nullptr;
  RECT rect = item.rcItem;
  const UINT hide_prefix = (item.itemState & ODS_NOACCEL) != 0 ? DT_HIDEPREFIX : 0;
  DrawTextW(item.hDC, caption.c_str(), static_cast<int>(caption.size()), &rect,
            DT_SINGLELINE | DT_VCENTER | DT_CENTER | hide_prefix);
  if (old != nullptr) SelectObject(item.hDC, old);
  if (font != nullptr) DeleteObject(font);
}

}  // namespace kovra::gui
