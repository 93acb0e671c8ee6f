// A small driver for our windows under Wine: finds a top-level window by class, sends it
// commands and prints what the tests compare. Each argument group is one step; every step that
// reads prints one line. A failed step prints "error: ..." and ends the program with code 1.
//
//   window_driver wait KovraMainWindow 20000 screen 4 title visible rect pack.back command 1733 close
//
// Arguments are read as the system's wide command line, so paths and typed texts may hold any
// letters ("Łódź"). Wherever a step takes an ID, a control's name from gui/base/control_ids.hpp
// ("pack.change_place") does as well as its number.
//
// Steps:
//   desktop NAME       works on that desktop (created when missing); give it first. Under Wine a
//                      named desktop is its own virtual screen, sized by the registry key
//                      HKCU\Software\Wine\Explorer\Desktops\NAME ("2560x1600")
//   start EXE          starts the program on the driver's desktop and does not wait for it
//   run EXE N ARG...   the same with N arguments; the driver remembers the process for `ended`
//   ended N MS         waits up to MS milliseconds until N of the processes `run` started have
//                      ended; prints how many ended with code 0 and how many still run
//   collector VERB MS  waits up to MS milliseconds until the collector of VERB has its window
//   keepalive VERB PATH
//                      from now until the driver ends, hands PATH over to the collector of VERB
//                      every 50 ms (with its token), so that the collection stays open however
//                      slowly the processes start
//   wait CLASS MS      find the window (polls until MS milliseconds have passed)
//   toplevels          one line per visible top-level window: its class, a tab and its title
//   command ID         WM_COMMAND with the id, as a menu choice sends it
//   click ID           a mouse click on the child (BM_CLICK), which must be visible and enabled;
//                      waits until the window has handled it
//   clickpost ID       the same without waiting: for a click that opens a dialog or a question
//   type ID TEXT       types the text at the end of an edit, one character message at a time,
//                      as the keyboard does (the edit tells the window about each change)
//   pickfile PATH      waits for a file dialog of the window's process, types PATH into its
//                      name field and presses its OK button
//   pickfiles FOLDER NAMES
//                      the same for several files: types FOLDER and presses OK (the dialog
//                      opens it), then types NAMES ("a.zip" "b.zip", as a person types them)
//                      and presses OK
//   pickselected FOLDER CAPTION
//                      in a file dialog of the window's process: opens FOLDER, selects all it
//                      lists and presses the dialog's own button CAPTION
//   shortcut LNK TARGET
//                      makes the shortcut file LNK pointing at TARGET
//   rows ID            the rows of a list view, one line each, cells joined by " | "
//   waittext ID PREFIX MS
//                      waits up to MS milliseconds until the child's text starts with PREFIX;
//                      prints the text
//   waitshown ID MS    waits up to MS milliseconds until the child shows: a hidden control
//                      keeps the text an earlier screen gave it, so a text alone does not tell
//                      that its screen has come
//   post ID            the same, posted: for commands that open a message box
//   settext ID TEXT    sets a child control's text (an edit field filled in)
//   waitfiles PATTERN COUNT MS
//                      waits up to MS milliseconds until COUNT files match PATTERN (a path
//                      with wildcards in its last part); prints how many match. Steps after it
//                      follow at once: a command meant for the middle of a fast task lands there
//   dialog             waits up to 3 minutes for a message box of the window's process (or,
//                      before any window, of the program `start` started), prints its text and
//                      closes it
//   answer yes|no|cancel
//                      the same for a Yes/No (or Yes/No/Cancel) box, pressing that button
//   press ID           the same for a dialog with buttons of its own (a task dialog), pressing
//                      the button with that id
//   link TARGET        waits for a dialog of the window's process whose text holds a link to
//                      TARGET (a task dialog's <a href="TARGET">) and clicks it with the mouse;
//                      the dialog stays open
//   cancelbox          waits for a dialog of the window's process (a file dialog), prints its
//                      title and cancels it
//   task KIND PATH...  asks the window (started with KOVRA_WINDOW_AUTOMATION=1) to start a
//                      background task; prints 1 when it started, 0 when it was refused
//   message N W        send message N (decimal) with wParam W; prints the answer
//   screen N           the program's automation message that shows screen N
//   title              the window text
//   text ID            a child control's text
//   visible            the ids of the visible children, in z-order
//   tabs               the ids of the visible children with WS_TABSTOP, in z-order (Tab order)
//   rect ID            the child's rectangle in client coordinates: left top right bottom
//   shown              one line per visible child, in z-order: its id and the part of it that
//                      shows (its rectangle cut by its window region), left top right bottom;
//                      a child whose region is empty is left out
//   captions           one line per visible child shown whole whose caption does not fit the
//                      room its drawing gives it, as the window measures it with the control's
//                      own font and format (word-wrapped labels by height, one-line captions and
//                      check boxes by width): "ID needs WxH, has WxH: TEXT"; then one line per
//                      title the window paints itself on the screen (cards', panels', drop
//                      zones' and the title line) that its box cuts: "title K needs WxH, has
//                      WxH", K counting the screen's painted titles from 0; nothing when all fit
//   cards              one line per bordered card the window paints on the present screen (the
//                      part of it that shows): "card left top right bottom" in client pixels
//   untranslated CODE  one line per visible child whose text is a Polish text with a translation
//                      into the language of that code: "ID: TEXT"; nothing when none shows
//   client             the client size: width height
//   origin             the client area's top-left corner on the screen (the desktop's
//                      coordinates, which a screenshot of the X root shares): x y
//   placement          the window's outer rectangle on the screen, then the work area of its
//                      monitor: left top right bottom, twice, on one line
//   resize W H         sets the client size to W x H, below the window's minimum size as well
//                      (the layout of a small window is tested on a large screen)
//   drag W H           sets the outer size to W x H as dragging the frame does: the window's
//                      minimum size holds
//   outer              the window's outer size: width height
//   wheel DELTA        a mouse-wheel message with the pointer at the screen's corner (0, 0)
//   wheelover ID DELTA a mouse-wheel message with the pointer over the middle of the child
//   enabled ID         1 when the child is enabled, else 0
//   menuitem ID        the menu bar's item with that command id: 1 when it can be chosen, 0 when
//                      it is greyed
//   style ID           the child's window style as read back, 8 hexadecimal digits
//   mask ID            the character an edit shows for each character of a password, as
//                      U+XXXX, or "none" when it shows the text
//   monospace ID       1 when the characters of an edit's first line (its first 40) all stand
//                      the same distance apart, as in a fixed-pitch font; 0 otherwise
//   handle ID          the child's window handle: it changes when the controls are made again
//   sleep MS           waits
//   gone MS            waits until the window has gone away (fails after MS milliseconds)
//   hidden MS          waits until the window is no longer shown, or gone (fails after MS ms)
//   ending MS          waits up to MS milliseconds for the window to go away by itself; a
//                      message box it shows on the way is printed and closed with OK
//   close              WM_CLOSE, answers Yes to the closing question (and No to a Yes/No/Cancel
//                      question such as saving a report first), then waits up to 10 s for the
//                      window to go away
//   closeexit MS       the same close, then waits up to MS milliseconds for the window's program
//                      to end; prints "ended" or "running"
//   paste ID N PATH... puts the N paths on the clipboard as a file list (as Explorer's Copy does),
//                      clicks into the child with the mouse and presses Ctrl+V on the keyboard
//   copyfiles N PATH...
//                      puts the N paths on the clipboard as a file list, nothing else
//   mouseclick ID      a left click with the mouse in the middle of the child, as a person
//                      clicks: the child gets the keyboard focus
//   ctrlkey LETTER     presses Ctrl+LETTER on the keyboard with the window in front, to whatever
//                      has the focus, and answers the clipboard's questions for a second
//   focus              where the keyboard focus is: "ID shown", "ID hidden", "window" (the main
//                      window itself) or "none"
//   drop N PATH...     drags the N paths as a file list from the driver onto the middle of the
//                      window with the mouse and lets go; prints "dropped" or what the drag
//                      ended with
//   key ID VK          a key press (decimal virtual-key code) sent to the child, as the keyboard
//                      gives it when the child has the focus: moves a list's selection or a slider
//   mousemove X Y      a mouse movement over the window's client at (X, Y)
//   front PATH         puts a small window of the driver's own (class KovraDriverFront) in front
//                      at the screen's bottom-right corner, as another program's window stands
//                      in front, and keeps it there until the file PATH exists (at most 2 min)
//   pointat X Y        moves the real mouse pointer to (X, Y) of the window's client
//   clickat X Y        the same, then a left click there with the mouse
//   doubleclick ID ROW a double click with the mouse on row ROW (0 first) of a list view
//   clipboard          the clipboard's text, or "(empty)"
//   setclipboard TEXT  puts the text on the clipboard as another program would
//   altkey LETTER      presses Alt+LETTER on the keyboard with the window in front and waits
//                      until a menu opens; prints "menu"
//   keys K,K,...       presses the keys (up, down, enter, escape) one after another, as a person
//                      moves through an open menu and picks an item
//   keyboard K,K,...   brings the window to the front and presses the keys one after another
//                      on the keyboard, to whatever has the focus: up, down, enter, escape, tab,
//                      backtab (Shift+Tab), pageup, pagedown, delete, home
//   mouseat X Y        a left click with the mouse at (X, Y) of the window's client, the window
//                      in front (on the scroll bar, on a painted link)
//   mousedrag X1 Y1 X2 Y2
//                      presses the left button at (X1, Y1) of the client, moves the mouse in
//                      small steps to (X2, Y2) and lets go there (a thumb dragged)
//   typekeys TEXT      brings the window to the front and types the text on the keyboard, one
//                      character after another, into whatever has the focus (the caret and
//                      selection stay where the control put them, unlike `type`)
//   settingchange NAME the system's WM_SETTINGCHANGE announcing the named setting (as Windows
//                      sends "ImmersiveColorSet" when the light or dark app mode changes)
//   handover VERB TAG TOKEN PATH
//                      waits up to 5 s for the collector of the verb and sends it PATH with the
//                      tag (decimal) as another instance would; TOKEN 1 puts the collector's
//                      token first, 0 leaves it out; prints the collector's answer
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include "core/base/i18n.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/base/menu_bar.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

HWND g_window = nullptr;
std::wstring g_desktop;
HDESK g_desktop_handle = nullptr;  // for the driver's other threads
DWORD g_started = 0;                // the process `start` made
std::vector<HANDLE> g_run;          // the processes `run` made, until the driver ends

[[noreturn]] void fail(const std::string& what) {
  std::printf("error: %s\n", what.c_str());
  std::fflush(stdout);
  std::exit(1);
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
  return out;
}

std::wstring widen(const std::string& text) {
  const int size = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), units);
  return out;
}

std::wstring window_text(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// The text of a control of another process: GetWindowText reads only captions across processes,
// so an edit field is asked for its text.
std::wstring control_text(HWND control) {
  std::wstring text(32768, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_NORMAL, 15000,
                           &copied)) {
    return window_text(control);
  }
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

HWND need_window() {
  if (g_window == nullptr || !IsWindow(g_window)) fail("no window");
  return g_window;
}

HWND child(int id) {
  HWND control = GetDlgItem(need_window(), id);
  if (control == nullptr) fail("no control " + std::to_string(id));
  return control;
}

LRESULT send(UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(need_window(), message, wparam, lparam, SMTO_NORMAL, 60000, &answer)) {
    fail("window does not answer message " + std::to_string(message));
  }
  return static_cast<LRESULT>(answer);
}

void wait_for(const std::string& window_class, int milliseconds) {
  const std::wstring name = widen(window_class);
  for (int waited = 0; waited <= milliseconds; waited += 50) {
    g_window = FindWindowW(name.c_str(), nullptr);
    if (g_window != nullptr && IsWindowVisible(g_window)) return;
    Sleep(50);
  }
  fail("window " + window_class + " not found");
}

void print_top_levels() {
  EnumWindows(
      [](HWND window, LPARAM) -> BOOL {
        if (!IsWindowVisible(window)) return TRUE;
        wchar_t name[256] = {};
        GetClassNameW(window, name, 256);
        std::printf("%s\t%s\n", utf8(name).c_str(), utf8(window_text(window)).c_str());
        return TRUE;
      },
      0);
}

std::vector<HWND> children_in_z_order() {
  std::vector<HWND> children;
  for (HWND c = GetWindow(need_window(), GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    children.push_back(c);
  }
  return children;
}

void print_children(bool tab_stops_only) {
  std::string line;
  for (HWND c : children_in_z_order()) {
    if (!IsWindowVisible(c)) continue;
    if (tab_stops_only && (GetWindowLongPtrW(c, GWL_STYLE) & WS_TABSTOP) == 0) continue;
    if (!line.empty()) line.push_back(' ');
    line.append(std::to_string(GetDlgCtrlID(c)));
  }
  std::printf("%s\n", line.c_str());
}

void print_rect(int id) {
  RECT rect{};
  GetWindowRect(child(id), &rect);
  MapWindowPoints(HWND_DESKTOP, need_window(), reinterpret_cast<POINT*>(&rect), 2);
  std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
}

// The window answers for its own menu: Wine gives no process another one's menu.
constexpr UINT kMenuItemStateMessage = WM_APP + 0x57;
void print_menu_item(int id) {
  const LRESULT state = SendMessageW(need_window(), kMenuItemStateMessage, static_cast<WPARAM>(id), 0);
  if (state < 0) fail("no menu item " + std::to_string(id));
  std::printf("%d\n", static_cast<int>(state));
}

void print_mask(HWND edit) {
  const auto mask = static_cast<unsigned>(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0));
  if (mask == 0) {
    std::printf("none\n");
  } else {
    std::printf("U+%04X\n", mask);
  }
}

// The edit's own positions of its characters, read across processes: no font handle needed.
void print_monospace(HWND edit) {
  const auto line_length = static_cast<int>(SendMessageW(edit, EM_LINELENGTH, 0, 0));
  if (line_length < 3) fail("too short a first line to tell its font");
  std::vector<int> steps;
  int previous = static_cast<short>(LOWORD(SendMessageW(edit, EM_POSFROMCHAR, 0, 0)));
  for (int k = 1; k < std::min(line_length, 40); ++k) {
    const int x = static_cast<short>(LOWORD(SendMessageW(edit, EM_POSFROMCHAR, static_cast<WPARAM>(k), 0)));
    steps.push_back(x - previous);
    previous = x;
  }
  const bool even = std::ranges::all_of(steps, [&](int step) { return step == steps.front(); });
  std::printf("%d\n", even ? 1 : 0);
}

// The part of a child that shows: a window region, when the program set one, cuts its rectangle.
std::optional<RECT> shown_part(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(HWND_DESKTOP, need_window(), reinterpret_cast<POINT*>(&rect), 2);
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  const int kind = GetWindowRgn(control, region);
  RECT box{};
  if (kind != ERROR) GetRgnBox(region, &box);
  DeleteObject(region);
  if (kind == ERROR) return rect;
  if (kind == NULLREGION) return std::nullopt;
  RECT part{rect.left + box.left, rect.top + box.top, rect.left + box.right, rect.top + box.bottom};
  IntersectRect(&part, &part, &rect);
  if (IsRectEmpty(&part)) return std::nullopt;
  return part;
}

void print_shown() {
  for (HWND c : children_in_z_order()) {
    if (!IsWindowVisible(c)) continue;
    const auto part = shown_part(c);
    if (!part) continue;
    std::printf("%d %ld %ld %ld %ld\n", GetDlgCtrlID(c), part->left, part->top, part->right, part->bottom);
  }
}

// The window's automation message that answers a child's caption room: needed width, given
// width, needed height and given height in 16-bit words from the lowest; 0 for no caption.
constexpr UINT kCaptionFitMessage = WM_APP + 0x56;
constexpr UINT kPaintedTitleFitMessage = WM_APP + 0x5A;
constexpr UINT kPaintedCardMessage = WM_APP + 0x58;

bool shown_whole(HWND control) {
  const auto part = shown_part(control);
  if (!part) return false;
  RECT rect{};
  GetWindowRect(control, &rect);
  return part->right - part->left == rect.right - rect.left && part->bottom - part->top == rect.bottom - rect.top;
}

void print_clipped_captions() {
  for (HWND c : children_in_z_order()) {
    if (!IsWindowVisible(c) || !shown_whole(c)) continue;
    const int id = GetDlgCtrlID(c);
    const auto fit = static_cast<unsigned long long>(send(kCaptionFitMessage, static_cast<WPARAM>(id), 0));
    const auto word = [fit](int index) { return static_cast<unsigned>((fit >> (16 * index)) & 0xFFFF); };
    if (word(0) <= word(1) && word(2) <= word(3)) continue;
    std::printf("%d needs %ux%u, has %ux%u: %s\n", id, word(0), word(2), word(1), word(3),
                utf8(control_text(c)).c_str());
  }
  for (WPARAM k = 0;; ++k) {
    const auto fit = static_cast<unsigned long long>(send(kPaintedTitleFitMessage, k, 0));
    if (fit == 0) return;
    const auto word = [fit](int index) { return static_cast<unsigned>((fit >> (16 * index)) & 0xFFFF); };
    if (word(0) <= word(1) && word(2) <= word(3)) continue;
    std::printf("title %llu needs %ux%u, has %ux%u\n", static_cast<unsigned long long>(k), word(0), word(2), word(1),
                word(3));
  }
}

void print_cards() {
  for (WPARAM k = 0;; ++k) {
    const auto card = static_cast<unsigned long long>(send(kPaintedCardMessage, k, 0));
    if (card == 0) return;
    const auto word = [card](int index) { return static_cast<unsigned>((card >> (16 * index)) & 0xFFFF); };
    std::printf("card %u %u %u %u\n", word(0), word(1), word(2), word(3));
  }
}

void print_placement() {
  RECT outer{};
  GetWindowRect(need_window(), &outer);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (!GetMonitorInfoW(MonitorFromWindow(need_window(), MONITOR_DEFAULTTONEAREST), &monitor)) {
    fail("no monitor information");
  }
  const RECT& work = monitor.rcWork;
  std::printf("%ld %ld %ld %ld %ld %ld %ld %ld\n", outer.left, outer.top, outer.right, outer.bottom, work.left,
              work.top, work.right, work.bottom);
}

void print_untranslated(const std::string& code) {
  kovra::set_language(kovra::language_from_code(code));
  for (HWND c : children_in_z_order()) {
    if (!IsWindowVisible(c)) continue;
    const std::string text = utf8(control_text(c));
    if (kovra::tr(text) != text) std::printf("%d: %s\n", GetDlgCtrlID(c), text.c_str());
  }
}

void resize_client(int width, int height) {
  HWND window = need_window();
  RECT rect{0, 0, width, height};
  AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), GetMenu(window) != nullptr,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  // Without WM_WINDOWPOSCHANGING the window's minimum tracking size is not applied.
  constexpr UINT kFlags = SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOSENDCHANGING;
  SetWindowPos(window, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top, kFlags);
  // A menu bar that wraps changes the client height: correct once more.
  RECT client{};
  GetClientRect(window, &client);
  RECT outer{};
  GetWindowRect(window, &outer);
  SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + width - client.right,
               outer.bottom - outer.top + height - client.bottom, kFlags);
}

BOOL CALLBACK find_static(HWND control, LPARAM found) {
  wchar_t name[32] = {};
  GetClassNameW(control, name, 31);
  if (std::wstring(name) == L"Static" && !window_text(control).empty()) {
    *reinterpret_cast<std::wstring*>(found) = window_text(control);
    return FALSE;
  }
  return TRUE;
}

HWND find_box(DWORD process) {
  HWND dialog = nullptr;
  while ((dialog = FindWindowExW(nullptr, dialog, L"#32770", nullptr)) != nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(dialog, &owner);
    if (owner == process) return dialog;
  }
  return nullptr;
}

// A box's button that is there to be pressed (a message box hides or drops the others).
bool has_button(HWND box, int id) {
  HWND button = GetDlgItem(box, id);
  return button != nullptr && (GetWindowLongW(button, GWL_STYLE) & WS_VISIBLE) != 0;
}

// Prints the box's text and presses the button; false while the text is not set yet.
bool answer_box(HWND box, WPARAM button) {
  std::wstring text;
  EnumChildWindows(box, find_static, reinterpret_cast<LPARAM>(&text));
  if (text.empty()) return false;
  std::printf("%s\n", utf8(text).c_str());
  PostMessageW(box, WM_COMMAND, button, 0);
  // Gone before the next step looks for a box.
  for (int gone = 0; gone < 10000 && IsWindow(box); gone += 20) Sleep(20);
  return true;
}

void answer_dialog(WPARAM button = IDOK) {
  DWORD process = g_started;
  if (g_window != nullptr || process == 0) GetWindowThreadProcessId(need_window(), &process);
  for (int waited = 0; waited < 180000; waited += 50) {
    HWND dialog = nullptr;
    while ((dialog = FindWindowExW(nullptr, dialog, L"#32770", nullptr)) != nullptr) {
      DWORD owner = 0;
      GetWindowThreadProcessId(dialog, &owner);
      if (owner != process) continue;
      if (answer_box(dialog, button)) return;
      break;  // the box exists but its text is not set yet
    }
    Sleep(50);
  }
  fail("no message box");
}

BOOL CALLBACK find_link_control(HWND control, LPARAM found) {
  wchar_t name[32] = {};
  GetClassNameW(control, name, 31);
  if (std::wstring(name) != WC_LINK) return TRUE;
  *reinterpret_cast<HWND*>(found) = control;
  return FALSE;
}

// Where in the link control a click lands on the link to the target: the control lives in the
// window's process, so its hit test is asked through memory there, point by point.
std::optional<POINT> link_point(HWND link, const std::wstring& target) {
  DWORD process = 0;
  GetWindowThreadProcessId(link, &process);
  HANDLE owner = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
  if (owner == nullptr) fail("cannot open the window's process");
  void* remote = VirtualAllocEx(owner, nullptr, sizeof(LHITTESTINFO), MEM_COMMIT, PAGE_READWRITE);
  if (remote == nullptr) fail("no memory in the window's process");
  RECT area{};
  GetClientRect(link, &area);
  std::optional<POINT> found;
  for (LONG y = 1; y < area.bottom && !found; y += 3) {
    for (LONG x = 1; x < area.right && !found; x += 3) {
      LHITTESTINFO probe{};
      probe.pt = {x, y};
      WriteProcessMemory(owner, remote, &probe, sizeof(probe), nullptr);
      if (!SendMessageW(link, LM_HITTEST, 0, reinterpret_cast<LPARAM>(remote))) continue;
      ReadProcessMemory(owner, remote, &probe, sizeof(probe), nullptr);
      if (target == probe.item.szUrl) found = probe.pt;
    }
  }
  VirtualFreeEx(owner, remote, 0, MEM_RELEASE);
  CloseHandle(owner);
  return found;
}

void click_dialog_link(const std::string& target) {
  DWORD process = 0;
  GetWindowThreadProcessId(need_window(), &process);
  for (int waited = 0; waited < 60000; waited += 100) {
    HWND link = nullptr;
    if (HWND dialog = find_box(process)) EnumChildWindows(dialog, find_link_control, reinterpret_cast<LPARAM>(&link));
    if (link != nullptr && IsWindowVisible(link)) {
      const auto point = link_point(link, widen(target));
      if (!point) fail("no link to " + target);
      const LPARAM at = MAKELPARAM(point->x, point->y);
      PostMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, at);
      PostMessageW(link, WM_LBUTTONUP, 0, at);
      return;
    }
    Sleep(100);
  }
  fail("no dialog with a link");
}

HWND visible_child(int id) {
  HWND control = child(id);
  if (!IsWindowVisible(control)) fail("control " + std::to_string(id) + " is hidden");
  if (!IsWindowEnabled(control)) fail("control " + std::to_string(id) + " is disabled");
  return control;
}

void click(int id, bool wait) {
  HWND control = visible_child(id);
  if (!wait) {
    PostMessageW(control, BM_CLICK, 0, 0);
    return;
  }
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(control, BM_CLICK, 0, 0, SMTO_NORMAL, 120000, &answer)) fail("click not handled");
}

void type_text(int id, const std::string& text) {
  HWND control = visible_child(id);
  const LRESULT end = SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
  SendMessageW(control, EM_SETSEL, static_cast<WPARAM>(end), end);
  for (wchar_t unit : widen(text)) SendMessageW(control, WM_CHAR, unit, 0);
}

BOOL CALLBACK find_name_field(HWND control, LPARAM found) {
  wchar_t name[32] = {};
  GetClassNameW(control, name, 31);
  if (std::wstring(name) != L"Edit" || !IsWindowVisible(control)) return TRUE;
  *reinterpret_cast<HWND*>(found) = control;
  return FALSE;
}

// Waits for a file dialog of the window's process, types the text into its name field and
// presses its OK button; gives the dialog.
HWND type_into_file_dialog(const std::string& text) {
  DWORD process = 0;
  GetWindowThreadProcessId(need_window(), &process);
  for (int waited = 0; waited < 60000; waited += 50) {
    HWND dialog = find_box(process);
    HWND field = nullptr;
    if (dialog != nullptr && IsWindowVisible(dialog)) EnumChildWindows(dialog, find_name_field, reinterpret_cast<LPARAM>(&field));
    if (field != nullptr) {
      const std::wstring wide_text = widen(text);
      SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide_text.c_str()));
      PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
      return dialog;
    }
    Sleep(50);
  }
  fail("no file dialog");
}

void wait_dialog_gone(HWND dialog) {
  for (int gone = 0; gone < 10000 && IsWindow(dialog); gone += 20) Sleep(20);
}

void pick_file(const std::string& path) { wait_dialog_gone(type_into_file_dialog(path)); }

// A folder typed and confirmed opens it in the dialog; the names then typed, each in double
// quotes, choose several of its files at once.
void pick_files(const std::string& folder, const std::string& names) {
  HWND dialog = type_into_file_dialog(folder);
  Sleep(1500);
  if (!IsWindow(dialog)) fail("the file dialog closed on the folder");
  wait_dialog_gone(type_into_file_dialog(names));
}

BOOL CALLBACK find_view_list(HWND control, LPARAM found) {
  wchar_t name[32] = {};
  GetClassNameW(control, name, 31);
  if (std::wstring(name) != WC_LISTVIEWW || !IsWindowVisible(control)) return TRUE;
  *reinterpret_cast<HWND*>(found) = control;
  return FALSE;
}

struct ButtonSearch {
  std::wstring caption;
  HWND found = nullptr;
};

BOOL CALLBACK find_button_by_caption(HWND control, LPARAM search_address) {
  auto& search = *reinterpret_cast<ButtonSearch*>(search_address);
  wchar_t text[256] = {};
  GetWindowTextW(control, text, 255);
  if (search.caption != text || !IsWindowVisible(control)) return TRUE;
  search.found = control;
  return FALSE;
}

// Selects every row of a list view of another process (the state record lives there).
void select_all_rows(HWND list) {
  DWORD process = 0;
  GetWindowThreadProcessId(list, &process);
  HANDLE target = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, process);
  if (target == nullptr) fail("cannot open the dialog's process");
  void* remote = VirtualAllocEx(target, nullptr, sizeof(LVITEMW), MEM_COMMIT, PAGE_READWRITE);
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED;
  item.state = LVIS_SELECTED;
  WriteProcessMemory(target, remote, &item, sizeof(item), nullptr);
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(remote));
  VirtualFreeEx(target, remote, 0, MEM_RELEASE);
  CloseHandle(target);
}

// Opens the folder in the add dialog, selects everything its view lists (folders and files
// together) and presses the dialog's own button with that caption.
void pick_selected(const std::string& folder, const std::string& caption) {
  HWND dialog = type_into_file_dialog(folder);
  Sleep(1500);
  if (!IsWindow(dialog)) fail("the file dialog closed on the folder");
  HWND list = nullptr;
  EnumChildWindows(dialog, find_view_list, reinterpret_cast<LPARAM>(&list));
  if (list == nullptr) fail("the file dialog shows no list");
  select_all_rows(list);
  ButtonSearch search{widen(caption)};
  EnumChildWindows(dialog, find_button_by_caption, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) fail("the file dialog has no button " + caption);
  PostMessageW(search.found, BM_CLICK, 0, 0);
  wait_dialog_gone(dialog);
  if (IsWindow(dialog)) fail("the file dialog stayed open");
}

// A shortcut file as Explorer makes one, pointing at the target.
void make_shortcut(const std::string& shortcut, const std::string& target) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // a second start is harmless
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link)))) fail("no shell link");
  link->SetPath(widen(target).c_str());
  IPersistFile* file = nullptr;
  const bool saved = SUCCEEDED(link->QueryInterface(IID_PPV_ARGS(&file))) && SUCCEEDED(file->Save(widen(shortcut).c_str(), TRUE));
  if (file != nullptr) file->Release();
  link->Release();
  if (!saved) fail("cannot save the shortcut " + shortcut);
}

// The list lives in the window's process: its item texts are read through memory there.
void print_rows(int id) {
  constexpr int kChars = 1024;
  HWND list = child(id);
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  const int columns = header == nullptr ? 1 : static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  DWORD process = 0;
  GetWindowThreadProcessId(list, &process);
  HANDLE target = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
  if (target == nullptr) fail("cannot open the window's process");
  auto* remote = static_cast<char*>(
      VirtualAllocEx(target, nullptr, sizeof(LVITEMW) + kChars * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE));
  if (remote == nullptr) fail("no memory in the window's process");
  const auto count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) {
    std::string line;
    for (int column = 0; column < columns; ++column) {
      LVITEMW item{};
      item.iSubItem = column;
      item.cchTextMax = kChars;
      item.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(LVITEMW));
      WriteProcessMemory(target, remote, &item, sizeof(item), nullptr);
      const auto length = static_cast<std::size_t>(SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote)));
      std::wstring text(std::min<std::size_t>(length, kChars), L'\0');
      ReadProcessMemory(target, item.pszText, text.data(), text.size() * sizeof(wchar_t), nullptr);
      line += (column == 0 ? "" : " | ") + utf8(text);
    }
    std::printf("%s\n", line.c_str());
  }
  VirtualFreeEx(target, remote, 0, MEM_RELEASE);
  CloseHandle(target);
}

void wait_text(int id, const std::string& prefix, int milliseconds) {
  std::string text;
  for (int waited = 0; waited <= milliseconds; waited += 100) {
    text = utf8(control_text(child(id)));
    if (text.rfind(prefix, 0) == 0) {
      std::printf("%s\n", text.c_str());
      return;
    }
    Sleep(100);
  }
  fail("control " + std::to_string(id) + " shows [" + text + "]");
}

void wait_shown(int id, int milliseconds) {
  for (int waited = 0; waited <= milliseconds; waited += 100) {
    if (IsWindowVisible(child(id))) return;
    Sleep(100);
  }
  fail("control " + std::to_string(id) + " still hidden");
}

int matching_files(const std::string& pattern) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(widen(pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) ++count;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return count;
}

void wait_files(const std::string& pattern, int count, int milliseconds) {
  int found = 0;
  for (int waited = 0; waited <= milliseconds; waited += 10) {
    found = matching_files(pattern);
    if (found >= count) {
      std::printf("%d\n", found);
      return;
    }
    Sleep(10);
  }
  fail(std::to_string(found) + " files match " + pattern);
}

void cancel_box() {
  DWORD process = 0;
  GetWindowThreadProcessId(need_window(), &process);
  for (int waited = 0; waited < 60000; waited += 50) {
    if (HWND box = find_box(process); box != nullptr && IsWindowVisible(box)) {
      std::printf("%s\n", utf8(window_text(box)).c_str());
      PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
      for (int gone = 0; gone < 10000 && IsWindow(box); gone += 20) Sleep(20);
      return;
    }
    Sleep(50);
  }
  fail("no dialog");
}

void close_window() {
  PostMessageW(need_window(), WM_CLOSE, 0, 0);
  DWORD process = 0;
  GetWindowThreadProcessId(g_window, &process);
  for (int waited = 0; waited < 10000 && IsWindow(g_window); waited += 50) {
    // A box is shown only once it has hidden the buttons it does not use: read them then.
    if (HWND box = find_box(process); box != nullptr && IsWindowVisible(box)) {
      const bool three_buttons = has_button(box, IDCANCEL) && has_button(box, IDNO);
      PostMessageW(box, WM_COMMAND, three_buttons ? IDNO : IDYES, 0);
    }
    Sleep(50);
  }
  if (IsWindow(g_window)) fail("window still open");
}

// The window closed as `close` does, then up to `milliseconds` for its program to end: "ended",
// or "running" when the program outlives its window (background work it waits for).
void close_and_wait_for_exit(int milliseconds) {
  DWORD id = 0;
  GetWindowThreadProcessId(need_window(), &id);
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) fail("cannot watch the window's program");
  close_window();
  const bool ended = WaitForSingleObject(process, static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0;
  CloseHandle(process);
  std::printf("%s\n", ended ? "ended" : "running");
}

// For a window that closes itself (a button that ends the program): waits until it is gone.
// The paths as a CF_HDROP block: DROPFILES, then the wide paths, each ended, and one more end.
HGLOBAL file_list_block(const std::vector<std::string>& paths) {
  std::wstring list;
  for (const std::string& path : paths) {
    list += widen(path);
    list.push_back(L'\0');
  }
  list.push_back(L'\0');
  const std::size_t text_bytes = list.size() * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + text_bytes);
  auto* header = static_cast<DROPFILES*>(GlobalLock(block));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), list.data(), text_bytes);
  GlobalUnlock(block);
  return block;
}

// The clipboard's owner: the clipboard refuses data from a caller without a window.
HWND clipboard_owner() {
  static HWND owner = CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  return owner;
}

void copy_files(const std::vector<std::string>& paths) {
  for (int tries = 0; !OpenClipboard(clipboard_owner()); ++tries) {
    if (tries == 100) fail("the clipboard stays busy");
    Sleep(20);
  }
  EmptyClipboard();
  const bool placed = SetClipboardData(CF_HDROP, file_list_block(paths)) != nullptr;
  CloseClipboard();
  if (!placed) fail("the clipboard refused the file list");
}

std::vector<std::string> counted_paths(const std::vector<std::string>& args, std::size_t& i) {
  const int count = std::stoi(args.at(++i));
  std::vector<std::string> paths;
  for (int n = 0; n < count; ++n) paths.push_back(args.at(++i));
  return paths;
}

void press_keys(std::initializer_list<std::pair<WORD, bool>> strokes) {
  std::vector<INPUT> inputs;
  for (const auto& [key, up] : strokes) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(input);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Waits while answering the messages our windows get: the clipboard's owner is asked for its
// data when the window reads it.
void pump_messages_for(int milliseconds) {
  for (int waited = 0; waited < milliseconds; waited += 10) {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(10);
  }
}

// Each character as a key of its own (a Unicode keystroke: the control gets it as WM_CHAR), down
// and up, to whatever has the focus.
void type_keys(const std::string& text) {
  std::vector<INPUT> inputs;
  for (wchar_t unit : widen(text)) {
    for (DWORD up : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wScan = unit;
      input.ki.dwFlags = KEYEVENTF_UNICODE | up;
      inputs.push_back(input);
    }
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  pump_messages_for(300);
}

// A click into the control with the mouse, as a person clicks where the files are to go, then
// Ctrl+V on the keyboard.
// A left click with the mouse in the middle of the child, the window in front: the child gets
// the keyboard focus as it does from a person's click.
void mouse_click(int id) {
  HWND control = visible_child(id);
  SetForegroundWindow(need_window());
  RECT place{};
  GetWindowRect(control, &place);
  SetCursorPos((place.left + place.right) / 2, (place.top + place.bottom) / 2);
  INPUT click[2] = {};
  click[0].type = click[1].type = INPUT_MOUSE;
  click[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  click[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, click, sizeof(INPUT));
  pump_messages_for(300);
}

// The real pointer to a point of the window's client, as a person moves the mouse there (the
// window gets its cursor question and the move); with `click` also a left click there.
void point_at(int x, int y, bool click) {
  HWND window = need_window();
  SetForegroundWindow(window);
  POINT place{x, y};
  ClientToScreen(window, &place);
  SetCursorPos(place.x, place.y);
  INPUT moves[3] = {};
  for (INPUT& move : moves) move.type = INPUT_MOUSE;
  moves[0].mi.dwFlags = MOUSEEVENTF_MOVE;  // a move of 0: the pointer stays, the window hears of it
  moves[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  moves[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(click ? 3 : 1, moves, sizeof(INPUT));
  pump_messages_for(300);
}

// A double click with the mouse in the middle of a list view's row (0 first), as a person
// double-clicks: the row's rectangle is asked of the list in its own process.
void double_click_row(int id, int row) {
  HWND list = visible_child(id);
  DWORD process = 0;
  GetWindowThreadProcessId(list, &process);
  HANDLE target = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
  if (target == nullptr) fail("cannot open the window's process");
  void* remote = VirtualAllocEx(target, nullptr, sizeof(RECT), MEM_COMMIT, PAGE_READWRITE);
  RECT bounds{LVIR_BOUNDS, 0, 0, 0};
  WriteProcessMemory(target, remote, &bounds, sizeof(bounds), nullptr);
  const bool found = SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote)) != 0;
  ReadProcessMemory(target, remote, &bounds, sizeof(bounds), nullptr);
  VirtualFreeEx(target, remote, 0, MEM_RELEASE);
  CloseHandle(target);
  if (!found) fail("no row " + std::to_string(row));
  POINT middle{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
  ClientToScreen(list, &middle);
  SetForegroundWindow(need_window());
  SetCursorPos(middle.x, middle.y);
  INPUT clicks[4] = {};
  for (int i = 0; i < 4; ++i) {
    clicks[i].type = INPUT_MOUSE;
    clicks[i].mi.dwFlags = i % 2 == 0 ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  }
  SendInput(4, clicks, sizeof(INPUT));
  pump_messages_for(500);
}

// Ctrl and the letter on the keyboard, to whatever has the focus in the window in front.
void control_key(char letter) {
  SetForegroundWindow(need_window());
  const auto key = static_cast<WORD>(VkKeyScanW(static_cast<wchar_t>(letter)) & 0xFF);
  press_keys({{VK_CONTROL, false}, {key, false}, {key, true}, {VK_CONTROL, true}});
  pump_messages_for(1000);
}

void paste_files(int id, const std::vector<std::string>& paths) {
  copy_files(paths);
  mouse_click(id);
  control_key('V');
}

// Where the keyboard focus of the window's thread is: "ID shown" or "ID hidden" for a child,
// "window" for the main window itself, "none" when no window of it has the focus.
// Another program's window in front of ours: the main window is inactive while it stands.
void stand_in_front_until(const std::string& path) {
  WNDCLASSW traits{};
  traits.lpfnWndProc = DefWindowProcW;
  traits.hInstance = GetModuleHandleW(nullptr);
  traits.lpszClassName = L"KovraDriverFront";
  traits.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  RegisterClassW(&traits);
  const int width = 240;
  const int height = 120;
  HWND front = CreateWindowExW(WS_EX_TOPMOST, traits.lpszClassName, L"front", WS_POPUP | WS_VISIBLE,
                               GetSystemMetrics(SM_CXSCREEN) - width, GetSystemMetrics(SM_CYSCREEN) - height, width,
                               height, nullptr, nullptr, traits.hInstance, nullptr);
  if (front == nullptr) fail("no window in front");
  SetForegroundWindow(front);
  const std::wstring done = widen(path);
  for (int waited = 0; waited < 120000 && GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES; waited += 50) {
    pump_messages_for(50);
  }
  DestroyWindow(front);
}

void print_focus() {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(need_window(), nullptr), &info) || info.hwndFocus == nullptr) {
    std::printf("none\n");
  } else if (info.hwndFocus == need_window()) {
    std::printf("window\n");
  } else {
    std::printf("%d %s\n", GetDlgCtrlID(info.hwndFocus), IsWindowVisible(info.hwndFocus) ? "shown" : "hidden");
  }
}

// The popup menu the keyboard opened on the driver's desktop; none after MS milliseconds. (Under
// Wine a menu's items cannot be read from another process, so the steps below go by keys alone.)
HWND open_popup_menu(int milliseconds) {
  for (int waited = 0; waited <= milliseconds; waited += 50) {
    HWND popup = FindWindowW(L"#32768", nullptr);
    if (popup != nullptr && IsWindowVisible(popup)) return popup;
    Sleep(50);
  }
  return nullptr;
}

void alt_key(const std::string& letter) {
  SetForegroundWindow(need_window());
  const auto key = static_cast<WORD>(VkKeyScanW(static_cast<wchar_t>(letter.at(0))) & 0xFF);
  press_keys({{VK_MENU, false}, {key, false}, {key, true}, {VK_MENU, true}});
  if (open_popup_menu(5000) == nullptr) fail("Alt+" + letter + " opened no menu");
  std::printf("menu\n");
}

WORD named_key(const std::string& name) {
  if (name == "up") return VK_UP;
  if (name == "down") return VK_DOWN;
  if (name == "enter") return VK_RETURN;
  if (name == "escape") return VK_ESCAPE;
  if (name == "tab" || name == "backtab") return VK_TAB;
  if (name == "pageup") return VK_PRIOR;
  if (name == "pagedown") return VK_NEXT;
  if (name == "delete") return VK_DELETE;
  if (name == "home") return VK_HOME;
  fail("unknown key " + name);
}

// The keys one after another, as typed into whatever has the keyboard (an open menu).
void press_named_keys(const std::string& names) {
  std::size_t from = 0;
  while (from < names.size()) {
    const std::size_t comma = std::min(names.find(',', from), names.size());
    const std::string name = names.substr(from, comma - from);
    const WORD key = named_key(name);
    if (name == "backtab") {
      press_keys({{VK_SHIFT, false}, {key, false}, {key, true}, {VK_SHIFT, true}});
    } else {
      press_keys({{key, false}, {key, true}});
    }
    Sleep(150);
    from = comma + 1;
  }
  pump_messages_for(300);
}

// Where the pointer was last sent, in absolute input units: a button goes with a move there, as
// Wine takes a press alone where the pointer was before SetCursorPos moved it.
POINT t_pointer_units{};

// The mouse to (x, y) of the window's client, as a person moves it there: the pointer is put
// there and an absolute move to the same point tells the window under it, as `pointat` does.
void move_mouse_to(int x, int y) {
  POINT point{x, y};
  ClientToScreen(need_window(), &point);
  SetCursorPos(point.x, point.y);
  t_pointer_units = {MulDiv(point.x, 65535, std::max(GetSystemMetrics(SM_CXSCREEN) - 1, 1)),
                     MulDiv(point.y, 65535, std::max(GetSystemMetrics(SM_CYSCREEN) - 1, 1))};
  INPUT move{};
  move.type = INPUT_MOUSE;
  move.mi.dx = t_pointer_units.x;
  move.mi.dy = t_pointer_units.y;
  move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &move, sizeof(INPUT));
  pump_messages_for(30);
}

void mouse_button(DWORD flag) {
  INPUT button{};
  button.type = INPUT_MOUSE;
  button.mi.dx = t_pointer_units.x;
  button.mi.dy = t_pointer_units.y;
  button.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flag;
  SendInput(1, &button, sizeof(INPUT));
  pump_messages_for(100);
}

void mouse_at(int x, int y) {
  SetForegroundWindow(need_window());
  move_mouse_to(x, y);
  mouse_button(MOUSEEVENTF_LEFTDOWN);
  mouse_button(MOUSEEVENTF_LEFTUP);
  pump_messages_for(200);
}

void mouse_drag(int x1, int y1, int x2, int y2) {
  constexpr int kSteps = 10;
  SetForegroundWindow(need_window());
  move_mouse_to(x1, y1);
  mouse_button(MOUSEEVENTF_LEFTDOWN);
  for (int step = 1; step <= kSteps; ++step) {
    move_mouse_to(x1 + (x2 - x1) * step / kSteps, y1 + (y2 - y1) * step / kSteps);
  }
  mouse_button(MOUSEEVENTF_LEFTUP);
  pump_messages_for(200);
}

// Ends the drag over the target after a few polls, as a user lets go of the button.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class LettingGo final : public IDropSource {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (!IsEqualIID(id, IID_IUnknown) && !IsEqualIID(id, IID_IDropSource)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<IDropSource*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD) override {
    if (escape) return DRAGDROP_S_CANCEL;
    return ++polls_ >= 4 ? DRAGDROP_S_DROP : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

 private:
  int polls_ = 0;
};
#pragma GCC diagnostic pop

void drop_files(const std::vector<std::string>& paths) {
  if (FAILED(OleInitialize(nullptr))) fail("OLE does not start");
  copy_files(paths);
  IDataObject* data = nullptr;
  if (FAILED(OleGetClipboard(&data))) fail("no data object for the file list");
  HWND window = need_window();
  SetForegroundWindow(window);
  RECT client{};
  GetClientRect(window, &client);
  POINT middle{(client.left + client.right) / 2, (client.top + client.bottom) / 2};
  ClientToScreen(window, &middle);
  SetCursorPos(middle.x, middle.y);
  LettingGo source;
  DWORD effect = DROPEFFECT_NONE;
  const HRESULT ended = DoDragDrop(data, &source, DROPEFFECT_COPY, &effect);
  data->Release();
  if (ended == DRAGDROP_S_DROP && effect == DROPEFFECT_COPY) {
    std::printf("dropped\n");
  } else {
    std::printf("drag ended 0x%08lx, effect %lu\n", static_cast<unsigned long>(ended), effect);
  }
  Sleep(300);
}

// A window that went away before the wait began counts as gone, so "hidden" then "gone" holds
// however quickly the window closes.
void wait_gone(int milliseconds) {
  if (g_window == nullptr) fail("no window");
  for (int waited = 0; waited <= milliseconds && IsWindow(g_window); waited += 50) Sleep(50);
  if (IsWindow(g_window)) fail("window still open");
}

void wait_hidden(int milliseconds) {
  if (g_window == nullptr) fail("no window");
  const auto shown = [] { return IsWindow(g_window) && IsWindowVisible(g_window); };
  for (int waited = 0; waited <= milliseconds && shown(); waited += 50) Sleep(50);
  if (shown()) fail("window still shown");
}

// For a window that may report once more before it closes (a task that ended before the close
// could cancel it).
void wait_ending(int milliseconds) {
  DWORD process = 0;
  GetWindowThreadProcessId(need_window(), &process);
  for (int waited = 0; waited <= milliseconds && IsWindow(g_window); waited += 50) {
    if (HWND box = find_box(process); box != nullptr && IsWindowVisible(box)) answer_box(box, IDOK);
    Sleep(50);
  }
  if (IsWindow(g_window)) fail("window still open");
}

HWND find_collector(const std::wstring& verb, int milliseconds) {
  for (int waited = 0; waited <= milliseconds; waited += 10) {
    // A message-only window: only a search below HWND_MESSAGE finds it.
    if (HWND collector = FindWindowExW(HWND_MESSAGE, nullptr, L"KovraCollector", verb.c_str())) return collector;
    Sleep(10);
  }
  return nullptr;
}

std::vector<char> collector_token(const std::wstring& verb) {
  const HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, (L"Local\\Kovra.ctx.token." + verb).c_str());
  const void* view = mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 16) : nullptr;
  std::vector<char> token;
  if (view != nullptr) {
    token.assign(static_cast<const char*>(view), static_cast<const char*>(view) + 16);
    UnmapViewOfFile(view);
  }
  if (mapping != nullptr) CloseHandle(mapping);
  return token;
}

// What another instance sends: the session token (when asked) and the path in UTF-16; the
// collector's answer, or none when the message did not get through.
std::optional<DWORD_PTR> send_path(HWND collector, unsigned long long tag, std::vector<char> payload,
                                   const std::string& path) {
  const std::wstring units = widen(path);
  const char* bytes = reinterpret_cast<const char*>(units.data());
  payload.insert(payload.end(), bytes, bytes + units.size() * sizeof(wchar_t));
  COPYDATASTRUCT data{static_cast<ULONG_PTR>(tag), static_cast<DWORD>(payload.size()), payload.data()};
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(collector, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 2000,
                           &answer)) {
    return std::nullopt;
  }
  return answer;
}

void hand_over(const std::string& verb, unsigned long long tag, bool with_token, const std::string& path) {
  const std::wstring name = widen(verb);
  HWND collector = find_collector(name, 5000);
  if (collector == nullptr) fail("no collector for " + verb);
  std::vector<char> token;
  if (with_token && (token = collector_token(name)).empty()) fail("no token for " + verb);
  std::printf("%llu\n", static_cast<unsigned long long>(send_path(collector, tag, token, path).value_or(0)));
}

// How many of the processes `run` started have ended, and how many of those with code 0.
std::pair<int, int> ended_processes() {
  int ended = 0, zero = 0;
  for (HANDLE process : g_run) {
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &code)) continue;
    ++ended;
    if (code == 0) ++zero;
  }
  return {ended, zero};
}

void wait_ended(int count, int milliseconds) {
  for (int waited = 0; waited <= milliseconds && ended_processes().first < count; waited += 100) Sleep(100);
  const auto [ended, zero] = ended_processes();
  std::printf("%d %d\n", zero, static_cast<int>(g_run.size()) - ended);
}

void keep_collecting(const std::string& verb, const std::string& path) {
  std::thread([name = widen(verb), path] {
    // Message-only windows belong to a desktop: look on the driver's.
    if (g_desktop_handle != nullptr) SetThreadDesktop(g_desktop_handle);
    for (;;) {
      HWND collector = find_collector(name, 0);
      const std::vector<char> token = collector != nullptr ? collector_token(name) : std::vector<char>{};
      if (!token.empty()) send_path(collector, 0x4B565250, token, path);
      Sleep(50);
    }
  }).detach();
}

void start_task(const std::vector<std::string>& args, std::size_t& i) {
  std::string lines = args.at(++i);
  while (i + 1 < args.size() && args[i + 1].find_first_of("\\/") != std::string::npos) lines += "\n" + args[++i];
  COPYDATASTRUCT data{0x4B545354, static_cast<DWORD>(lines.size()), lines.data()};
  std::printf("%lld\n", static_cast<long long>(send(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data))));
}

void use_desktop(const std::string& name) {
  g_desktop = widen(name);
  HDESK desktop = CreateDesktopW(g_desktop.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  if (desktop == nullptr || !SetThreadDesktop(desktop)) fail("cannot use desktop " + name);
  g_desktop_handle = desktop;
}

std::wstring quoted(const std::string& word) { return L"\"" + widen(word) + L"\""; }

HANDLE start_process(const std::string& path, const std::vector<std::string>& arguments) {
  std::wstring command = quoted(path);
  for (const std::string& argument : arguments) command += L" " + quoted(argument);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.lpDesktop = g_desktop.empty() ? nullptr : g_desktop.data();
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    fail("cannot start " + path);
  }
  g_started = process.dwProcessId;
  CloseHandle(process.hThread);
  return process.hProcess;
}

void start_program(const std::string& path) {
  CloseHandle(start_process(path, {}));
  std::printf("%lu\n", g_started);
}

// A mouse event that moves nothing: the system's record of the last user input follows the
// driven clicks, keys and typing as it follows a person's (the vault's idle lock reads it).
void note_user_input() {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = MOUSEEVENTF_MOVE;
  SendInput(1, &input, sizeof(INPUT));
}

void press_key(int id, int vk) {
  HWND control = child(id);
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(control, WM_KEYDOWN, static_cast<WPARAM>(vk), 1, SMTO_NORMAL, 120000, &answer);
  SendMessageTimeoutW(control, WM_KEYUP, static_cast<WPARAM>(vk), 0xC0000001, SMTO_NORMAL, 120000, &answer);
}

void print_clipboard() {
  std::string text = "(empty)";
  for (int attempt = 0; attempt < 50 && !OpenClipboard(nullptr); ++attempt) Sleep(20);
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
      const int size = WideCharToMultiByte(CP_UTF8, 0, units, -1, nullptr, 0, nullptr, nullptr);
      text.assign(static_cast<std::size_t>(std::max(size - 1, 0)), '\0');
      WideCharToMultiByte(CP_UTF8, 0, units, -1, text.data(), size, nullptr, nullptr);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  std::printf("%s\n", text.c_str());
}

void set_clipboard(const std::string& text) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, static_cast<std::size_t>(units) * sizeof(wchar_t));
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, static_cast<wchar_t*>(GlobalLock(memory)), units);
  GlobalUnlock(memory);
  for (int attempt = 0; attempt < 50 && !OpenClipboard(nullptr); ++attempt) Sleep(20);
  EmptyClipboard();
  if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) fail("clipboard not set");
  CloseClipboard();
}

// A number, a control's name standing for its id, or a menu command's ("cmd.protect_pdf").
int number(const std::vector<std::string>& args, std::size_t& i) {
  if (i + 1 >= args.size()) fail("missing number after " + args[i]);
  const std::string& text = args[++i];
  if (text.find('.') == std::string::npos) return std::atoi(text.c_str());
  if (text.starts_with("cmd.")) {
    const auto command = kovra::gui::command_by_name(text);
    if (!command) fail("no menu command named " + text);
    return *command;
  }
  const auto id = kovra::gui::control_by_name(text);
  if (!id) fail("no control named " + text);
  return *id;
}

void run_step(const std::vector<std::string>& args, std::size_t& i) {
  const std::string& step = args[i];
  if (step == "click" || step == "type" || step == "key") note_user_input();
  if (step == "desktop") {
    use_desktop(args.at(++i));
  } else if (step == "start") {
    start_program(args.at(++i));
  } else if (step == "run") {
    const std::string program = args.at(++i);
    const int count = number(args, i);
    std::vector<std::string> arguments;
    for (int n = 0; n < count; ++n) arguments.push_back(args.at(++i));
    g_run.push_back(start_process(program, arguments));
  } else if (step == "ended") {
    const int count = number(args, i);
    wait_ended(count, number(args, i));
  } else if (step == "collector") {
    const std::string verb = args.at(++i);
    if (find_collector(widen(verb), number(args, i)) == nullptr) fail("no collector for " + verb);
  } else if (step == "keepalive") {
    const std::string verb = args.at(++i);
    keep_collecting(verb, args.at(++i));
  } else if (step == "toplevels") {
    print_top_levels();
  } else if (step == "wait") {
    const std::string window_class = args.at(++i);
    wait_for(window_class, number(args, i));
  } else if (step == "command") {
    send(WM_COMMAND, static_cast<WPARAM>(number(args, i)), 0);
  } else if (step == "click" || step == "clickpost") {
    click(number(args, i), step == "click");
  } else if (step == "type") {
    const int id = number(args, i);
    type_text(id, args.at(++i));
  } else if (step == "pickfile") {
    pick_file(args.at(++i));
  } else if (step == "pickfiles") {
    const std::string folder = args.at(++i);
    pick_files(folder, args.at(++i));
  } else if (step == "doubleclick") {
    const int id = number(args, i);
    double_click_row(id, number(args, i));
  } else if (step == "pickselected") {
    const std::string folder = args.at(++i);
    pick_selected(folder, args.at(++i));
  } else if (step == "shortcut") {
    const std::string shortcut = args.at(++i);
    make_shortcut(shortcut, args.at(++i));
  } else if (step == "rows") {
    print_rows(number(args, i));
  } else if (step == "waittext") {
    const int id = number(args, i);
    const std::string prefix = args.at(++i);
    wait_text(id, prefix, number(args, i));
  } else if (step == "waitshown") {
    const int id = number(args, i);
    wait_shown(id, number(args, i));
  } else if (step == "waitfiles") {
    const std::string pattern = args.at(++i);
    const int count = number(args, i);
    wait_files(pattern, count, number(args, i));
  } else if (step == "post") {
    PostMessageW(need_window(), WM_COMMAND, static_cast<WPARAM>(number(args, i)), 0);
  } else if (step == "settext") {
    const int id = number(args, i);
    const std::wstring text = widen(args.at(++i));
    SendMessageW(child(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  } else if (step == "dialog") {
    answer_dialog();
  } else if (step == "answer") {
    const std::string& button = args.at(++i);
    answer_dialog(button == "yes" ? IDYES : button == "cancel" ? IDCANCEL : IDNO);
  } else if (step == "press") {
    answer_dialog(static_cast<WPARAM>(number(args, i)));
  } else if (step == "link") {
    click_dialog_link(args.at(++i));
  } else if (step == "cancelbox") {
    cancel_box();
  } else if (step == "task") {
    start_task(args, i);
  } else if (step == "message") {
    const int message = number(args, i);
    std::printf("%lld\n", static_cast<long long>(send(static_cast<UINT>(message), static_cast<WPARAM>(number(args, i)), 0)));
  } else if (step == "screen") {
    if (send(WM_APP + 0x50, static_cast<WPARAM>(number(args, i)), 0) != 1) fail("screen refused");
  } else if (step == "title") {
    std::printf("%s\n", utf8(window_text(need_window())).c_str());
  } else if (step == "text") {
    std::printf("%s\n", utf8(control_text(child(number(args, i)))).c_str());
  } else if (step == "visible" || step == "tabs") {
    print_children(step == "tabs");
  } else if (step == "shown") {
    print_shown();
  } else if (step == "isshown") {
    // 1 when the control (by name or number) is shown, 0 when hidden or absent.
    HWND control = GetDlgItem(need_window(), number(args, i));
    std::printf("%d\n", control != nullptr && IsWindowVisible(control) ? 1 : 0);
  } else if (step == "rect") {
    print_rect(number(args, i));
  } else if (step == "captions") {
    print_clipped_captions();
  } else if (step == "cards") {
    print_cards();
  } else if (step == "untranslated") {
    print_untranslated(args.at(++i));
  } else if (step == "client") {
    RECT client{};
    GetClientRect(need_window(), &client);
    std::printf("%ld %ld\n", client.right, client.bottom);
  } else if (step == "origin") {
    POINT corner{0, 0};
    ClientToScreen(need_window(), &corner);
    std::printf("%ld %ld\n", corner.x, corner.y);
  } else if (step == "placement") {
    print_placement();
  } else if (step == "resize") {
    const int width = number(args, i);
    resize_client(width, number(args, i));
  } else if (step == "drag") {
    const int width = number(args, i);
    SetWindowPos(need_window(), nullptr, 0, 0, width, number(args, i), SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  } else if (step == "outer") {
    RECT outer{};
    GetWindowRect(need_window(), &outer);
    std::printf("%ld %ld\n", outer.right - outer.left, outer.bottom - outer.top);
  } else if (step == "wheel") {
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(number(args, i)))), 0);
  } else if (step == "wheelover") {
    RECT over{};
    GetWindowRect(child(number(args, i)), &over);
    const auto delta = static_cast<WORD>(static_cast<short>(number(args, i)));
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, delta), MAKELPARAM((over.left + over.right) / 2, (over.top + over.bottom) / 2));
  } else if (step == "handle") {
    std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(child(number(args, i)))));
  } else if (step == "paste") {
    const int id = number(args, i);
    paste_files(id, counted_paths(args, i));
  } else if (step == "copyfiles") {
    copy_files(counted_paths(args, i));
  } else if (step == "mouseclick") {
    mouse_click(number(args, i));
  } else if (step == "ctrlkey") {
    control_key(args.at(++i).at(0));
  } else if (step == "focus") {
    print_focus();
  } else if (step == "drop") {
    drop_files(counted_paths(args, i));
  } else if (step == "enabled") {
    std::printf("%d\n", IsWindowEnabled(child(number(args, i))) ? 1 : 0);
  } else if (step == "menuitem") {
    print_menu_item(number(args, i));
  } else if (step == "style") {
    std::printf("%08lx\n", static_cast<unsigned long>(GetWindowLongPtrW(child(number(args, i)), GWL_STYLE)));
  } else if (step == "mask") {
    print_mask(child(number(args, i)));
  } else if (step == "monospace") {
    print_monospace(child(number(args, i)));
  } else if (step == "sleep") {
    Sleep(static_cast<DWORD>(number(args, i)));
  } else if (step == "close") {
    close_window();
  } else if (step == "closeexit") {
    close_and_wait_for_exit(number(args, i));
  } else if (step == "gone") {
    wait_gone(number(args, i));
  } else if (step == "hidden") {
    wait_hidden(number(args, i));
  } else if (step == "ending") {
    wait_ending(number(args, i));
  } else if (step == "key") {
    const int id = number(args, i);
    press_key(id, number(args, i));
  } else if (step == "mousemove") {
    const int x = number(args, i);
    send(WM_MOUSEMOVE, 0, MAKELPARAM(x, number(args, i)));
  } else if (step == "pointat" || step == "clickat") {
    const int x = number(args, i);
    point_at(x, number(args, i), step == "clickat");
  } else if (step == "front") {
    stand_in_front_until(args.at(++i));
  } else if (step == "clipboard") {
    print_clipboard();
  } else if (step == "setclipboard") {
    set_clipboard(args.at(++i));
  } else if (step == "altkey") {
    alt_key(args.at(++i));
  } else if (step == "keys") {
    press_named_keys(args.at(++i));
  } else if (step == "keyboard") {
    SetForegroundWindow(need_window());
    press_named_keys(args.at(++i));
  } else if (step == "mouseat") {
    const int x = number(args, i);
    mouse_at(x, number(args, i));
  } else if (step == "typekeys") {
    SetForegroundWindow(need_window());
    type_keys(args.at(++i));
  } else if (step == "mousedrag") {
    const int x1 = number(args, i);
    const int y1 = number(args, i);
    const int x2 = number(args, i);
    mouse_drag(x1, y1, x2, number(args, i));
  } else if (step == "settingchange") {
    const std::wstring name = widen(args.at(++i));
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(need_window(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(name.c_str()), SMTO_NORMAL,
                        10000, &answer);
  } else if (step == "handover") {
    const std::string verb = args.at(++i);
    const unsigned long long tag = std::strtoull(args.at(++i).c_str(), nullptr, 10);
    const bool with_token = args.at(++i) == "1";
    hand_over(verb, tag, with_token, args.at(++i));
  } else {
    fail("unknown step " + step);
  }
}

}  // namespace

// The arguments as UTF-8 from the wide command line: argv holds them in the ANSI code page,
// which has no room for most Polish letters.
std::vector<std::string> utf8_arguments() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) fail("command line unreadable");
  std::vector<std::string> args;
  for (int n = 1; n < count; ++n) args.push_back(utf8(wide[n]));
  LocalFree(wide);
  return args;
}

int main() {
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const std::vector<std::string> args = utf8_arguments();
  for (std::size_t i = 0; i < args.size(); ++i) {
    run_step(args, i);
    std::fflush(stdout);
  }
  return 0;
}
