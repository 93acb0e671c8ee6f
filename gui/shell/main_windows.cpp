// kovra.exe: the windowed program's interactive instance.
// windows.h first: the system headers below depend on it.
#include "gui/shell/app_windows.hpp"
#include "gui/base/menu_bar.hpp"
#include <commctrl.h>
#include <ole2.h>

#include <cstdlib>
#include <iterator>

#include "core/base/i18n.hpp"
#include "gui/screens/pack/home_mode.hpp"
#include "gui/shell/scrolling_windows.hpp"
#include "gui/shell/start_up_windows.hpp"
#include "gui/widgets/scale.hpp"

using namespace kovra;
using namespace kovra::gui;

namespace {

void read_settings(App& app) {
  app.settings = load_settings();
  set_language(language_from_code(app.settings.language));
  app.theme_mode = theme_mode_from_name(app.settings.theme);
  app.text_size = normalized_text_size(app.settings.text_scale);
  app.state.forced_contrast = app.settings.high_contrast;
  app.state.pdf_mode = app.settings.pdf_mode;
  app.state.home_mode = home_mode_of_action(app.settings.last_action);
}

bool register_window_class(HINSTANCE instance) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = main_window_proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));  // the program icon of kovra.rc
  window_class.lpszClassName = kMainWindowClass;
  return RegisterClassExW(&window_class) != 0;
}

// The window is made small and sized once the theme knows the layout dpi: the system's dpi alone
// would make it larger than a small monitor's work area (1560 x 1470 at 144 dpi).
HWND create_main_window(App& app) {
  constexpr int kInitialWidth = 800;
  constexpr int kInitialHeight = 780;
  return CreateWindowExW(0, kMainWindowClass, L"Kovra", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                         CW_USEDEFAULT, kInitialWidth, kInitialHeight, nullptr, build_menu_bar(), app.instance, &app);
}

// Ctrl+N, Ctrl+O, Ctrl+P, Ctrl+H and the text size on both plus and minus keys.
HACCEL create_accelerators() {
  ACCEL keys[] = {
      {FCONTROL | FVIRTKEY, 'N', cmd::new_archive}, {FCONTROL | FVIRTKEY, 'O', cmd::open_archive},
      {FCONTROL | FVIRTKEY, 'P', cmd::prepare_send}, {FCONTROL | FVIRTKEY, 'H', cmd::show_password},
      {FCONTROL | FVIRTKEY, VK_OEM_PLUS, cmd::text_larger}, {FCONTROL | FVIRTKEY, VK_ADD, cmd::text_larger},
      {FCONTROL | FVIRTKEY, VK_OEM_MINUS, cmd::text_smaller}, {FCONTROL | FVIRTKEY, VK_SUBTRACT, cmd::text_smaller},
  };
  return CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
}

int message_loop(App& app) {
  HWND window = app.window;
  HACCEL accelerators = create_accelerators();
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (take_window_key(app, message)) continue;
    if (paste_file_list(app, message)) continue;
    if (accelerators != nullptr && TranslateAcceleratorW(window, accelerators, &message)) continue;
    if (IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  install_panic_box_hook();
  apply_process_hardening();
  const ProcessStart start = process_start_from_arguments(command_line_arguments());
  if (const auto code = run_process_role(start)) return *code;
  const StartRequest request = start_request_of(start);
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  if (const HRESULT ole = OleInitialize(nullptr); FAILED(ole)) {
    show_error_box(nullptr, "Kovra", tr_format("Nie można uruchomić obsługi okien i przeciągania: {0}",
                                               {failure_code_text(static_cast<std::uint32_t>(ole))}));
    return 0;
  }
  static App app;
  app.instance = instance;
  const bool had_settings = settings_file_existed();
  app.automation = _wgetenv(L"KOVRA_WINDOW_AUTOMATION") != nullptr;
  // The driven tests keep a task running while a file of theirs exists.
  if (const wchar_t* hold = _wgetenv(L"KOVRA_TASK_HOLD"); app.automation && hold != nullptr) {
    app.tasks = TaskEngine(held_task_runner(hold));
  }
  read_settings(app);
  if (!register_window_class(instance) || create_main_window(app) == nullptr) return 1;
  app.theme = theme_new(light_palette(), 96);
  register_commands(app);
  init_task_support(app);
  register_drop_target(app);
  create_controls(app);
  apply_theme(app);
  fit_window_to_monitor(app);
  refresh_menu_checks(app);
  update_text_size_buttons(app);
  register_work_end(app);
  register_send_flow(app);
  register_profile_flow(app);  // before the pack flow: "Zmień opcje…" puts the save row's captions back first
  register_pack_flow(app);
  register_tools_flow(app);
  register_identity_flow(app);
  register_secret_tools(app);
  register_preview_flow(app);
  register_open_flow(app);
  register_custody_check(app);
  register_link_flow(app);
  register_update_flow(app);
  register_sandbox_command(app);
  register_explorer_menu_commands(app);
  // A menu item without its action would do nothing when chosen, and a click with two handlers
  // would run the one registered first: the driven tests refuse to start with either.
  if (app.automation && (!app.router.menu_commands_without_action().empty() || !app.router.double_claims().empty())) {
    return 3;
  }
  show_screen(app, Screen::Home);
  ShowWindow(app.window, show);
  UpdateWindow(app.window);
  finish_start_up(app, request, had_settings);
  const int code = message_loop(app);
  // The window has gone; background work ends here, before the program's statics do.
  app.tasks.shutdown();
  return code;
}
