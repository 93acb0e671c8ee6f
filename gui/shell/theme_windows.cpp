// The theme of the main window: palette choice from the mode and the system, fonts at the layout
// dpi, the dark title bar, and the text-size steps.
// windows.h first: the system headers below depend on it.
#include "gui/shell/app_windows.hpp"
#include "gui/base/menu_bar.hpp"
#include <commctrl.h>
#include <dwmapi.h>
#include <uxtheme.h>

#include <filesystem>

#include "core/base/i18n.hpp"
#include "core/system/win.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/widgets/scale.hpp"

namespace kovra::gui {

namespace {

constexpr DWORD kDarkTitleBarAttribute = 20;

bool system_high_contrast() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof(contrast);
  if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0)) return false;
  return (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

std::optional<std::uint32_t> apps_use_light_theme() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER,
                                      L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value;
}

int CALLBACK note_family(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool font_family_installed(const wchar_t* family) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, family, LF_FACESIZE);
  bool found = false;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(screen, &wanted, note_family, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

FontFiles installed_font_files() {
  std::error_code error;
  const bool fluent_icons = std::filesystem::exists(L"C:\\Windows\\Fonts\\SegoeIcons.ttf", error);
  const bool icon_font_missing = !fluent_icons && !font_family_installed(L"Segoe Fluent Icons") &&
                                 !font_family_installed(L"Segoe MDL2 Assets");
  return {std::filesystem::exists(L"C:\\Windows\\Fonts\\SegUIVar.ttf", error), fluent_icons, icon_font_missing};
}

HFONT make_font(FontRole role, std::uint32_t dpi, const FontFiles& files) {
  const FontChoice font = font_choice(role);
  // Marlett, the icon fonts' stand-in, is a symbol font: the mapper picks it only by that set.
  const BYTE charset = font.face == FaceKind::Icon && files.icon_font_missing ? SYMBOL_CHARSET : DEFAULT_CHARSET;
  // Where the monospace face is missing (older systems, Wine) the mapper must still pick a
  // fixed-pitch one: the result columns line up only then.
  const BYTE pitch = font.face == FaceKind::Mono ? FIXED_PITCH | FF_MODERN : DEFAULT_PITCH | FF_DONTCARE;
  return CreateFontW(font_height(font.tenths_of_point, dpi), 0, 0, 0, font.weight, FALSE, FALSE,
                     FALSE, charset, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     pitch, std::wstring(face_name(font.face, files)).c_str());
}

void save_settings_quietly(const App& app) { (void)save_settings(app.settings); }

// The process's preferred menu mode and the flush of the menu themes are exports of uxtheme by
// ordinal only; loaded from the system folder, and skipped where they are missing (older
// systems, Wine), which keeps light menus.
constexpr WORD kPreferredMenuModeOrdinal = 135;
constexpr WORD kFlushMenuThemesOrdinal = 136;
constexpr int kMenuModeDark = 2;
constexpr int kMenuModeLight = 3;

template <typename Function>
Function uxtheme_export(HMODULE module, WORD ordinal) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))));
}

void set_menu_mode(bool dark) {
  const auto folder = system_directory();
  if (!folder) return;
  HMODULE uxtheme = LoadLibraryExW((*folder / L"uxtheme.dll").c_str(), nullptr, 0);
  if (uxtheme == nullptr) return;
  const auto prefer = uxtheme_export<int(WINAPI*)(int)>(uxtheme, kPreferredMenuModeOrdinal);
  const auto flush = uxtheme_export<void(WINAPI*)()>(uxtheme, kFlushMenuThemesOrdinal);
  if (prefer != nullptr) prefer(dark ? kMenuModeDark : kMenuModeLight);
  if (flush != nullptr) flush();
  FreeLibrary(uxtheme);
}

constexpr ControlId kListViews[] = {ctl::home::files, ctl::profiles::list, ctl::contents::entries, ctl::send::files,
                                    ctl::vault::entries};
// The pack screen's source list scrolls like the others and needs their dark scroll bar.
constexpr ControlId kReadOnlyTexts[] = {ctl::result::text, ctl::send_summary::text, ctl::preview::text,
                                        ctl::link_queue::queue, ctl::pack::files};

constexpr UINT_PTR kHeaderSubclass = 1;
constexpr UINT_PTR kProfileComboSubclass = 2;

// The system draws a list's header light whatever the palette (Wine has no dark style for
// it), so the header paints itself in the palette's colours.
LRESULT CALLBACK list_header_proc(HWND header, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR app) {
  if (message == WM_ERASEBKGND) return 1;
  if (message != WM_PAINT) return DefSubclassProc(header, message, wparam, lparam);
  paint_list_header(*reinterpret_cast<const App*>(app), header);
  return 0;
}

// The closed profile chooser paints itself (paint_profile_combo); a change of focus or of its
// enabled state repaints the whole box, whose outline shows them.
LRESULT CALLBACK profile_combo_proc(HWND combo, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR app) {
  switch (message) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT: {
      PAINTSTRUCT paint{};
      HDC dc = wparam != 0 ? reinterpret_cast<HDC>(wparam) : BeginPaint(combo, &paint);
      paint_profile_combo(*reinterpret_cast<const App*>(app), combo, dc);
      if (wparam == 0) EndPaint(combo, &paint);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: {
      const LRESULT result = DefSubclassProc(combo, message, wparam, lparam);
      InvalidateRect(combo, nullptr, FALSE);
      return result;
    }
    default: return DefSubclassProc(combo, message, wparam, lparam);
  }
}

// The chooser's dropped-down list is a window of its own whose frame the system draws in its
// colours whatever the palette; the frame is drawn over in the palette's outline.
LRESULT CALLBACK profile_list_proc(HWND list, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR app) {
  const LRESULT result = DefSubclassProc(list, message, wparam, lparam);
  if (message == WM_NCPAINT) paint_profile_list_frame(*reinterpret_cast<const App*>(app), list);
  return result;
}

// The list answers its header's custom draw: each column's caption in the palette's text colour.
// While the theme is being replaced the header keeps its own colours for that paint.
LRESULT CALLBACK header_text_color_proc(HWND list, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                        DWORD_PTR data) {
  if (message == WM_NCDESTROY) RemoveWindowSubclass(list, header_text_color_proc, kHeaderSubclass);
  if (message != WM_NOTIFY || data == 0) return DefSubclassProc(list, message, wparam, lparam);
  auto* draw = reinterpret_cast<NMCUSTOMDRAW*>(lparam);
  if (draw->hdr.code != NM_CUSTOMDRAW || draw->hdr.hwndFrom != ListView_GetHeader(list)) {
    return DefSubclassProc(list, message, wparam, lparam);
  }
  App& app = *reinterpret_cast<App*>(data);
  const auto theme = app.theme_guard.try_read();
  if (!theme) return DefSubclassProc(list, message, wparam, lparam);
  if (draw->dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (draw->dwDrawStage != CDDS_ITEMPREPAINT) return DefSubclassProc(list, message, wparam, lparam);
  SetTextColor(draw->hdc, app.theme.palette[kSlotText]);
  return CDRF_DODEFAULT;
}

// Visual-style classes and list colours that follow the palette; failures keep the old look.
void apply_control_themes(App& app) {
  const bool dark = is_dark(app.theme.palette);
  const Palette& palette = app.theme.palette;
  for (ControlId id : kListViews) {
    HWND list = control_window(app, id);
    SetWindowTheme(list, dark ? L"DarkMode_Explorer" : L"Explorer", nullptr);
    SetWindowTheme(ListView_GetHeader(list), dark ? L"DarkMode_ItemsView" : L"ItemsView", nullptr);
    SetWindowSubclass(ListView_GetHeader(list), list_header_proc, kHeaderSubclass, reinterpret_cast<DWORD_PTR>(&app));
    SetWindowSubclass(list, header_text_color_proc, kHeaderSubclass, reinterpret_cast<DWORD_PTR>(&app));
    InvalidateRect(ListView_GetHeader(list), nullptr, TRUE);
    ListView_SetBkColor(list, palette[kSlotCard]);
    ListView_SetTextBkColor(list, palette[kSlotCard]);
    ListView_SetTextColor(list, palette[kSlotText]);
  }
  for (ControlId id : kReadOnlyTexts) {
    SetWindowTheme(control_window(app, id), dark ? L"DarkMode_Explorer" : L"Explorer", nullptr);
  }
  HWND combo = control_window(app, ctl::pack::profile);
  SetWindowTheme(combo, dark ? L"DarkMode_CFD" : L"CFD", nullptr);
  SetWindowSubclass(combo, profile_combo_proc, kProfileComboSubclass, reinterpret_cast<DWORD_PTR>(&app));
  COMBOBOXINFO parts{};
  parts.cbSize = sizeof parts;
  if (GetComboBoxInfo(combo, &parts) && parts.hwndList != nullptr) {
    SetWindowSubclass(parts.hwndList, profile_list_proc, kProfileComboSubclass, reinterpret_cast<DWORD_PTR>(&app));
  }
  InvalidateRect(combo, nullptr, FALSE);
}

// The closed chooser is as tall as its selection field, which the box sizes from its font at
// every font change (WM_MEASUREITEM is asked only once, at creation, and a window height given
// to a drop-down list sizes its list, not the field): after the font, the field is set to what
// leaves the whole box at the layout's row height. The field's height as read back and as set
// need not count the same pixels, so the box is measured and corrected twice.
void fit_profile_combo_height(const App& app) {
  HWND combo = control_window(app, ctl::pack::profile);
  LRESULT field = SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
  if (combo == nullptr || field == CB_ERR) return;
  for (int pass = 0; pass < 2; ++pass) {
    RECT box{};
    GetWindowRect(combo, &box);
    const LRESULT missing = scale(app, 34) - (box.bottom - box.top);
    if (missing == 0) return;
    field = std::max<LRESULT>(field + missing, 1);
    SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
  }
}

}  // namespace

Theme theme_new(const Palette& palette, std::uint32_t dpi) {
  Theme theme;
  const FontFiles files = installed_font_files();
  for (std::size_t role = 0; role < theme.fonts.size(); ++role) {
    theme.fonts[role] = make_font(static_cast<FontRole>(role), dpi, files);
  }
  theme.background = CreateSolidBrush(palette[kSlotBackground]);
  theme.card = CreateSolidBrush(palette[kSlotCard]);
  theme.input = CreateSolidBrush(palette[kSlotInput]);
  theme.dpi = dpi;
  theme.palette = palette;
  theme.icon_font_missing = files.icon_font_missing;
  return theme;
}

void delete_theme(Theme& theme) {
  for (HFONT font : theme.fonts) DeleteObject(font);
  for (HBRUSH brush : {theme.background, theme.card, theme.input}) DeleteObject(brush);
  theme = Theme{};
}

HFONT theme_font(const App& app, FontRole role) { return app.theme.fonts[static_cast<std::size_t>(role)]; }

std::optional<Rect> nearest_work_area(HWND window) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return std::nullopt;
  const RECT& work = monitor.rcWork;
  return Rect{work.left, work.top, work.right, work.bottom};
}

static MonitorFit monitor_fit(HWND window) {
  MonitorFit fit;
  fit.window_dpi = GetDpiForWindow(window);
  fit.work_area = nearest_work_area(window);
  const auto frame_at = [window](std::uint32_t dpi) {
    RECT rect{};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto extended = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    if (!AdjustWindowRectExForDpi(&rect, style, TRUE, extended, dpi)) {
      return FrameSize{static_cast<std::int32_t>(dpi / 6), static_cast<std::int32_t>(dpi * 59 / 96)};
    }
    return FrameSize{rect.right - rect.left, rect.bottom - rect.top};
  };
  fit.frame = frame_at(std::max<std::uint32_t>(fit.window_dpi, kBaseDpi));
  fit.frame96 = frame_at(kBaseDpi);
  return fit;
}

void fit_window_to_monitor(App& app) {
  RECT current{};
  GetWindowRect(app.window, &current);
  const Rect window{current.left, current.top, current.right, current.bottom};
  const auto fitted = fit_window(monitor_fit(app.window), app.theme.dpi, window);
  if (!fitted) return;
  SetWindowPos(app.window, nullptr, fitted->left, fitted->top, fitted->width(), fitted->height(),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

std::uint32_t window_effective_dpi(HWND window) { return effective_dpi(monitor_fit(window)); }

void apply_theme(App& app) {
  const PaletteInputs inputs{app.theme_mode, app.state.forced_contrast, system_high_contrast(),
                             apps_use_light_theme()};
  const Palette& palette = choose_palette(inputs);
  Theme fresh = theme_new(palette, theme_dpi(window_effective_dpi(app.window), app.text_size));
  theme_menu_bar(app.window, fresh.background);
  {
    auto borrow = app.theme_guard.try_write();
    if (!borrow) std::abort();
    delete_theme(app.theme);
    app.theme = fresh;
  }
  const BOOL dark = is_dark(palette) ? TRUE : FALSE;
  DwmSetWindowAttribute(app.window, kDarkTitleBarAttribute, &dark, sizeof(dark));
  set_menu_mode(dark == TRUE);
  for (const auto& [id, control] : app.controls) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(theme_font(app, control_font(id))), TRUE);
  }
  fit_profile_combo_height(app);
  apply_control_themes(app);
  layout_main_window(app);
  RedrawWindow(app.window, nullptr, nullptr, RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
}

void set_theme_mode(App& app, ThemeMode mode) {
  app.theme_mode = mode;
  app.settings.theme = std::string(theme_mode_name(mode));
  save_settings_quietly(app);
  refresh_menu_checks(app);
  apply_theme(app);
}

void step_text_size(App& app, bool up) {
  app.text_size = gui::step_text_size(app.text_size, up);
  app.settings.text_scale = app.text_size;
  save_settings_quietly(app);
  apply_theme(app);
  fit_window_to_monitor(app);
  update_text_size_buttons(app);
}

void toggle_contrast(App& app) {
  app.state.forced_contrast = !app.state.forced_contrast;
  app.settings.high_contrast = app.state.forced_contrast;
  save_settings_quietly(app);
  apply_theme(app);
  update_text_size_buttons(app);
}

void update_text_size_buttons(App& app) {
  EnableWindow(control_window(app, ctl::top_bar::text_smaller), app.text_size > 100);
  EnableWindow(control_window(app, ctl::top_bar::text_larger), app.text_size < 150);
  set_control_text(app, ctl::top_bar::text_size, text_size_label(app.text_size));
  CheckMenuItem(GetMenu(app.window), cmd::contrast,
                static_cast<UINT>(MF_BYCOMMAND | (app.state.forced_contrast ? MF_CHECKED : MF_UNCHECKED)));
}

}  // namespace kovra::gui
