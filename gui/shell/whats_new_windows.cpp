// The what's-new notice as a task dialog over the main window (whats_new.hpp decides).
#include "gui/shell/start_up_windows.hpp"

#include <commctrl.h>

#include "core/base/i18n.hpp"
#include "core/base/product.hpp"
#include "gui/screens/whats_new.hpp"
#include "gui/shell/shell_helpers.hpp"

namespace kovra::gui {
namespace {

// Both ids differ from the standard ones such as IDCANCEL, which the dialog reports when it is
// closed with Esc.
constexpr int kChangesButton = 100;
constexpr int kCloseButton = 101;

HRESULT CALLBACK whats_new_link_callback(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  // For this notification lparam points to the clicked link's address. S_OK leaves the dialog
  // open, so following the link does not dismiss the notice.
  if (notification == TDN_HYPERLINK_CLICKED) {
    open_https_url(system_shell_launcher(), narrow(reinterpret_cast<const wchar_t*>(lparam)));
  }
  return S_OK;
}

void show_notice(App& app, const std::string& address) {
  const std::string title(tr("Nowa wersja Kovra"));
  const std::string instruction = tr_format("Korzystasz z nowej wersji Kovra {0}.", {kProgramVersion});
  const std::string intro(tr("Zobacz, co się zmieniło w tej wersji:"));
  // The dialog's config stores only pointers, so each wide string is a named local that lives
  // until the dialog has closed.
  const std::wstring wide_title = wide(title), wide_instruction = wide(instruction);
  const std::wstring content = wide(intro + "\n\n<a href=\"" + address + "\">" + shown_link_text(address) + "</a>");
  const std::wstring changes = wide(tr("Co nowego…")), close = wide(tr("Zamknij"));
  const TASKDIALOG_BUTTON buttons[] = {{kChangesButton, changes.c_str()}, {kCloseButton, close.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = app.window;
  // Cancellation has to be allowed explicitly, as there is no standard cancel button; the link
  // needs the hyperlink flag to be clickable.
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = wide_title.c_str();
  config.pszMainIcon = TD_INFORMATION_ICON;
  config.pszMainInstruction = wide_instruction.c_str();
  config.pszContent = content.c_str();
  config.cButtons = 2;
  config.pButtons = buttons;
  // Enter closes the notice and does not open the browser.
  config.nDefaultButton = kCloseButton;
  config.pfCallback = whats_new_link_callback;
  int pressed = 0;
  // If the dialog cannot be shown, a plain message box gives the same text with the address
  // written out; no button choice exists then, so it returns.
  if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) {
    MessageBoxW(app.window, wide(instruction + "\n" + intro + "\n" + address).c_str(), wide_title.c_str(),
                MB_ICONINFORMATION | MB_OK);
    return;
  }
  if (pressed == kChangesButton) open_https_url(system_shell_launcher(), address);
}

}  // namespace

void show_whats_new(App& app, bool may_show, bool ordinary) {
  const WhatsNewPlan plan = plan_whats_new(app.settings.seen_version, kProgramVersion, may_show, ordinary);
  if (plan.remember) {
    app.settings.seen_version = std::string(kProgramVersion);
    // The version is saved before the notice appears. If saving fails, nothing is shown, since the
    // same notice could otherwise return at every start.
    if (!save_settings(app.settings)) return;
  }
  if (!plan.show) return;
  show_notice(app, change_list_address(kProductHost, language_code(active_language()), kProgramVersion));
}

}  // namespace kovra::gui
