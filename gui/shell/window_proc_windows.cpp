// The main window procedure: hands commands to the router, layout to the layout entry, painting
// to the painter, and answers the automation messages the window driver sends.
// windows.h first: the system headers below depend on it.
#include "gui/shell/app_windows.hpp"
#include "gui/shell/scrolling_windows.hpp"
#include <windowsx.h>

#include <algorithm>
#include <string_view>

#include "gui/base/control_ids.hpp"
#include "gui/screens/about/about_texts.hpp"
#include "gui/shell/scrolling.hpp"
#include "gui/shell/shell_helpers.hpp"
#include "gui/widgets/scale.hpp"

namespace kovra::gui {

namespace {

// One pointer per thread: it is null until WM_NCCREATE has filled it, and on other threads it
// stays null even while the window lives.
thread_local App* t_app = nullptr;

// NMHDR is the first member of the larger notification structures, so the cast holds only once
// both the control and the code are known to be the slider's custom draw.
LRESULT on_notify(App& app, const NMHDR& header) {
  if (header.idFrom == ctl::generator::phrase_length && header.code == NM_CUSTOMDRAW) {
    return draw_slider(app, *reinterpret_cast<const NMCUSTOMDRAW*>(&header));
  }
  return flow_list_notify(app, header);
}

// Both links are repainted, because one hover change can put out one link and light the other.
// With a link's bottom at 40 the area ends before row 42, so row 41 is still covered.
void invalidate_painted_links(App& app) {
  for (const Rect& link : {app.first_link, app.second_link}) {
    // The underline of a lit link lies one pixel below its box.
    const RECT area{link.left, link.top, link.right, link.bottom + 2};
    InvalidateRect(app.window, &area, FALSE);
  }
}

// The signed macros matter: while the mouse is captured the pointer can lie left of or above the
// client area, and LOWORD would turn -1 into 65535.
LinkHover link_under(const App& app, LPARAM lparam) {
  return painted_link_at(app.first_link, app.second_link, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
}

void set_link_hover(App& app, LinkHover hover) {
  // Mouse moves arrive in a stream; without this test each one would repaint the links and ask for
  // leave tracking again.
  if (hover == app.link_hover) return;
  app.link_hover = hover;
  invalidate_painted_links(app);
  if (hover == LinkHover::None) return;
  // Leaving the client past the footer's edge sends no move of ours: ask to be told.
  TRACKMOUSEEVENT leave{sizeof(leave), TME_LEAVE, app.window, 0};
  // One request yields one WM_MOUSELEAVE, which comes back here as None. The next change to a lit
  // link asks anew.
  TrackMouseEvent(&leave);
}

LRESULT on_mouse_move(App& app, LPARAM lparam) {
  const LinkHover hover = link_under(app, lparam);
  set_link_hover(app, hover);
  if (hover != LinkHover::None) {
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
  } else if (app.state.screen == Screen::MouseEntropy) {
    // A link goes first: a move over one gives the pad nothing, even on the entropy screen.
    entropy_pad_mouse_move(app, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
  }
  return 0;
}

// The class cursor is the arrow: over a link the hand stays, whatever moved the pointer there.
bool keep_hand_cursor(App& app, WPARAM wparam, LPARAM lparam) {
  // wparam names the window under the pointer, which may be a child control. Children and the
  // frame keep their own cursors through the default handling.
  if (reinterpret_cast<HWND>(wparam) != app.window || LOWORD(lparam) != HTCLIENT) return false;
  POINT pointer{};
  // WM_SETCURSOR carries a hit-test code and a message number but no position, so the pointer is
  // asked for and brought into client coordinates. If either call fails the default cursor
  // applies.
  if (!GetCursorPos(&pointer) || !ScreenToClient(app.window, &pointer)) return false;
  if (painted_link_at(app.first_link, app.second_link, pointer.x, pointer.y) == LinkHover::None) return false;
  SetCursor(LoadCursorW(nullptr, IDC_HAND));
  return true;
}

bool open_painted_link(App& app, LPARAM lparam) {
  const LinkHover link = link_under(app, lparam);
  // False lets the button press go on to the default handling. Past this point the link is First
  // or the maker's.
  if (link == LinkHover::None) return false;
  open_https_url(system_shell_launcher(), link == LinkHover::First ? product_address("") : maker_address());
  return true;
}

LRESULT on_hscroll(App& app, LPARAM lparam) {
  // The slider reports its moves with its own handle in lparam. The scroll code in wparam is not
  // looked at, so each kind of move is handled alike.
  if (reinterpret_cast<HWND>(lparam) == control_window(app, ctl::generator::phrase_length)) on_generator_slider(app);
  return 0;
}

void minimum_size(App& app, MINMAXINFO& info) {
  const FrameSize size = minimum_window_size(app.theme.dpi, nearest_work_area(app.window));
  // Only the minimum is overwritten; the other limits keep what the system put into the structure.
  info.ptMinTrackSize = {size.width, size.height};
}

// Fields whose whole text is chosen when they get the focus, so that typing replaces it: the
// pack screen's password length, and the vault's password while it previews an entry's.
void select_all_on_focus(App& app, ControlId id) {
  if (id == ctl::pack::length || (id == ctl::vault::password && app.secrets.vault.preview)) {
    // A start of 0 with an end of -1 selects the whole text.
    SendMessageW(control_window(app, id), EM_SETSEL, 0, -1);
  }
}

LRESULT on_command(App& app, WPARAM wparam) {
  const auto id = static_cast<ControlId>(LOWORD(wparam));
  // Focus changes end here, so they never reach the router, and the focus is not moved again by
  // keep_keyboard_focus.
  if (HIWORD(wparam) == EN_SETFOCUS || HIWORD(wparam) == EN_KILLFOCUS) {
    if (HIWORD(wparam) == EN_SETFOCUS) select_all_on_focus(app, id);
    // The window paints the fields' frames, the focused one in the accent colour.
    InvalidateRect(app.window, nullptr, FALSE);
    return 0;
  }
  // The chooser's other notifications (focus, drop-down) are no commands.
  if (id == ctl::pack::profile) {
    if (HIWORD(wparam) == CBN_SELCHANGE) on_profile_combo_changed(app);
    return 0;
  }
  // A flow that takes the edit ends the command. If it answers false, the change goes on to the
  // router like a click.
  if (HIWORD(wparam) == EN_CHANGE && flow_edit_changed(app, id)) return 0;
  app.router.dispatch(id, {app.state.screen, app.tasks.running()});
  keep_keyboard_focus(app);
  // A close agreed to while this command held the flow state goes on now.
  if (app.close_requested && !app.tasks.running()) PostMessageW(app.window, WM_CLOSE, 0, 0);
  return 0;
}

// The menu bar's items and the profile chooser's.
LRESULT on_measure_item(App& app, MEASUREITEMSTRUCT& item) {
  if (item.CtlType == ODT_COMBOBOX) measure_profile_item(app, item);
  else measure_menu_item(app.window, item);
  return TRUE;
}

LRESULT on_timer(App& app, WPARAM id) {
  if (id == kProgressTimer) on_progress_timer(app);
  if (id == kVaultIdleTimer || id == kClipboardTimer) on_secret_timer(app, id);
  if (id == kUpdateDownloadTimer) on_update_download_timer(app);
  if (id == kInstallerWatchTimer) on_installer_watch_timer(app);
  return 0;
}

LRESULT on_destroy(App& app) {
  // During WM_DESTROY the window handle still exists, so the drop targets are given back here,
  // before the message loop is told to end.
  revoke_drop_targets(app);
  PostQuitMessage(0);
  return 0;
}

LRESULT on_wheel(App& app, WPARAM wparam, LPARAM lparam) {
  const int delta = GET_WHEEL_DELTA_WPARAM(wparam);
  // A shown preview takes the wheel wherever the pointer is; the other screens go through the
  // position test below.
  if (app.state.screen == Screen::PdfPreview && app.state.preview_image_shown) {
    scroll_preview(app, delta);
    return 0;
  }
  POINT pointer{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};  // the wheel reports screen coordinates
  ScreenToClient(app.window, &pointer);
  if (!wheel_scrolls(app.state.screen, app.scroll_track, pointer.x, pointer.y, app.theme.dpi)) return 0;
  // The sign turns because a wheel rolled away from the user reports a positive delta. Multiplying
  // before dividing keeps fine wheels working: with a scaled step of 60, a delta of 120 gives -60
  // and a delta of 40 gives -20, where 40 / 120 first would give 0.
  scroll_content_by(app, -delta * scale(app, 60) / WHEEL_DELTA);
  return 0;
}

LRESULT on_dpi_changed(App& app, LPARAM lparam) {
  const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
  // The system proposes a rectangle for the new DPI. When the size changes, WM_SIZE arrives inside
  // this call, so a layout runs before apply_theme below.
  SetWindowPos(app.window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  apply_theme(app);
  fit_window_to_monitor(app);
  return 0;
}

// The system announces a change of its light or dark app mode under this name.
void follow_system_theme(App& app, LPARAM lparam) {
  const auto* name = reinterpret_cast<const wchar_t*>(lparam);
  // The name can be null for this message, and a string view must not be built from a null
  // pointer. A fixed light or dark choice ignores the system's change.
  if (app.theme_mode != ThemeMode::System || name == nullptr) return;
  if (std::wstring_view(name) == L"ImmersiveColorSet") apply_theme(app);
}

// Four values of at most 16 bits in one answer, the first in the lowest word.
LRESULT four_words(std::int32_t first, std::int32_t second, std::int32_t third, std::int32_t fourth) {
  // Clamping comes before the shift, so a negative value cannot spill ones into the words above
  // it: 300, 20, -5 and 70000 travel as 300, 20, 0 and 65535. The shifts by 32 and 48 need a
  // 64-bit LRESULT.
  const auto word = [](std::int32_t value, int shift) {
    return static_cast<LRESULT>(std::clamp(value, 0, 0xFFFF)) << shift;
  };
  return word(first, 0) | word(second, 16) | word(third, 32) | word(fourth, 48);
}

LRESULT fit_answer(const std::optional<CaptionFit>& fit) {
  // 0 stands for no fit, so the sender cannot tell it from four zero values.
  if (!fit) return 0;
  return four_words(fit->needed_width, fit->given_width, fit->needed_height, fit->given_height);
}

LRESULT scroll_thumb_answer(const App& app) {
  const auto thumb = scroll_thumb_rect(app);
  return thumb ? four_words(thumb->left, thumb->top, thumb->right, thumb->bottom) : 0;
}

LRESULT painted_title_answer(const App& app, WPARAM index) {
  const std::vector<CaptionFit> fits = painted_title_fits(app);
  // The index is unsigned, so one comparison covers the whole range; an index past the end answers
  // 0, which lets a sender count upwards until then.
  return index < fits.size() ? fit_answer(fits[index]) : 0;
}

LRESULT painted_card_answer(const App& app, WPARAM index) {
  const std::vector<Rect> cards = painted_cards(app);
  if (index >= cards.size()) return 0;
  const Rect& card = cards[index];
  return four_words(card.left, card.top, card.right, card.bottom);
}

// The answers travel in the return value, so the sender has to use a sending call and not a posted
// message.
LRESULT automation(App& app, UINT message, WPARAM wparam) {
  if (message == kShowScreenMessage) {
    // The range is checked before the cast, so no value outside the known screens reaches
    // show_screen. 1 means shown, 0 refused.
    if (wparam >= kScreenCount) return 0;
    show_screen(app, static_cast<Screen>(wparam));
    return 1;
  }
  if (message == kScrollStateMessage) {
    // Offset in the low word, maximum in the high one. Unlike four_words, the casts keep the low
    // 16 bits instead of clamping.
    return MAKELRESULT(static_cast<WORD>(app.scroll_offset), static_cast<WORD>(app.scroll_maximum));
  }
  if (message == kViewportMessage) {
    return MAKELRESULT(static_cast<WORD>(app.scroll_track.top), static_cast<WORD>(app.scroll_track.bottom));
  }
  if (message == kScrollThumbMessage) return scroll_thumb_answer(app);
  if (message == kCaptionFitMessage) return fit_answer(caption_fit(app, control_window(app, static_cast<ControlId>(wparam))));
  if (message == kPaintedTitleFitMessage) return painted_title_answer(app, wparam);
  if (message == kPaintedCardMessage) return painted_card_answer(app, wparam);
  if (message == kMenuItemStateMessage) {
    const UINT state = GetMenuState(GetMenu(app.window), static_cast<UINT>(wparam), MF_BYCOMMAND);
    // An unknown item comes back with all bits set and would pass for greyed below, so it is told
    // apart first. The answers are -1 for no such item, 0 for greyed or disabled, 1 for usable.
    if (state == static_cast<UINT>(-1)) return -1;
    return (state & (MF_GRAYED | MF_DISABLED)) != 0 ? 0 : 1;
  }
  if (message == kTaskbarStateMessage) return static_cast<LRESULT>(app.taskbar_state);
  if (message == kCheckedMessage) return is_control_checked(app.state, static_cast<ControlId>(wparam)) ? 1 : 0;
  if (message == kInternalFaultMessage) {
    // Without app.automation the message does nothing and answers 0.
    if (app.automation) raise_internal_fault();
    return 0;
  }
  // The lit link in the low byte; 1 in the next when this thread shows the hand cursor.
  if (message == kLinkHoverMessage) {
    // System cursors are shared, so loading the hand again returns the same handle and comparing
    // handles is enough.
    const bool hand = GetCursor() == LoadCursorW(nullptr, IDC_HAND);
    return static_cast<LRESULT>(app.link_hover) | (hand ? 0x100 : 0);
  }
  if (message == kFixedControlMessage) {
    const auto id = static_cast<ControlId>(wparam);
    return is_action_row_control(app.state.screen, id) || is_footer_control(id) ? 1 : 0;
  }
  // What is left is kLayoutDpiMessage. A message added to the window procedure's list without a
  // branch above would also be answered with the DPI.
  return static_cast<LRESULT>(app.theme.dpi);
}

}  // namespace

// Valid on the window's own thread once WM_NCCREATE has run.
App& current_app() { return *t_app; }

// A case that returns has consumed its message; one that breaks lets DefWindowProcW act as well.
LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    // The handle is stored here because further messages arrive before the creating call returns
    // it. WM_NCCREATE itself then runs on to DefWindowProcW, whose answer lets the creation
    // continue.
    t_app = static_cast<App*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    t_app->window = window;
  }
  // Some messages, such as the first WM_GETMINMAXINFO, come before WM_NCCREATE and find no App
  // yet.
  if (t_app == nullptr || t_app->window != window) return DefWindowProcW(window, message, wparam, lparam);
  App& app = *t_app;
  switch (message) {
    case WM_COMMAND: return on_command(app, wparam);
    case WM_SIZE: layout_main_window(app); InvalidateRect(window, nullptr, FALSE); return 0;
    case WM_PAINT: paint_main_window(app); return 0;
    // Claims the background as erased, which avoids a flash before each paint; the painter
    // therefore has to fill the background itself.
    case WM_ERASEBKGND: return 1;
    case WM_NOTIFY: return on_notify(app, *reinterpret_cast<const NMHDR*>(lparam));
    case WM_HSCROLL: return on_hscroll(app, lparam);
    case WM_MOUSEMOVE:
      // A running thumb drag takes the move first, so links do not light up under it.
      if (drag_scroll_thumb(app, lparam)) return 0;
      return on_mouse_move(app, lparam);
    case WM_MOUSELEAVE: set_link_hover(app, LinkHover::None); return 0;
    case WM_SETCURSOR:
      if (keep_hand_cursor(app, wparam, lparam)) return TRUE;
      break;
    case WM_LBUTTONDOWN:
      if (press_scroll_bar(app, lparam)) return 0;
      if (open_painted_link(app, lparam)) return 0;
      break;
    case WM_LBUTTONUP:
      if (release_scroll_thumb()) return 0;
      break;
    // Capture can be lost without a button release, for instance to another window, and the drag
    // must end then too.
    case WM_CAPTURECHANGED: forget_scroll_thumb(); break;
    case WM_DRAWITEM: draw_item(app, *reinterpret_cast<const DRAWITEMSTRUCT*>(lparam)); return TRUE;
    case WM_MEASUREITEM: return on_measure_item(app, *reinterpret_cast<MEASUREITEMSTRUCT*>(lparam));
    // Disabled and read-only edit fields also send WM_CTLCOLORSTATIC, so they get the colours of
    // labels, not those of the input fields below.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return control_colours(app, reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam), false);
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      return control_colours(app, reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam), true);
    case WM_MOUSEWHEEL: return on_wheel(app, wparam, lparam);
    case WM_GETMINMAXINFO: minimum_size(app, *reinterpret_cast<MINMAXINFO*>(lparam)); return 0;
    case WM_DPICHANGED: return on_dpi_changed(app, lparam);
    case WM_SYSCOLORCHANGE: apply_theme(app); return 0;
    case WM_SETTINGCHANGE: follow_system_theme(app, lparam); break;
    case WM_MENUCHAR: return on_menu_char(window, wparam, lparam);
    case WM_NCPAINT:
    case WM_NCACTIVATE:
    case WM_SETTEXT: return paint_frame_with_menu_line(app, message, wparam, lparam);
    // The default handling would destroy the window at once; returning 0 leaves that decision to
    // on_close_request.
    case WM_CLOSE: on_close_request(app); return 0;
    case WM_DESTROY: return on_destroy(app);
    case WM_TIMER: return on_timer(app, wparam);
    case kTaskFinishedMessage: on_task_finished(app); return 0;
    case kSizesCountedMessage: refresh_send_list(app); return 0;
    case kUpdateEventMessage: on_update_message(app); return 0;
    case WM_DROPFILES: on_drop_files(app, reinterpret_cast<HDROP>(wparam)); return 0;
    case kQueuedDropMessage: on_queued_drop(app); return 0;
    case kOpenSecurityWindowMessage: run_security_window(app); return 0;
    // The structure and its data are valid only while this message is being handled.
    case WM_COPYDATA: return start_task_from_automation(app, *reinterpret_cast<const COPYDATASTRUCT*>(lparam));
    case kShowScreenMessage:
    case kScrollStateMessage:
    case kLayoutDpiMessage:
    case kCaptionFitMessage:
    case kPaintedTitleFitMessage:
    case kPaintedCardMessage:
    case kViewportMessage:
    case kScrollThumbMessage:
    case kMenuItemStateMessage:
    case kTaskbarStateMessage:
    case kCheckedMessage:
    case kInternalFaultMessage:
    case kLinkHoverMessage:
    case kFixedControlMessage: return automation(app, message, wparam);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace kovra::gui
