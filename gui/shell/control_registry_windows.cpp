// The control table: every child control is addressed by its ControlId; an id without a window
// makes every operation a no-op (the system calls take a null window and do nothing).
// windows.h first: the system headers below depend on it.
#include "gui/shell/app_windows.hpp"
#include <commctrl.h>

#include <algorithm>

#include "core/base/i18n.hpp"
#include "gui/base/control_catalogue.hpp"
#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

// The system's buttons, labels, edits and combo boxes draw with their parent's clipping
// (CS_PARENTDC), which ignores the window region a control scrolled partly out of the viewport
// gets: they would paint over the top bar and the action row. Our copies of those classes,
// the same window procedure without that style, draw clipped to their own region.
const wchar_t* self_clipping_class(const wchar_t* system_class, const wchar_t* own_class) {
  // A copy registered by an earlier call is found under this module's handle and reused, because
  // registering the same name twice in one module fails.
  WNDCLASSEXW traits{};
  traits.cbSize = sizeof traits;
  if (GetClassInfoExW(GetModuleHandleW(nullptr), own_class, &traits)) return own_class;
  // The null instance asks for the system's own class. If that fails, the system name is handed
  // back, so the control is still created, only without its own clipping.
  if (!GetClassInfoExW(nullptr, system_class, &traits)) return system_class;
  traits.cbSize = sizeof traits;
  traits.style &= ~static_cast<UINT>(CS_PARENTDC);
  // The copied traits still name the system as owner. The copy has to belong to this module, or
  // the lookup at the top would not find it next time.
  traits.hInstance = GetModuleHandleW(nullptr);
  traits.lpszClassName = own_class;
  return RegisterClassExW(&traits) != 0 ? own_class : system_class;
}

const wchar_t* class_name(ControlClass window_class) {
  switch (window_class) {
    case ControlClass::Button: return self_clipping_class(L"BUTTON", kButtonClass);
    case ControlClass::Static: return self_clipping_class(L"STATIC", kStaticClass);
    case ControlClass::Edit: return self_clipping_class(L"EDIT", kEditClass);
    case ControlClass::ComboBox: return self_clipping_class(L"COMBOBOX", kComboBoxClass);
    case ControlClass::Trackbar: return TRACKBAR_CLASSW;
    case ControlClass::ListView: return WC_LISTVIEWW;
  }
  return L"STATIC";
}

void insert_columns(HWND list, std::span<const ListColumn> columns) {
  int index = 0;
  for (const ListColumn& column : columns) {
    // The title is a named string because entry.pszText points into it, and it has to live until
    // the insert message returns. SendMessageW is synchronous and the list view keeps its own copy
    // of the text.
    std::wstring title = wide(column.translated ? tr(column.title) : column.title);
    LVCOLUMNW entry{};
    entry.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    entry.fmt = column.right_aligned ? LVCFMT_RIGHT : LVCFMT_LEFT;
    entry.cx = 100;
    entry.pszText = title.data();
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index++), reinterpret_cast<LPARAM>(&entry));
  }
}

void create_list_view(App& app, const ControlTraits& traits) {
  const std::uint32_t style = traits.style | (traits.roles.single_selection ? kListSingleSelection : 0);
  HWND list = create_child_control(app, traits.id, WC_LISTVIEWW, "", style);
  const DWORD extended = LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT;
  // The first value is the mask and the second the new bits. Passing the same set twice turns
  // these two styles on and leaves the other extended styles as they were.
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
  insert_columns(list, traits.roles.columns);
}

// 8 to 100 characters, a tick every 10, starting at 55.
void set_phrase_slider_range(HWND slider) {
  // The range is set before the position because a trackbar clamps its position to the range it
  // has. FALSE holds back repainting until the last message, which passes TRUE.
  SendMessageW(slider, TBM_SETRANGEMIN, FALSE, 8);
  SendMessageW(slider, TBM_SETRANGEMAX, FALSE, 100);
  SendMessageW(slider, TBM_SETTICFREQ, 10, 0);
  SendMessageW(slider, TBM_SETPAGESIZE, 0, 5);
  SendMessageW(slider, TBM_SETLINESIZE, 0, 1);
  SendMessageW(slider, TBM_SETPOS, TRUE, 55);
}

void create_from_traits(App& app, const ControlTraits& traits) {
  // List views leave here, since they need columns and extended styles, and take neither a caption
  // nor the edit settings below.
  if (traits.window_class == ControlClass::ListView) return create_list_view(app, traits);
  const std::string_view caption = traits.translated ? tr(traits.caption) : traits.caption;
  HWND control = create_child_control(app, traits.id, class_name(traits.window_class), caption, traits.style);
  // Zero means the catalogue sets no limit, and the control keeps its default one.
  if (traits.roles.text_limit != 0) SendMessageW(control, EM_LIMITTEXT, traits.roles.text_limit, 0);
  if (traits.window_class == ControlClass::Edit && (traits.style & ES_PASSWORD) != 0) {
    set_secret_edit_visible(control, false);
  }
  if (traits.id == ctl::generator::phrase_length) set_phrase_slider_range(control);
}

}  // namespace

// Converts in two passes: the first call, with no buffer, counts the UTF-16 units and the second
// fills a string of exactly that size. The length is passed explicitly, so no terminator is
// counted: "żak" is 4 bytes and gives 3 units. Empty input returns early because the call fails on
// a length of zero. With flags 0, invalid bytes turn into replacement characters instead of
// failing.
std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  // A failed count is 0, which leads to an empty result.
  std::wstring out(static_cast<std::size_t>(std::max(units, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), units);
  return out;
}

// The reverse of wide, with the same two passes: "żak" is 3 units and gives 4 bytes. The last two
// arguments have to be null for CP_UTF8.
std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), bytes, nullptr, nullptr);
  return out;
}

// A linear search that stops at the first match, so with a repeated id the earlier control is the
// one addressed.
HWND control_window(const App& app, ControlId id) {
  const auto found = std::ranges::find(app.controls, id, &std::pair<ControlId, HWND>::first);
  return found == app.controls.end() ? nullptr : found->second;
}

void set_secret_edit_visible(HWND edit, bool visible) {
  constexpr wchar_t kMask = L'\u25CF';
  // Character 0 switches masking off and shows the typed text. The edit does not redraw itself on
  // this message, so the invalidation below is what makes the change visible.
  SendMessageW(edit, EM_SETPASSWORDCHAR, visible ? 0 : static_cast<WPARAM>(kMask), 0);
  InvalidateRect(edit, nullptr, TRUE);
}

HWND create_child_control(App& app, ControlId id, const wchar_t* window_class,
                          std::string_view caption, std::uint32_t style) {
  // The guard is held to the end of the function, over both the creation and the insertion.
  // CreateWindowExW sends messages before it returns, so a handler that created another control
  // from one of them would end in the abort.
  auto borrow = app.controls_guard.try_write();
  if (!borrow) std::abort();  // a nested write of the control table is an internal fault
  // The 10 by 10 size at the origin only holds until move_control places the control. For a child
  // window the menu argument carries its id, the one WM_COMMAND reports.
  HWND control = CreateWindowExW(0, window_class, wide(caption).c_str(), style | WS_CHILD, 0, 0, 10,
                                 10, app.window, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                                 app.instance, nullptr);
  // A null handle from a failed creation is stored too, and control_window then answers as for an
  // unknown id.
  app.controls.emplace_back(id, control);
  return control;
}

void create_controls(App& app) {
  for (const ControlTraits& traits : control_catalogue()) create_from_traits(app, traits);
  // Fonts are chosen by id in a second pass, once the whole table exists.
  for (const auto& [id, control] : app.controls) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(theme_font(app, control_font(id))), TRUE);
  }
  set_about_captions(app);
}

void destroy_controls(App& app) {
  for (const auto& [id, control] : app.controls) DestroyWindow(control);
  // Cleared after the loop, so a lookup made by a message sent during destruction can still find
  // its control.
  app.controls.clear();
}

void set_control_text(App& app, ControlId id, std::string_view text) {
  SetWindowTextW(control_window(app, id), wide(text).c_str());
}

std::string control_text(const App& app, ControlId id) {
  HWND control = control_window(app, id);
  if (control == nullptr) return {};
  const int length = GetWindowTextLengthW(control);
  // GetWindowTextW writes a terminator, so the buffer has one unit more than the text: 5
  // characters need 6, and the resize brings it back to 5.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return narrow(text);
}

void set_status_message(App& app, ControlId label, std::string_view text) {
  // One pair is remembered for the whole window. A message for another label replaces it, and
  // is_status_message_shown then turns false for the first label.
  app.status_message.emplace(label, std::string(text));
  set_control_text(app, label, text);
}

bool is_status_message_shown(const App& app, ControlId label) {
  const auto& message = app.status_message;
  // The remembered text is compared with the live one, so a label rewritten through
  // set_control_text alone no longer counts. An empty message never counts as shown.
  return message && message->first == label && !message->second.empty() && control_text(app, label) == message->second;
}

// Repeats the steps of control_text and narrow by hand, because both intermediate strings have to
// be within reach to be wiped. Calling narrow would hide one of them.
SecretBuffer control_secret_text(const App& app, ControlId id) {
  HWND control = control_window(app, id);
  if (control == nullptr) return {};
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(control, text.data(), length + 1);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), bytes, nullptr, nullptr);
  SecretBuffer secret = secret_from_slice(std::as_bytes(std::span(utf8)));
  // The wipes come after the SecretBuffer is built, since it is read from utf8.
  wipe(std::as_writable_bytes(std::span(text)));
  wipe(std::as_writable_bytes(std::span(utf8)));
  return secret;
}

// Without copying the old pixels: a control that does not paint its own background (check
// boxes, labels) would keep the picture of what was there before the move.
void move_control(App& app, ControlId id, const Place& place) {
  // A layout that runs out of room can give a negative size: a width of -12 becomes 0.
  SetWindowPos(control_window(app, id), nullptr, place.x, place.y, std::max(place.width, 0), std::max(place.height, 0),
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
}

Rect control_rect(const App& app, ControlId id) {
  RECT rect{};
  HWND control = control_window(app, id);
  if (control == nullptr) return {};
  GetWindowRect(control, &rect);
  // The two corners of the RECT are converted as two points, from screen coordinates to the main
  // window's client area, the same system move_control places controls in.
  MapWindowPoints(HWND_DESKTOP, app.window, reinterpret_cast<POINT*>(&rect), 2);
  return {rect.left, rect.top, rect.right, rect.bottom};
}

void repaint_controls(App& app) {
  for (const auto& [id, control] : app.controls) InvalidateRect(control, nullptr, TRUE);
  InvalidateRect(app.window, nullptr, FALSE);
}

std::vector<std::size_t> selected_list_rows(HWND list) {
  std::vector<std::size_t> rows;
  // Starting at -1 makes the search include row 0, and each call looks after the row last found.
  // The rows come out in ascending order, which remove_selected_entries relies on.
  for (int item = -1; (item = ListView_GetNextItem(list, item, LVNI_SELECTED)) != -1;) {
    rows.push_back(static_cast<std::size_t>(item));
  }
  return rows;
}

bool remove_selected_entries(HWND list, std::vector<std::filesystem::path>& entries) {
  const std::vector<std::size_t> chosen = selected_list_rows(list);
  // Goes from the highest row down, because an erase shifts what follows it. With rows 1 and 3
  // chosen, erasing 3 first leaves row 1 in place; the other way round, the second erase would hit
  // the entry that was row 4.
  for (auto index = chosen.rbegin(); index != chosen.rend(); ++index) {
    if (*index < entries.size()) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*index));
  }
  // Tells whether rows were selected, even if a row past the end of entries was skipped.
  return !chosen.empty();
}

}  // namespace kovra::gui
