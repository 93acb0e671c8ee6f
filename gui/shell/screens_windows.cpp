// Screen switching and the layout entry of the main window.
#include <algorithm>
#include <array>
#include <vector>

#include "core/base/i18n.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/screens/screen_layout.hpp"
#include "gui/shell/scrolling.hpp"
#include "gui/shell/app_windows.hpp"
#include <commctrl.h>

#include "gui/shell/strength_word_windows.hpp"
#include "gui/widgets/scale.hpp"

namespace kovra::gui {

namespace {

struct TopBarItem {
  ControlId id;
  std::int32_t width;
  std::int32_t gap_before;  // towards the right neighbour
};
// From the right edge leftwards.
constexpr TopBarItem kTopBar[] = {{ctl::top_bar::help, 96, 0},
                                  {ctl::top_bar::contrast, 116, 8},
                                  {ctl::top_bar::text_larger, 44, 16},
                                  {ctl::top_bar::text_size, 92, 0},
                                  {ctl::top_bar::text_smaller, 44, 0}};
constexpr std::string_view kCustodyCaption = "Zapisz raport łańcucha dowodowego…";

void layout_top_bar(App& app, std::int32_t client_width) {
  const std::int32_t top = scale(app, 8);
  const std::int32_t height = scale(app, 34);
  std::int32_t right = client_width - scale(app, 16);
  for (const TopBarItem& item : kTopBar) {
    right -= scale(app, item.gap_before);
    const bool label = item.id == ctl::top_bar::text_size;
    // The size label keeps a margin to A- and A+ when its text is wider than usual.
    const std::int32_t width =
        label ? std::max(scale(app, item.width), caption_width_needed(app, control_window(app, item.id)) + 2 * scale(app, 10))
              : scale(app, item.width);
    const std::int32_t item_height = label ? scale(app, 22) : height;
    move_control(app, item.id, {right - width, top + (height - item_height) / 2, width, item_height});
    right -= width;
  }
}

// The height of a label's text wrapped into the width, with the label's own font.
std::int32_t wrapped_text_height(const App& app, ControlId id, std::int32_t width) {
  const std::wstring text = wide(control_text(app, id));
  HWND control = control_window(app, id);
  if (text.empty() || control == nullptr) return scale(app, 20);
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT area{0, 0, width, 0};
  DrawTextW(dc, text.data(), static_cast<int>(text.size()), &area, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return std::max<std::int32_t>(area.bottom, scale(app, 20)) + 2;
}

std::size_t characters(std::string_view utf8) {
  return static_cast<std::size_t>(std::ranges::count_if(utf8, [](char c) { return (c & 0xC0) != 0x80; }));
}

// Lists whose first column takes what the others leave.
constexpr ControlId kNameFirstLists[] = {ctl::contents::entries, ctl::send::files};

// The width column k's header and its rows in view need in the list's font, with the margins
// the list keeps around a cell's text.
std::int32_t column_text_need(const App& app, HWND list, int column) {
  std::array<wchar_t, 512> text{};
  LVCOLUMNW header{};
  header.mask = LVCF_TEXT;
  header.pszText = text.data();
  header.cchTextMax = static_cast<int>(text.size());
  std::int32_t need = 0;
  if (SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&header))) {
    need = static_cast<std::int32_t>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.data())));
  }
  const auto top = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
  const auto rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  const int last = std::min(rows, top + static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0)) + 1);
  for (int row = top; row < last; ++row) {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text.data();
    item.cchTextMax = static_cast<int>(text.size());
    text[0] = L'\0';
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    need = std::max(need, static_cast<std::int32_t>(
                              SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.data()))));
  }
  return need + scale(app, 16);
}

// In a list whose first column is the name, the other columns grow to their text (a date, a
// translated header) and the name takes what is left of the client width, beside the vertical
// scroll bar when there is one: no cell is cut for want of a few pixels and no horizontal
// scroll bar appears.
std::vector<std::int32_t> fitted_column_widths(const App& app, HWND list, const ListColumnWidths& columns) {
  std::vector<std::int32_t> widths = columns.widths;
  if (widths.size() < 2 || std::ranges::find(kNameFirstLists, columns.list) == std::end(kNameFirstLists)) return widths;
  RECT client{};
  GetClientRect(list, &client);
  std::int32_t others = 0;
  for (std::size_t k = 1; k < widths.size(); ++k) {
    widths[k] = std::max(widths[k], column_text_need(app, list, static_cast<int>(k)));
    others += widths[k];
  }
  widths[0] = std::max<std::int32_t>(client.right - others, scale(app, 80));
  return widths;
}

void set_column_widths(const App& app, const ListColumnWidths& columns) {
  HWND list = control_window(app, columns.list);
  const std::vector<std::int32_t> widths = fitted_column_widths(app, list, columns);
  for (std::size_t k = 0; k < widths.size(); ++k) {
    SendMessageW(list, LVM_SETCOLUMNWIDTH, k, MAKELPARAM(std::max(widths[k], 0), 0));
  }
}

void apply_move(App& app, const ControlMove& move) {
  move_control(app, move.id, move.place);
  if (!move.clip) return;
  HRGN region = CreateRectRgn(0, move.clip->y1, move.place.width, move.clip->y2);
  if (SetWindowRgn(control_window(app, move.id), region, TRUE) == 0) DeleteObject(region);
  app.clipped.push_back(move.id);
}

// The side panel's arrows show only while it overflows; a focused arrow that becomes disabled
// hands the focus on.
void apply_home_scroll(App& app, const HomeScroll& scroll) {
  app.scroll_offset = scroll.offset;
  app.scroll_maximum = scroll.maximum;
  app.scroll_track = scroll.track;
  app.positions = scroll.positions;
  HWND up = control_window(app, ctl::home::scroll_up);
  HWND down = control_window(app, ctl::home::scroll_down);
  ShowWindow(up, scroll.arrows_shown ? SW_SHOW : SW_HIDE);
  ShowWindow(down, scroll.arrows_shown ? SW_SHOW : SW_HIDE);
  EnableWindow(up, scroll.up_enabled);
  EnableWindow(down, scroll.down_enabled);
  HWND focus = GetFocus();
  HWND still = scroll.arrows_shown ? nullptr : control_window(app, ctl::home::format_chooser);
  if (focus == up && !scroll.up_enabled) SetFocus(still != nullptr ? still : down);
  if (focus == down && !scroll.down_enabled) SetFocus(still != nullptr ? still : up);
}

ScreenLayout layout_current_screen(App& app, const RECT& client) {
  const std::string custody(tr(kCustodyCaption));
  ScreenLayoutInput input{app.state.screen, app.state, client.right, client.bottom, app.theme.dpi,
                                app.scroll_offset,
                                [&app](ControlId id, std::int32_t width) { return wrapped_text_height(app, id, width); },
                                characters(custody)};
  input.caption_width = [&app](ControlId id) { return caption_width_needed(app, control_window(app, id)); };
  input.card_title_width = [&app](std::size_t card) { return card_width_for_title(app, card); };
  ScreenLayout layout = layout_screen(input);
  for (const ControlMove& move : layout.moves) apply_move(app, move);
  for (const ListColumnWidths& columns : layout.columns) set_column_widths(app, columns);
  app.cards = layout.cards;
  app.painted = layout.painted;
  if (layout.home) apply_home_scroll(app, *layout.home);
  if (app.secrets.entropy_pad && app.state.screen == Screen::MouseEntropy) app.secrets.entropy_pad->area = layout.painted[kEntropyPadItem];
  return layout;
}

FrameInput frame_input(const App& app, const RECT& client, const ScreenLayout& layout) {
  FrameInput input;
  input.pack_cards = layout.cards;
  input.painted = layout.painted;
  input.screen = app.state.screen;
  input.client_width = client.right;
  input.client_height = client.bottom;
  input.dpi = app.theme.dpi;
  input.scroll_offset = app.scroll_offset;
  for (ControlId id : screen_control_ids(app.state, app.state.screen)) {
    input.controls.push_back({id, control_rect(app, id), IsWindowVisible(control_window(app, id)) != FALSE});
  }
  return input;
}

void unclip_controls(App& app) {
  for (ControlId id : app.clipped) SetWindowRgn(control_window(app, id), nullptr, TRUE);
  app.clipped.clear();
}

void chain_pack_tab_order(App& app) {
  HWND previous = nullptr;
  for (ControlId id : pack_tab_order(app.state.save_row_open, app.state.password_on)) {
    HWND control = control_window(app, id);
    if (previous != nullptr) {
      SetWindowPos(control, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    previous = control;
  }
}

void apply_frame(App& app, const FrameResult& frame) {
  // Home keeps the scrolling of its side panel; the mouse-entropy screen never scrolls.
  if (!frame.framed && app.state.screen == Screen::Home) return;
  app.content_card = frame.content_card;
  app.scroll_track = frame.scroll_track;
  app.scroll_maximum = frame.scroll_maximum;
  app.scroll_offset = frame.scroll_offset;
  app.positions = frame.positions;
  app.painted = frame.painted;
  app.cards = frame.pack_cards;
  for (const ControlMove& move : frame.moves) apply_move(app, move);
  if (frame.back_button) {
    move_control(app, frame.back_button->id, frame.back_button->place);
    SetWindowPos(control_window(app, frame.back_button->id), HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  if (app.state.screen == Screen::Pack) chain_pack_tab_order(app);
}

}  // namespace

std::int32_t scale(const App& app, std::int32_t value) { return dpi_scale(value, app.theme.dpi); }

void set_strength_word(App& app, ControlId id, std::string_view word) {
  if (control_text(app, id) == word) return;
  set_control_text(app, id, word);
  layout_main_window(app);
}

void layout_main_window(App& app) {
  if (app.controls_lent) return;
  RECT client{};
  GetClientRect(app.window, &client);
  const Screen screen = app.state.screen;
  const FrameMeasures m = frame_measures(client.right, client.bottom, app.theme.dpi, screen);
  app.content_card = {};
  app.header_band = {m.column_left, scale(app, 8) + scale(app, 34), m.column_right, m.content_top};
  if (screen != Screen::MouseEntropy) layout_top_bar(app, client.right);
  unclip_controls(app);
  const ScreenLayout layout = layout_current_screen(app, client);
  apply_frame(app, layout_frame(frame_input(app, client, layout)));
}

void show_screen(App& app, Screen screen) {
  const Screen from = app.state.screen;
  const bool changed = screen != from;
  app.state.screen = screen;
  if (changed) flows_screen_leaving(app, from, screen);
  if (changed) {
    unclip_controls(app);
    app.scroll_offset = 0;
    app.scroll_maximum = 0;
  }
  SetWindowTextW(app.window, wide(window_title(screen, app.state.prompt_for_pdf_password || app.links.pdf_pending.has_value())).c_str());
  refresh_menu_checks(app);
  flows_screen_showing(app, screen);
  const std::vector<ControlId> shown = shown_control_ids(app.state, screen);
  for (const auto& [id, control] : app.controls) {
    ShowWindow(control, std::ranges::find(shown, id) != shown.end() ? SW_SHOW : SW_HIDE);
  }
  layout_main_window(app);
  keep_keyboard_focus(app);
  // Every control afresh: an empty list view would otherwise keep the pixels of the screen
  // shown before it.
  RedrawWindow(app.window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// A button disabled while it has the focus ("Wyczyść listę" empties the list and greys itself)
// leaves the keyboard nowhere: keys then reach the window as system keys, and Ctrl+V, Tab and
// the shortcuts do nothing until the user clicks a control. The focus goes to the window, as the
// system does itself when a focused control is hidden (leaving a screen), so that Enter keeps
// doing the screen's own action. A dialog or menu of ours that is active keeps the focus.
void keep_keyboard_focus(App& app) {
  if (GetActiveWindow() != app.window) return;
  HWND focus = GetFocus();
  if (focus == app.window || (focus != nullptr && IsWindowVisible(focus) && IsWindowEnabled(focus))) return;
  SetFocus(app.window);
}

void scroll_content_by(App& app, std::int32_t delta) {
  const std::int32_t offset = std::clamp(app.scroll_offset + delta, 0, app.scroll_maximum);
  if (offset == app.scroll_offset) return;
  app.scroll_offset = offset;
  layout_main_window(app);
  InvalidateRect(app.window, nullptr, FALSE);
}

void scroll_content_page(App& app, bool down) {
  const std::int32_t page = page_step(app.scroll_track.height(), app.theme.dpi);
  scroll_content_by(app, down ? page : -page);
}

}  // namespace kovra::gui
