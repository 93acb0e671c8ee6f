// The scrolled screens under the keyboard and the mouse: the focus kept in view, PageUp and
// PageDown, presses on the scroll track and the dragged thumb; and Delete in the two file lists.
#include "gui/shell/scrolling_windows.hpp"
#include <windowsx.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "gui/base/control_ids.hpp"
#include "gui/shell/scrolling.hpp"

namespace kovra::gui {

namespace {

// The thumb while the mouse drags it: where it was grabbed and the offset then.
struct ThumbGrab {
  std::int32_t y = 0;
  std::int32_t offset = 0;
};
thread_local std::optional<ThumbGrab> t_thumb_grab;
// The focus the message loop saw last, to scroll a newly focused control into view.
thread_local HWND t_last_focus = nullptr;

bool can_scroll(const App& app) { return app.scroll_maximum > 0; }

void scroll_content_to(App& app, std::int32_t offset) { scroll_content_by(app, offset - app.scroll_offset); }

std::optional<ScrollBarShapes> scroll_bar(const App& app) {
  return scroll_bar_shapes(app.scroll_track, app.scroll_offset, app.scroll_maximum, app.theme.dpi);
}

// The focus moved (Tab, a mnemonic, a flow's SetFocus) or a key is typed into the focused
// control: a control of the main window that the viewport cuts is scrolled into view.
void follow_focus(App& app, const MSG& message) {
  HWND focus = GetFocus();
  const bool moved = focus != t_last_focus;
  t_last_focus = focus;
  // The paging keys move the view away from the focus: they must not pull it back first.
  const bool paging = message.message == WM_KEYDOWN && (message.wParam == VK_PRIOR || message.wParam == VK_NEXT);
  const bool typed = (message.message == WM_KEYDOWN || message.message == WM_CHAR) && message.hwnd == focus && !paging;
  if ((!moved && !typed) || focus == nullptr || !can_scroll(app) || GetParent(focus) != app.window) return;
  ensure_control_visible(app, static_cast<ControlId>(GetDlgCtrlID(focus)));
}

// Delete in the home list and the send list removes the chosen rows, as their buttons do.
bool delete_rows(App& app, const MSG& message) {
  ControlId button = 0;
  if (message.hwnd == control_window(app, ctl::home::files)) button = ctl::home::remove_from_list;
  if (message.hwnd == control_window(app, ctl::send::files)) button = ctl::send::remove;
  if (button == 0) return false;
  SendMessageW(app.window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
  return true;
}

std::string class_name_of(HWND window) {
  char name[33] = {};
  GetClassNameA(window, name, static_cast<int>(std::size(name)));
  return name;
}

bool page_screen(App& app, const MSG& message) {
  if (!can_scroll(app)) return false;
  if (message.hwnd != app.window && !IsChild(app.window, message.hwnd)) return false;
  const bool multiline = (GetWindowLongPtrW(message.hwnd, GWL_STYLE) & ES_MULTILINE) != 0;
  if (message.hwnd != app.window && keeps_paging_keys(class_name_of(message.hwnd), multiline)) return false;
  scroll_content_page(app, message.wParam == VK_NEXT);
  return true;
}

}  // namespace

void ensure_control_visible(App& app, ControlId id) {
  const auto position = std::ranges::find(app.positions, id, &ContentPosition::id);
  if (!can_scroll(app) || position == app.positions.end()) return;
  const ScrollView view{app.scroll_offset, app.scroll_maximum, app.scroll_track.top, app.scroll_track.bottom};
  scroll_content_to(app, offset_showing(view, position->top, position->height));
}

void focus_showing(App& app, ControlId focus, ControlId shown) {
  if (focus != 0) {
    SetFocus(control_window(app, focus));
    ensure_control_visible(app, focus);
    t_last_focus = GetFocus();  // followed here: the message loop must not scroll back to it
  }
  ensure_control_visible(app, shown);
}

bool take_window_key(App& app, const MSG& message) {
  follow_focus(app, message);
  if (message.message != WM_KEYDOWN) return false;
  if (message.wParam == VK_DELETE) return delete_rows(app, message);
  if (message.wParam == VK_PRIOR || message.wParam == VK_NEXT) return page_screen(app, message);
  return false;
}

bool press_scroll_bar(App& app, LPARAM point) {
  const auto bar = scroll_bar(app);
  if (!can_scroll(app) || !bar) return false;
  const std::int32_t y = GET_Y_LPARAM(point);
  switch (track_hit(*bar, GET_X_LPARAM(point), y, app.theme.dpi)) {
    case TrackHit::Outside: return false;
    case TrackHit::PageUp: scroll_content_page(app, false); return true;
    case TrackHit::PageDown: scroll_content_page(app, true); return true;
    case TrackHit::Thumb:
      t_thumb_grab = ThumbGrab{y, app.scroll_offset};
      SetCapture(app.window);
      return true;
  }
  return false;
}

bool drag_scroll_thumb(App& app, LPARAM point) {
  const auto bar = scroll_bar(app);
  if (!t_thumb_grab || !bar) return false;
  const std::int32_t moved = GET_Y_LPARAM(point) - t_thumb_grab->y;
  scroll_content_to(app, offset_for_thumb(*bar, t_thumb_grab->offset, moved, app.scroll_maximum));
  return true;
}

bool release_scroll_thumb() {
  if (!t_thumb_grab) return false;
  t_thumb_grab.reset();
  ReleaseCapture();
  return true;
}

void forget_scroll_thumb() { t_thumb_grab.reset(); }

std::optional<Rect> scroll_thumb_rect(const App& app) {
  const auto bar = scroll_bar(app);
  if (!bar) return std::nullopt;
  return bar->thumb;
}

}  // namespace kovra::gui
