// The self-extracting program's window: one UI thread, at most one extraction worker. The worker
// hands its outcome over in one slot under a lock and posts WM_APP+1. "Anuluj" while it runs
// sets its cancel flag and closes the window at once; the program waits for the worker, with no
// window left, so that it removes the file it was writing before the process ends.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/base/pipeline.hpp"
#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/crypto/secret.hpp"
#include "core/system/process_mitigations.hpp"
#include "core/system/win.hpp"
#include "sfx/stub.hpp"

namespace kovra {
namespace {

// Carries no data: the outcome waits in g_outcome, and the message just tells the UI thread to
// look there.
constexpr UINT kOutcomeMessage = WM_APP + 1;
constexpr int kWindowWidth = 560;

// Lives on stub_main's stack for the whole run. The UI thread owns the fields; the worker shares
// just cancel, by reference, so it must be joined before this object goes away.
struct StubState {
  std::filesystem::path own_path;
  StubArchive archive;
  bool busy = false;
  std::thread worker;
  CancelFlag cancel{0};
};

// Null until the controls exist and again after the message loop; meanwhile stub_wnd_proc leaves
// messages to the default handling.
StubState* g_state = nullptr;

// The folder travels with the result, so the one opened afterwards is the job's folder even if the
// edit field has changed since.
struct Outcome {
  std::string folder;
  Result<std::string> summary = std::string();
};
// Guards g_outcome, which the worker fills and the UI thread empties.
std::mutex g_outcome_lock;
std::optional<Outcome> g_outcome;

std::wstring wide(std::string_view utf8) { return path_from_utf8(utf8).wstring(); }

std::string window_text(HWND control) {
  const int length = GetWindowTextLengthW(control);
  // One unit more than the text, for the terminator GetWindowTextW writes; the resize below drops
  // it again.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return path_to_utf8(std::filesystem::path(text));
}

void show_box(HWND owner, std::string_view text, UINT icon) {
  MessageBoxW(owner, wide(text).c_str(), L"Kovra", MB_OK | icon);
}

// The stub runs from wherever the user saved it, often Downloads: no DLL planted beside it
// or hooked into it may run with its rights.
constexpr ProcessMitigation kSfxMitigations[] = {
    ProcessMitigation::LocalSystemImagesOnly, ProcessMitigation::StrictHandleChecks, ProcessMitigation::NoDynamicCode};

// GetModuleFileNameW returns the full buffer size when it has to cut the path, so only a shorter
// length proves the path complete. The buffer doubles from 512 to 32768 units; a failure or a
// still longer path gives an empty path.
std::filesystem::path own_executable_path() {
  for (DWORD size = 512; size < 65536; size *= 2) {
    std::wstring buffer(size, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) return {};
    if (length < size) return std::filesystem::path(buffer.substr(0, length));
  }
  return {};
}

DWORD style_of(StubControlKind kind) {
  switch (kind) {
    case StubControlKind::Label: return 0;
    case StubControlKind::Edit: return WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    case StubControlKind::PasswordEdit: return WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD;
    case StubControlKind::Button: return WS_TABSTOP;
    case StubControlKind::DefaultButton: return WS_TABSTOP | BS_DEFPUSHBUTTON;
  }
  return 0;
}

const wchar_t* class_of(StubControlKind kind) {
  switch (kind) {
    case StubControlKind::Label: return L"STATIC";
    case StubControlKind::Edit:
    case StubControlKind::PasswordEdit: return L"EDIT";
    default: return L"BUTTON";
  }
}

// The layout is in pixels at 96 dpi; the system's font grows with the screen's dpi, so the
// places grow with it or the texts are cut.
int at_dpi(int length, UINT dpi) { return MulDiv(length, static_cast<int>(dpi), 96); }

// For a child window the menu argument holds the control's id, which is what GetDlgItem looks up
// and WM_COMMAND reports.
void stub_create_control(HWND window, const StubControl& control) {
  const UINT dpi = GetDpiForWindow(window);
  HWND child = CreateWindowExW(0, class_of(control.kind), wide(control.text).c_str(),
                               style_of(control.kind) | WS_CHILD | WS_VISIBLE, at_dpi(control.x, dpi),
                               at_dpi(control.y, dpi), at_dpi(control.width, dpi), at_dpi(control.height, dpi), window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)),
                               GetModuleHandleW(nullptr), nullptr);
  // A new control starts with the old system font, so it is told to use this one. A stock object
  // needs no deleting.
  SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
}

void set_text(HWND window, int id, std::string_view text) { SetDlgItemTextW(window, id, wide(text).c_str()); }

// The password is read into a zeroed buffer, moved into a secret, and the field emptied at once.
std::optional<SecretBuffer> take_password(HWND window) {
  HWND field = GetDlgItem(window, kStubPasswordEdit);
  const int length = GetWindowTextLengthW(field);
  Wiped<std::vector<wchar_t>> typed(std::in_place, static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(field, typed->data(), length + 1);
  SetWindowTextW(field, L"");
  // A UTF-16 unit needs at most three UTF-8 bytes, so four per unit cannot run out: 10 units get
  // 41 bytes and need at most 30.
  Wiped<std::vector<char>> utf8(std::in_place, static_cast<std::size_t>(length) * 4 + 1, '\0');
  // Passing the length instead of -1 keeps the terminator out of the output, so bytes counts the
  // password alone.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, typed->data(), length, utf8->data(),
                                        static_cast<int>(utf8->size()), nullptr, nullptr);
  return secret_from_slice(std::as_bytes(std::span(utf8->data(), static_cast<std::size_t>(bytes))));
}

// Runs on the worker thread. The job is its own copy, so the window's fields can change meanwhile;
// the cancel flag is shared, so the UI thread can stop it.
void run_worker(StubJob job, HWND window, const CancelFlag& cancel) {
  Outcome outcome{job.folder, std::string()};
  // An exception leaving a thread function would end the process, so a standard one becomes a
  // failed outcome that the window can show.
  try {
    outcome.summary = run_stub_job(job, cancel);
  } catch (const std::exception& fault) {
    outcome.summary = fail(CoreError::invalid_input(std::string("Błąd wewnętrzny: ") + fault.what()));
  }
  {
    const std::lock_guard guard(g_outcome_lock);
    g_outcome = std::move(outcome);
  }
  // Posted after the slot is filled and the lock released, so the UI thread finds the outcome when
  // the message arrives. Posting does not wait for the window.
  PostMessageW(window, kOutcomeMessage, 0, 0);
}

// Reads the fields, lets check_stub_input refuse them, and only then marks the state busy and
// starts the worker. A refusal returns with the button still enabled, so the user can correct the
// input and try again.
void start_extraction(HWND window, StubState& state) {
  const std::string folder_typed = window_text(GetDlgItem(window, kStubFolderEdit));
  // Asks for the length alone, so this test makes no copy of the password.
  const bool password_empty = state.archive.needs_password &&
                              GetWindowTextLengthW(GetDlgItem(window, kStubPasswordEdit)) == 0;
  const std::string key_file =
      state.archive.needs_key_file ? window_text(GetDlgItem(window, kStubKeyFileEdit)) : std::string();
  StubJob job;
  job.own_path = state.own_path;
  job.folder = std::string(trim_white_space(folder_typed));
  // Taking the password empties its field, so it is left in place while the folder is blank and
  // need not be typed again.
  if (state.archive.needs_password && !password_empty && !trim_white_space(folder_typed).empty()) {
    job.password = take_password(window);
  }
  if (auto warning = check_stub_input({folder_typed, password_empty, key_file}, state.archive)) {
    show_box(window, *warning, MB_ICONWARNING);
    return;
  }
  if (state.archive.needs_key_file) job.factors.key_file = path_from_utf8(trim_white_space(key_file));
  job.factors.window = window;
  job.factors.fido2 = state.archive.needs_fido2;
  state.busy = true;
  set_text(window, kStubStatus,
           state.archive.needs_fido2 ? "Potwierdź kluczem sprzętowym, potem rozpakowywanie…"
                                     : "Sprawdzanie hasła i rozpakowywanie…");
  EnableWindow(GetDlgItem(window, kStubExtractButton), FALSE);
  // Assigning to a std::thread that is still joinable ends the process, so an earlier worker is
  // joined first.
  if (state.worker.joinable()) state.worker.join();
  // Cleared before the thread exists; clearing it later could erase a cancel request meant for
  // this run.
  state.cancel.store(0);
  // std::thread copies its arguments, so std::cref is needed for the worker to see the same flag
  // the UI thread sets. The job is moved in, password included.
  state.worker = std::thread(run_worker, std::move(job), window, std::cref(state.cancel));
}

// Builds the full path from the system directory's parent, for example C:\Windows\System32 to
// C:\Windows\explorer.exe, so no search path is involved. The quotes keep a folder with spaces as
// one argument. If the directory is unknown, nothing opens; the extraction is already done.
void open_explorer_on(std::string_view folder) {
  auto system = system_directory();
  if (!system || !system->has_parent_path()) return;
  const std::filesystem::path explorer = system->parent_path() / L"explorer.exe";
  const std::wstring parameters = L"\"" + wide(folder) + L"\"";
  ShellExecuteW(nullptr, L"open", explorer.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
}

// Runs on the UI thread when the worker's message arrives. Success ends the program through
// DestroyWindow; failure leaves the window ready for another attempt.
void finish_extraction(HWND window, StubState& state) {
  std::optional<Outcome> outcome;
  {
    const std::lock_guard guard(g_outcome_lock);
    // Takes the outcome and leaves the slot empty in one step, so the lock is not held while the
    // message boxes below wait for the user.
    outcome.swap(g_outcome);
  }
  if (!outcome) return;
  // Posting the message is the worker's last act, so this join hardly waits.
  if (state.worker.joinable()) state.worker.join();
  state.busy = false;
  EnableWindow(GetDlgItem(window, kStubExtractButton), TRUE);
  if (outcome->summary) {
    set_text(window, kStubStatus, "Gotowe.");
    show_box(window, *outcome->summary, MB_ICONINFORMATION);
    open_explorer_on(outcome->folder);
    DestroyWindow(window);
    return;
  }
  const std::string text = stub_failure_text(outcome->summary.error());
  // The status line has room for a single line; the box that follows shows the full text.
  set_text(window, kStubStatus, first_line(text));
  show_box(window, text, MB_ICONERROR);
}

// "Anuluj" stops a running worker at its next block and closes the window at once; the wait
// for the worker (which removes the file being written and keeps the finished ones) happens in
// stub_main after the message loop, so the window never hangs on it. The worker's last post
// then goes to a window that is gone, and is dropped.
void cancel_and_close(HWND window, StubState& state) {
  // The flag is set first. DestroyWindow then sends WM_DESTROY before it returns, which posts the
  // quit message that ends the loop and lets stub_main go on to join the worker. With no worker
  // running, the flag has no effect and the window just closes.
  state.cancel.store(1);
  DestroyWindow(window);
}

// Needs the COM set-up done in stub_main. None means the user cancelled or a call failed; the
// callers then leave the edit field as it was.
std::optional<std::wstring> pick_with_dialog(HWND window, bool folder) {
  IFileOpenDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) {
    return std::nullopt;
  }
  // The dialog's default options are read first and added to, because SetOptions replaces the
  // whole set. FOS_FORCEFILESYSTEM limits the choice to items that have a real path, which
  // SIGDN_FILESYSPATH asks for below.
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_FORCEFILESYSTEM | (folder ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST));
  if (!folder) dialog->SetTitle(L"Wskaż plik-klucz do tego archiwum");
  std::optional<std::wstring> chosen;
  IShellItem* item = nullptr;
  if (SUCCEEDED(dialog->Show(window)) && SUCCEEDED(dialog->GetResult(&item))) {
    PWSTR path = nullptr;
    if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
      // Copies the text before the shell's buffer, which the caller must free, is released.
      chosen = path;
      CoTaskMemFree(path);
    }
    item->Release();
  }
  dialog->Release();
  return chosen;
}

void about_box(HWND window) {
  show_box(window, "Kovra " + std::string(kStubVersion) + " - archiwum samorozpakowujące się.", MB_ICONINFORMATION);
}

// Buttons and the menu item arrive here alike, by id. The notification code is not looked at, so
// messages from the edit fields, such as a change of text, fall to the default and do nothing.
LRESULT on_command(HWND window, StubState& state, int id) {
  switch (id) {
    case kStubFolderButton:
      if (auto folder = pick_with_dialog(window, true)) SetDlgItemTextW(window, kStubFolderEdit, folder->c_str());
      return 0;
    case kStubKeyFileButton:
      if (auto file = pick_with_dialog(window, false)) SetDlgItemTextW(window, kStubKeyFileEdit, file->c_str());
      return 0;
    case kStubExtractButton:
      // Second guard beside the disabled button: one worker at a time shares the state.
      if (!state.busy) start_extraction(window, state);
      return 0;
    case kStubCancelButton: cancel_and_close(window, state); return 0;
    case kStubAboutItem: about_box(window); return 0;
    default: return 0;
  }
}

LRESULT CALLBACK stub_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  StubState* state = g_state;
  if (state == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_CLOSE:
      // While a worker runs, the title bar's close button does nothing; the cancel button is the
      // way out, since it also sets the flag.
      if (!state->busy) DestroyWindow(window);
      return 0;
    case WM_COMMAND: return on_command(window, *state, LOWORD(wparam));
    case kOutcomeMessage: finish_extraction(window, *state); return 0;
    case WM_CTLCOLORSTATIC:
      // Labels on the window's own background, not the dialog grey.
      SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
      // The returned brush paints behind the label's text. It belongs to the system and must not
      // be deleted.
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    default: return DefWindowProcW(window, message, wparam, lparam);
  }
}

// The window is created hidden, so the user first sees it with its menu and controls in place. Its
// styles include no sizing border, and its height depends on which fields the archive needs.
HWND create_main_window(const StubState& state) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = stub_wnd_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(1));
  window_class.hIconSm = window_class.hIcon;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A class background given as a system colour is the colour's index plus one, since zero would
  // mean no brush. It is the same colour the labels get in WM_CTLCOLORSTATIC.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = L"KovraSfx";
  RegisterClassExW(&window_class);
  // No window exists yet to ask, so the system dpi sizes the frame; the controls later use the
  // window's own.
  const UINT dpi = GetDpiForSystem();
  return CreateWindowExW(WS_EX_CONTROLPARENT, L"KovraSfx", wide(kStubTitle).c_str(),
                         WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT, CW_USEDEFAULT, at_dpi(kWindowWidth, dpi),
                         at_dpi(stub_window_height(state.archive), dpi), nullptr, nullptr, window_class.hInstance,
                         nullptr);
}

// The item sits directly in the bar with no submenu, so one click sends WM_COMMAND. Once set, the
// menu is destroyed together with the window.
void add_menu(HWND window) {
  HMENU bar = CreateMenu();
  const std::wstring caption = wide("O programie Kovra " + std::string(kStubVersion));
  AppendMenuW(bar, MF_STRING, kStubAboutItem, caption.c_str());
  SetMenu(window, bar);
}

int run_message_loop(HWND window) {
  MSG message{};
  // GetMessageW returns 0 for the quit message and -1 on an error, so testing for more than 0
  // stops on both.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Gives this ordinary window a dialog's keys, such as Tab between fields and Enter for the
    // default button. A message it has handled must not be dispatched again.
    if (IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

// The order matters: mitigations come before any other work, the archive is read before a window
// is built from its needs, and the worker is joined before state is destroyed.
int stub_main() {
  apply_process_mitigations(kSfxMitigations);
  StubState state;
  state.own_path = own_executable_path();
  auto archive = read_stub_archive(state.own_path);
  if (!archive) {
    show_box(nullptr, kNoArchiveText, MB_ICONERROR);
    return 0;
  }
  state.archive = std::move(*archive);
  // The file dialog is a shell COM object and needs a single-threaded apartment on the thread that
  // shows it.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  HWND window = create_main_window(state);
  if (window == nullptr) return 0;
  add_menu(window);
  for (const StubControl& control : stub_controls(state.archive, state.own_path)) stub_create_control(window, control);
  // Set once the controls exist and before the window is shown, so the first click already finds
  // the state.
  g_state = &state;
  ShowWindow(window, SW_SHOWNORMAL);
  SetFocus(GetDlgItem(window, state.archive.needs_password ? kStubPasswordEdit : kStubExtractButton));
  run_message_loop(window);
  g_state = nullptr;
  // The process must not end while a cancelled worker still writes or cleans up.
  if (state.worker.joinable()) state.worker.join();
  return 0;
}

}  // namespace
}  // namespace kovra

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return kovra::stub_main(); }
