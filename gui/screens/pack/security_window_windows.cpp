// "Szyfruj hasłem": a modal window that borrows the pack screen's password controls, runs its
// own message loop over the disabled main window and gives the controls back when it closes.
// Cancelling puts back the passwords and the pack options that were in place before.
#include "core/base/i18n.hpp"
#include "core/crypto/secret.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/shell/app_windows.hpp"
#include "gui/screens/pack/security_layout.hpp"

#include <dwmapi.h>

#include <algorithm>
#include <cstring>

namespace kovra::gui {

namespace {

constexpr wchar_t kSecurityWindowClass[] = L"KovraSecurityWindow";
// DWMWA_USE_IMMERSIVE_DARK_MODE, which the MinGW headers do not name.
constexpr DWORD kDarkTitleBarAttribute = 20;

struct SecurityWindowState {
  App& app;
  bool done = false;
  bool accepted = false;
};

// What cancelling restores: the two fields, held as protected UTF-16, and four pack options.
struct SecuritySnapshot {
  SecretBuffer password;
  SecretBuffer repeated;
  bool password_on = false;
  bool mouse_entropy = false;
  std::uint8_t cipher = 0;
  bool remember = false;
};

SecretBuffer field_secret(App& app, ControlId id) {
  HWND field = control_window(app, id);
  Wiped<std::vector<wchar_t>> text(std::in_place, static_cast<std::size_t>(GetWindowTextLengthW(field)) + 1);
  const int length = GetWindowTextW(field, text->data(), static_cast<int>(text->size()));
  return secret_from_slice(std::as_bytes(std::span(text->data(), static_cast<std::size_t>(std::max(length, 0)))));
}

void restore_field(App& app, ControlId id, const SecretBuffer& secret) {
  ExposedSecret use(secret);
  Wiped<std::vector<wchar_t>> text(std::in_place, use.bytes().size() / sizeof(wchar_t) + 1, L'\0');
  std::memcpy(text->data(), use.bytes().data(), use.bytes().size());
  SetWindowTextW(control_window(app, id), text->data());
}

SecuritySnapshot take_snapshot(App& app) {
  const ScreenState& s = app.state;
  return {field_secret(app, ctl::pack::password),
          field_secret(app, ctl::pack::repeat),
          s.password_on,
          s.mouse_entropy,
          s.cipher,
          s.remember_pack_password};
}

void restore_snapshot(App& app, const SecuritySnapshot& snapshot) {
  restore_field(app, ctl::pack::password, snapshot.password);
  restore_field(app, ctl::pack::repeat, snapshot.repeated);
  app.state.password_on = snapshot.password_on;
  app.state.mouse_entropy = snapshot.mouse_entropy;
  app.state.cipher = snapshot.cipher;
  app.state.remember_pack_password = snapshot.remember;
}

// The modal loop waits in GetMessage, which answers sent messages without returning: a command
// sent rather than posted (a button pressed by another program or an accessibility tool) would
// leave the borrowed controls in this window until the next input arrived.
void end_security_window(HWND window, SecurityWindowState& state) {
  state.done = true;
  PostMessageW(window, WM_NULL, 0, 0);
}

void accept_if_valid(HWND window, SecurityWindowState& state) {
  const auto problem = [&state] {
    const SecretFieldText password(state.app, ctl::pack::password);
    const SecretFieldText repeated(state.app, ctl::pack::repeat);
    return security_password_problem(password.text(), repeated.text());
  }();
  if (problem) return set_control_text(state.app, ctl::pack::status, tr(*problem));
  state.accepted = true;
  end_security_window(window, state);
}

LRESULT on_security_command(HWND window, SecurityWindowState& state, WPARAM wparam, LPARAM lparam) {
  const auto id = static_cast<ControlId>(LOWORD(wparam));
  if (id == kEnterCommand || id == ctl::security::confirm) {
    accept_if_valid(window, state);
    return 0;
  }
  if (id == kEscapeCommand || id == ctl::security::cancel) {
    end_security_window(window, state);
    return 0;
  }
  const LRESULT answer = SendMessageW(state.app.window, WM_COMMAND, wparam, lparam);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
  return answer;
}

// The fields are borrowed from the main window, where its painter frames them: here this
// window has to, or they stand as bare edits on the background.
void paint_field_frames(HWND window, HDC dc, const App& app) {
  const Palette& palette = app.theme.palette;
  HPEN pen = CreatePen(PS_SOLID, 1, palette[kSlotBorder]);
  HBRUSH fill = CreateSolidBrush(palette[kSlotInput]);
  HGDIOBJ old_pen = SelectObject(dc, pen);
  HGDIOBJ old_brush = SelectObject(dc, fill);
  const int corner = scale(app, kSecurityFrameCorner);
  for (ControlId id : kSecurityFramedFields) {
    RECT field{};
    GetWindowRect(control_window(app, id), &field);
    MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&field), 2);
    const Rect frame = security_field_frame({field.left, field.top, field.right, field.bottom}, app.theme.dpi);
    RoundRect(dc, frame.left, frame.top, frame.right, frame.bottom, corner, corner);
  }
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
  DeleteObject(fill);
  DeleteObject(pen);
}

void paint_security_window(HWND window, SecurityWindowState& state) {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window, &paint);
  RECT client{};
  GetClientRect(window, &client);
  FillRect(dc, &client, state.app.theme.background);
  const std::int32_t m = scale(state.app, 24);
  SetBkMode(dc, TRANSPARENT);
  const auto line = [&](std::string_view text, FontRole font, std::size_t slot, int top, int bottom) {
    RECT box{m, scale(state.app, top), client.right - m, scale(state.app, bottom)};
    HGDIOBJ old = SelectObject(dc, theme_font(state.app, font));
    SetTextColor(dc, state.app.theme.palette[slot]);
    const std::wstring wide_text = wide(text);
    DrawTextW(dc, wide_text.c_str(), -1, &box, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, old);
  };
  line(tr("Szyfruj hasłem"), FontRole::Title, kSlotText, 16, 52);
  line(tr("Minimum 5 znaków"), FontRole::Small, kSlotSecondaryText, 54, 77);
  paint_field_frames(window, dc, state.app);
  EndPaint(window, &paint);
}

LRESULT CALLBACK security_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
  }
  auto* state = reinterpret_cast<SecurityWindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (state == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_PAINT: paint_security_window(window, *state); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_DRAWITEM:
    case kCaptionFitMessage:  // the driven tests measure the lent captions where they are
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: return SendMessageW(state->app.window, message, wparam, lparam);
    case WM_COMMAND: return on_security_command(window, *state, wparam, lparam);
    case WM_CLOSE: end_security_window(window, *state); return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

constexpr DWORD kSecurityWindowStyle = WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kSecurityWindowExStyle = WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME;

void register_security_class(HINSTANCE instance) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = security_window_proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = kSecurityWindowClass;
  RegisterClassExW(&window_class);  // a second registration fails harmlessly
}

// The window is as wide as its layout wants, or wider when the mouse-entropy option's one line
// needs it (a long translation, a large text size).
int security_window_width(const App& app) {
  const int margins = 2 * scale(app, 24);
  HWND option = control_window(app, ctl::mouse_entropy::option);
  const auto fit = caption_fit(app, option);
  // The caption's room is the control less its box: the box comes on top of what the text needs.
  RECT control{};
  GetClientRect(option, &control);
  const int needed = fit ? fit->needed_width + (control.right - fit->given_width) : 0;
  RECT outer{0, 0, needed + margins, 1};
  AdjustWindowRectEx(&outer, kSecurityWindowStyle, FALSE, kSecurityWindowExStyle);
  return std::max<int>(scale(app, kSecurityWindowWidth), outer.right - outer.left);
}

HWND create_security_window(App& app, SecurityWindowState& state) {
  RECT main{};
  GetWindowRect(app.window, &main);
  const int width = security_window_width(app);
  const int height = scale(app, kSecurityWindowHeight);
  const int left = main.left + (main.right - main.left - width) / 2;
  const int top = std::max<int>(0, main.top + (main.bottom - main.top - height) / 2);
  return CreateWindowExW(kSecurityWindowExStyle, kSecurityWindowClass, wide(tr("Szyfruj hasłem")).c_str(),
                         kSecurityWindowStyle, left, top, width, height, app.window, nullptr, app.instance, &state);
}

void borrow_controls(App& app, HWND window) {
  for (ControlId id : kSecurityWindowControls) {
    // A control scrolled out of the pack screen's viewport is clipped to nothing there; the
    // window shows it whole, and the pack screen's next layout clips it again.
    SetWindowRgn(control_window(app, id), nullptr, FALSE);
    SetParent(control_window(app, id), window);
    ShowWindow(control_window(app, id), SW_SHOW);
  }
  RECT client{};
  GetClientRect(window, &client);
  for (const auto& [id, place] : security_window_layout(client.right, client.bottom, app.theme.dpi)) {
    MoveWindow(control_window(app, id), place.x, place.y, place.width, place.height, TRUE);
  }
  // Formats other than the own one offer AES-256 alone.
  if (app.state.format != ArchiveFormat::Kovra) {
    for (ControlId id : {ControlId{ctl::pack::cipher_two}, ControlId{ctl::pack::cipher_twofish},
                         ControlId{ctl::pack::cipher_serpent}, ControlId{ctl::pack::cipher_three}}) {
      ShowWindow(control_window(app, id), SW_HIDE);
    }
  }
}

void return_controls(App& app) {
  for (ControlId id : kSecurityWindowControls) {
    ShowWindow(control_window(app, id), SW_HIDE);
    SetParent(control_window(app, id), app.window);
  }
}

// Returns the exit code of a WM_QUIT that ended the loop.
std::optional<int> run_modal_loop(HWND window, const SecurityWindowState& state) {
  MSG message{};
  while (!state.done) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got == -1) return std::nullopt;
    if (IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return std::nullopt;
}

}  // namespace

void run_security_window(App& app) {
  SecuritySnapshot snapshot = take_snapshot(app);
  register_security_class(app.instance);
  SecurityWindowState state{app};
  HWND window = create_security_window(app, state);
  if (window == nullptr) return;
  BOOL dark = is_dark(app.theme.palette) ? TRUE : FALSE;
  DwmSetWindowAttribute(window, kDarkTitleBarAttribute, &dark, sizeof(dark));
  app.controls_lent = true;
  borrow_controls(app, window);
  set_control_text(app, ctl::pack::status, "");
  app.state.password_on = true;
  set_password_visible(app, false);
  update_pack_password_meter(app);
  EnableWindow(app.window, FALSE);
  ShowWindow(window, SW_SHOW);
  SetFocus(control_window(app, ctl::pack::password));
  const std::optional<int> quit = run_modal_loop(window, state);
  return_controls(app);
  app.controls_lent = false;
  EnableWindow(app.window, TRUE);
  DestroyWindow(window);
  SetForegroundWindow(app.window);
  if (!state.accepted) restore_snapshot(app, snapshot);
  set_password_visible(app, false);
  set_control_text(app, ctl::pack::status, "");
  show_screen(app, app.state.screen);
  SetFocus(control_window(app, ctl::pack::start));
  if (quit) PostQuitMessage(*quit);
}

}  // namespace kovra::gui
