// Scrolling by keyboard and mouse (scrolling_windows.cpp): the message loop's own keys and the
// window procedure's presses on the scroll bar.
#pragma once

#include "gui/shell/app_windows.hpp"

namespace kovra::gui {

// Automation: the scroll bar's thumb as drawn: left, top, right and bottom in the four 16-bit
// words from the lowest up; 0 when nothing scrolls.
inline constexpr UINT kScrollThumbMessage = WM_APP + 0x5C;

void ensure_control_visible(App& app, ControlId id);
// The focus to `focus` (0 leaves it) with `shown` scrolled whole into view: a message line under
// the field to mend stays in view, where following the focus alone would scroll it away again.
void focus_showing(App& app, ControlId focus, ControlId shown);
// The message loop's own keys, before the dialog navigation: the focus kept in view, PageUp and
// PageDown paging the screen, Delete in the file lists. True when the key was used up.
bool take_window_key(App& app, const MSG& message);
// WM_LBUTTONDOWN, WM_MOUSEMOVE and WM_LBUTTONUP on the scroll bar; true when handled.
bool press_scroll_bar(App& app, LPARAM point);
bool drag_scroll_thumb(App& app, LPARAM point);
bool release_scroll_thumb();
// WM_CAPTURECHANGED: a drag the system ended (another window took the mouse) ends here too.
void forget_scroll_thumb();
std::optional<Rect> scroll_thumb_rect(const App& app);

}  // namespace kovra::gui
