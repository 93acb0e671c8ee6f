// Painting of the main window's own surface and of the owner-drawn buttons. Every colour is a
// palette slot of the theme.
#include <algorithm>

#include "core/base/i18n.hpp"
#include "gui/shell/app_windows.hpp"

namespace kovra::gui {

namespace {

COLORREF slot(const App& app, std::size_t index) { return app.theme.palette[index]; }

RECT win_rect(const Rect& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

void fill(HDC dc, const RECT& rect, COLORREF colour) {
  SetDCBrushColor(dc, colour);
  FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

void rounded(HDC dc, const RECT& rect, COLORREF face, COLORREF outline, int radius) {
  HPEN pen = CreatePen(PS_SOLID, 1, outline);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  SetDCBrushColor(dc, face);
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(DC_BRUSH));
  RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, radius, radius);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
}

void text(HDC dc, std::wstring_view content, RECT rect, HFONT font, COLORREF colour, UINT format) {
  HGDIOBJ old = SelectObject(dc, font);
  SetTextColor(dc, colour);
  SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, content.data(), static_cast<int>(content.size()), &rect, format | DT_NOPREFIX);
  SelectObject(dc, old);
}

void paint_scroll_bar(App& app, HDC dc) {
  if (app.scroll_maximum <= 0 || app.scroll_track.empty()) return;
  const Rect& track = app.scroll_track;
  const std::int32_t height = track.height();
  const std::int32_t thumb = std::max(height * height / (height + app.scroll_maximum), scale(app, 24));
  const std::int32_t top = track.top + (height - thumb) * app.scroll_offset / app.scroll_maximum;
  const RECT bar{track.left + scale(app, 4), track.top, track.right - scale(app, 4), track.bottom};
  fill(dc, bar, slot(app, kSlotBorder));
  fill(dc, {bar.left, top, bar.right, top + thumb}, slot(app, kSlotMutedOutline));
}

void paint_title(App& app, HDC dc) {
  if (app.state.screen == Screen::Home || app.state.screen == Screen::MouseEntropy) return;
  RECT band = win_rect(app.header_band);
  band.left += scale(app, 130) + scale(app, 16);
  const int length = GetWindowTextLengthW(app.window);
  std::wstring caption(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(app.window, caption.data(), length + 1);
  caption.resize(std::min(caption.find(L" \u2013 "), static_cast<std::size_t>(length)));
  text(dc, caption, band, theme_font(app, FontRole::Title), slot(app, kSlotText),
       DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
}

bool checkable(ButtonKind kind) {
  return kind == ButtonKind::Option || kind == ButtonKind::CheckBox || kind == ButtonKind::AccentGlyph ||
         kind == ButtonKind::SideChooser;
}

void draw_check_box(App& app, HDC dc, RECT rect, bool checked, std::wstring_view caption, bool enabled) {
  const int box = scale(app, 18);
  const RECT square{rect.left, rect.top + (rect.bottom - rect.top - box) / 2, rect.left + box,
                    rect.top + (rect.bottom - rect.top - box) / 2 + box};
  rounded(dc, square, checked ? slot(app, kSlotAccent) : slot(app, kSlotInput),
          checked ? slot(app, kSlotAccent) : slot(app, kSlotMutedOutline), scale(app, 4));
  if (checked) {
    text(dc, L"\u2713", square, theme_font(app, FontRole::Semibold), slot(app, kSlotOnAccent),
         DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  }
  rect.left += box + scale(app, 8);
  text(dc, caption, rect, theme_font(app, FontRole::Body),
       enabled ? slot(app, kSlotText) : slot(app, kSlotSecondaryText), DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
}

struct Look {
  COLORREF face;
  COLORREF outline;
  COLORREF ink;
  FontRole font;
};

Look look_of(const App& app, ButtonKind kind, bool checked, bool pressed, bool enabled) {
  if (!enabled) return {slot(app, kSlotBackground), slot(app, kSlotSecondaryText), slot(app, kSlotSecondaryText), FontRole::Body};
  switch (kind) {
    case ButtonKind::Primary:
      return {slot(app, pressed ? kSlotAccentPressed : kSlotAccent), slot(app, kSlotAccent), slot(app, kSlotOnAccent), FontRole::Semibold};
    case ButtonKind::GlyphTile:
      return {slot(app, kSlotSoftAccent), slot(app, kSlotBorder), slot(app, kSlotText), FontRole::Body};
    case ButtonKind::TextLink:
      return {slot(app, kSlotBackground), slot(app, kSlotBackground), slot(app, kSlotAccent), FontRole::Body};
    case ButtonKind::Eye:
      return {slot(app, kSlotInput), slot(app, kSlotBorder), slot(app, kSlotText), FontRole::Icon};
    default: break;
  }
  if (checked) return {slot(app, kSlotSoftAccent), slot(app, kSlotAccent), slot(app, kSlotText), FontRole::Semibold};
  return {slot(app, pressed ? kSlotInputPressed : kSlotInput), slot(app, kSlotMutedOutline), slot(app, kSlotText), FontRole::Body};
}

}  // namespace

void paint_main_window(App& app) {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(app.window, &paint);
  RECT client{};
  GetClientRect(app.window, &client);
  fill(dc, client, slot(app, kSlotBackground));
  if (!app.content_card.empty()) {
    rounded(dc, win_rect(app.content_card), slot(app, kSlotCard), slot(app, kSlotBorder), scale(app, 12));
  }
  paint_title(app, dc);
  paint_scroll_bar(app, dc);
  EndPaint(app.window, &paint);
}

void draw_button(App& app, const DRAWITEMSTRUCT& item) {
  const auto id = static_cast<ControlId>(item.CtlID);
  const ButtonLook kind = button_kind(id, app.settings.pdf_mode);
  const bool checked = checkable(kind.kind) && is_control_checked(app.state, id);
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool enabled = (item.itemState & ODS_DISABLED) == 0;
  const int length = GetWindowTextLengthW(item.hwndItem);
  std::wstring caption(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(item.hwndItem, caption.data(), length + 1);
  caption.resize(static_cast<std::size_t>(length));
  HDC dc = item.hDC;
  RECT rect = item.rcItem;
  const bool on_card = !app.content_card.empty();
  fill(dc, rect, slot(app, on_card ? kSlotCard : kSlotBackground));
  if (kind.kind == ButtonKind::CheckBox) return draw_check_box(app, dc, rect, checked, caption, enabled);
  const Look look = look_of(app, kind.kind, checked, pressed, enabled);
  if (kind.kind != ButtonKind::TextLink) rounded(dc, rect, look.face, look.outline, scale(app, 8));
  text(dc, caption, rect, theme_font(app, look.font), look.ink, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_END_ELLIPSIS);
  if ((item.itemState & ODS_FOCUS) != 0) {
    InflateRect(&rect, -scale(app, 3), -scale(app, 3));
    DrawFocusRect(dc, &rect);
  }
}

LRESULT control_colours(App& app, HDC dc, HWND control, bool edit) {
  SetTextColor(dc, slot(app, kSlotText));
  if (edit) {
    SetBkColor(dc, slot(app, kSlotInput));
    return reinterpret_cast<LRESULT>(app.theme.input);
  }
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(HWND_DESKTOP, app.window, reinterpret_cast<POINT*>(&rect), 2);
  const bool on_card = app.content_card.contains((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  SetBkColor(dc, slot(app, on_card ? kSlotCard : kSlotBackground));
  return reinterpret_cast<LRESULT>(on_card ? app.theme.card : app.theme.background);
}

}  // namespace kovra::gui
