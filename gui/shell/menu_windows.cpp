// The menu bar built from its table, and the check marks that follow the application state.
#include <algorithm>
#include <string>
#include <vector>

#include "core/base/i18n.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/shell/app_windows.hpp"
#include "core/config/policy.hpp"
#include "gui/flows/update_menu.hpp"
#include "gui/base/menu_bar.hpp"

namespace kovra::gui {

namespace {

// Size of the level array in build_menu_bar. A submenu row writes to the level below its own, so
// submenus may stand at depth 2 at most and plain rows at depth 3.
constexpr std::size_t kMaxDepth = 4;
// Longest caption that is kept, in UTF-16 units; the buffer in cache_caption has one more for the
// terminator.
constexpr std::size_t kCaptionUnits = 127;

// The captions of the top-level items, read before they become owner-drawn (an owner-drawn
// item has no text of its own). Per UI thread, for the life of the process.
thread_local std::vector<std::wstring> t_bar_captions;

// Reads the caption while the system still holds it, then turns the item into an owner-drawn one.
// An item converted earlier is left alone, so theme_menu_bar can run again on a theme change
// without losing captions. t_bar_captions must already have room for the position.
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
  // The item carries its own position as data. Measuring and drawing receive that number back and
  // look the caption up with it.
  item.dwItemData = position;
  SetMenuItemInfoW(menu, position, TRUE, &item);
}

// The system menu font at the window's dpi; none when the query fails.
HFONT create_menu_font(HWND window) {
  // The caller owns the font and must delete it.
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  // GetDpiForWindow gives 0 for an invalid window; 96 is then used instead.
  const UINT dpi = std::max<UINT>(GetDpiForWindow(window), 96);
  if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi)) return nullptr;
  return CreateFontIndirectW(&metrics.lfMenuFont);
}

// An index past the cached captions gives an empty text, so an item that was never cached is drawn
// blank.
std::wstring bar_caption(ULONG_PTR index) {
  return index < t_bar_captions.size() ? t_bar_captions[index] : std::wstring();
}

void check_radio(HMENU menu, UINT first, UINT last, UINT chosen) {
  CheckMenuRadioItem(menu, first, last, chosen, MF_BYCOMMAND);
}

}  // namespace

// levels[d] is the menu that rows of depth d are appended to, so the table must list a submenu
// before its own rows. The returned bar belongs to the window once it is attached to one.
HMENU build_menu_bar() {
  HMENU levels[kMaxDepth] = {CreateMenu()};
  for (const MenuRow& row : menu_tree()) {
    HMENU parent = levels[row.depth];
    if (row.is_separator()) {
      AppendMenuW(parent, MF_SEPARATOR, 0, nullptr);
    } else if (row.is_submenu()) {
      HMENU popup = CreatePopupMenu();
      AppendMenuW(parent, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), wide(tr_menu_text(row.caption)).c_str());
      // A submenu row at depth 0 puts its popup in levels[1], and the rows of depth 1 that follow
      // land there until the next depth-0 submenu replaces it.
      levels[row.depth + 1] = popup;
    } else {
      AppendMenuW(parent, MF_STRING, row.command, wide(menu_caption(row)).c_str());
    }
  }
  const auto language = static_cast<UINT>(active_language());
  // The language's enum value is its offset in five consecutive commands: value 2 marks
  // kFirstLanguageCommand + 2. The order of the commands must follow the enum.
  check_radio(levels[0], kFirstLanguageCommand, kFirstLanguageCommand + 4, kFirstLanguageCommand + language);
  return levels[0];
}

// Copies the application state to the menu and never the other way, so it has to run after a
// change to the theme mode, the PDF mode, the password display or the mouse-entropy option.
void refresh_menu_checks(App& app) {
  HMENU menu = GetMenu(app.window);
  const auto mode = static_cast<UINT>(app.theme_mode);
  check_radio(menu, kFirstThemeCommand, kFirstThemeCommand + 2, kFirstThemeCommand + mode);
  EnableMenuItem(menu, cmd::full_kovra, static_cast<UINT>(MF_BYCOMMAND | (app.settings.pdf_mode ? MF_ENABLED : MF_GRAYED)));
  CheckMenuItem(menu, cmd::show_password, static_cast<UINT>(MF_BYCOMMAND | (app.state.show_passwords ? MF_CHECKED : MF_UNCHECKED)));
  CheckMenuItem(menu, ctl::mouse_entropy::option,
                static_cast<UINT>(MF_BYCOMMAND | (app.state.mouse_entropy ? MF_CHECKED : MF_UNCHECKED)));
  const bool entropy = mouse_entropy_option_enabled(app.state);
  EnableMenuItem(menu, ctl::mouse_entropy::option,
                 static_cast<UINT>(MF_BYCOMMAND | (entropy ? MF_ENABLED : MF_GRAYED)));
  // The option exists as a menu item and as a control under the same id; one rule enables both, so
  // they cannot disagree.
  EnableWindow(control_window(app, ctl::mouse_entropy::option), entropy);
  refresh_update_menu(app);
}

void refresh_update_menu(App& app) {
  HMENU menu = GetMenu(app.window);
  // The settings and the policy are read afresh on each call, so the marks show the schedule in
  // force at this moment.
  const UpdateMenuState state =
      update_menu_state(app.settings.check_updates, app.settings.update_interval_hours, policy_state());
  const auto enable = [menu](UINT item, bool enabled) {
    EnableMenuItem(menu, item, static_cast<UINT>(MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED)));
  };
  CheckMenuItem(menu, cmd::automatic_updates,
                static_cast<UINT>(MF_BYCOMMAND | (state.automatic_checked ? MF_CHECKED : MF_UNCHECKED)));
  enable(cmd::automatic_updates, state.automatic_enabled);
  enable(cmd::check_updates, state.check_now_enabled);
  // The three interval commands must have consecutive ids from every_start to weekly: the radio
  // mark is cleared over that whole range before the chosen item gets it.
  check_radio(menu, cmd::updates_every_start, cmd::updates_weekly, state.interval_item);
  enable(cmd::updates_every_start, state.every_start_enabled);
  enable(cmd::updates_daily, state.daily_enabled);
  enable(cmd::updates_weekly, state.weekly_enabled);
}

// A schedule that cannot be saved is not kept: the menu goes on showing the one in force.
void set_update_schedule(App& app, bool automatic, std::optional<std::uint32_t> hours) {
  // save_settings takes the settings as a whole, so the new values are put in first and the old
  // ones kept for putting back. Without hours, the interval stays as it is.
  const bool old_automatic = app.settings.check_updates;
  const std::uint32_t old_hours = app.settings.update_interval_hours;
  app.settings.check_updates = automatic;
  if (hours) app.settings.update_interval_hours = *hours;
  if (auto saved = save_settings(app.settings); !saved) {
    app.settings.check_updates = old_automatic;
    app.settings.update_interval_hours = old_hours;
    show_error_box(app.window, "Kovra", saved.error().message());
  }
  // Runs after success and failure alike; after a failure it shows the restored values.
  refresh_update_menu(app);
}

// The menu keeps the brush handle and does not copy the brush, so background must stay alive until
// the menu gets another one or is destroyed.
void theme_menu_bar(HWND window, HBRUSH background) {
  HMENU menu = GetMenu(window);
  if (menu == nullptr) return;
  const int count = std::max(GetMenuItemCount(menu), 0);
  // Room is made before any caption is cached. Resizing keeps the existing entries, which the
  // items that are owner-drawn already still need.
  t_bar_captions.resize(static_cast<std::size_t>(count));
  for (int position = 0; position < count; ++position) cache_caption(menu, static_cast<UINT>(position));
  MENUINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = MIM_BACKGROUND;
  info.hbrBack = background;
  SetMenuInfo(menu, &info);
  DrawMenuBar(window);
}

// The system asks for the size of an owner-drawn item here. The text is measured in the same font
// that draw_menu_item uses, with the ampersand handled as a prefix in both, so the width matches
// the drawing.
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
  // The text gets 12 units of room at 96 dpi, which makes 18 pixels at 144 dpi.
  item.itemWidth = static_cast<UINT>(std::max<LONG>(rect.right - rect.left + MulDiv(12, static_cast<int>(dpi), 96), 0));
  item.itemHeight = static_cast<UINT>(std::max(GetSystemMetricsForDpi(SM_CYMENU, dpi), 1));
}

void draw_menu_item(const App& app, const DRAWITEMSTRUCT& item) {
  const bool hot = (item.itemState & (ODS_SELECTED | ODS_HOTLIGHT)) != 0;
  // The stock DC brush takes any colour without a brush being created, so there is nothing to
  // delete afterwards.
  SetDCBrushColor(item.hDC, app.theme.palette[hot ? kSlotInputPressed : kSlotBackground]);
  FillRect(item.hDC, &item.rcItem, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  const bool inactive = (item.itemState & ODS_INACTIVE) != 0;
  SetTextColor(item.hDC, app.theme.palette[inactive ? kSlotSecondaryText : kSlotText]);
  SetBkMode(item.hDC, TRANSPARENT);
  const std::wstring caption = bar_caption(item.itemData);
  HFONT font = create_menu_font(app.window);
  HGDIOBJ old = font != nullptr ? SelectObject(item.hDC, font) : nullptr;
  RECT rect = item.rcItem;
  // The system asks for mnemonics without their underline until the keyboard is used for the menu;
  // the letter itself is still drawn.
  const UINT hide_prefix = (item.itemState & ODS_NOACCEL) != 0 ? DT_HIDEPREFIX : 0;
  DrawTextW(item.hDC, caption.c_str(), static_cast<int>(caption.size()), &rect,
            DT_SINGLELINE | DT_VCENTER | DT_CENTER | hide_prefix);
  // The font was made for this one item. It is taken out of the DC before deletion, because a
  // selected font must not be deleted.
  if (old != nullptr) SelectObject(item.hDC, old);
  if (font != nullptr) DeleteObject(font);
}

// Alt+letter on the bar: the owner-drawn items have no text for the system to search, so the
// window names the item whose cached caption has that mnemonic.
LRESULT on_menu_char(HWND window, WPARAM wparam, LPARAM lparam) {
  wchar_t typed = LOWORD(wparam);
  const bool surrogate = typed >= 0xD800 && typed <= 0xDFFF;
  // Open popups still have system texts and are left to the default search, as is half of a
  // surrogate pair, which is no letter by itself.
  if (reinterpret_cast<HMENU>(lparam) != GetMenu(window) || surrogate) {
    return DefWindowProcW(window, WM_MENUCHAR, wparam, lparam);
  }
  CharLowerBuffW(&typed, 1);
  std::vector<std::u16string> captions;
  // The loop takes copies, because CharLowerBuffW writes in place and the cached captions must
  // keep their case for drawing.
  for (std::wstring caption : t_bar_captions) {
    CharLowerBuffW(caption.data(), static_cast<DWORD>(caption.size()));
    captions.emplace_back(caption.begin(), caption.end());
  }
  if (const auto index = mnemonic_item(captions, static_cast<char16_t>(typed))) {
    // The low word names the item's position and MNC_EXECUTE makes the system choose it, as if its
    // mnemonic had been found.
    return MAKELRESULT(static_cast<WORD>(*index), MNC_EXECUTE);
  }
  return DefWindowProcW(window, WM_MENUCHAR, wparam, lparam);
}

// The system draws a light line under the menu bar that no menu colour reaches: the row right
// above the client area is painted over in the palette's background after every frame paint.
namespace {

// The bar right of its last item in the theme's background. Windows paints it so from the
// menu's background brush; Wine keeps the system colour there, a light band over a dark window.
void fill_menu_bar_rest(HWND window, HDC dc, const RECT& frame, HBRUSH background) {
  HMENU menu = GetMenu(window);
  const int count = GetMenuItemCount(menu);
  MENUBARINFO bar{};
  bar.cbSize = sizeof(bar);
  RECT last{};
  if (count <= 0 || !GetMenuBarInfo(window, OBJID_MENU, 0, &bar) ||
      !GetMenuItemRect(window, menu, static_cast<UINT>(count - 1), &last)) {
    return;
  }
  // The menu functions give screen coordinates, while the window DC starts at the window's corner.
  // With the window at 100, the last item ending at 400 and the bar at 900, the strip runs from
  // 300 to 800.
  const RECT rest{last.right - frame.left, bar.rcBar.top - frame.top, bar.rcBar.right - frame.left,
                  bar.rcBar.bottom - frame.top};
  if (rest.left < rest.right) FillRect(dc, &rest, background);
}

}  // namespace

LRESULT paint_frame_with_menu_line(App& app, UINT message, WPARAM wparam, LPARAM lparam) {
  // The default painting comes first; done later, it would draw the light line again over the one
  // painted here.
  const LRESULT result = DefWindowProcW(app.window, message, wparam, lparam);
  // If the theme cannot be read at this moment, the system's own painting stands and the palette
  // brush is not touched.
  const auto theme = app.theme_guard.try_read();
  if (!theme || app.theme.background == nullptr || GetMenu(app.window) == nullptr) return result;
  RECT frame{};
  RECT client{};
  GetWindowRect(app.window, &frame);
  GetClientRect(app.window, &client);
  POINT origin{0, 0};
  ClientToScreen(app.window, &origin);
  // Without a row between the window's top and the client area there is no line to cover.
  if (origin.y <= frame.top) return result;
  const int left = origin.x - frame.left;
  // With the window's top at 100 and the client area starting at 151, the painted row is 50 in
  // window coordinates, the last one above the client area.
  const int top = origin.y - frame.top - 1;
  const RECT line{left, top, left + client.right, top + 1};
  HDC dc = GetWindowDC(app.window);
  FillRect(dc, &line, app.theme.background);
  fill_menu_bar_rest(app.window, dc, frame, app.theme.background);
  ReleaseDC(app.window, dc);
  return result;
}

}  // namespace kovra::gui
