// Message boxes: the caller passes the text translated and the title in Polish.
#include "core/base/i18n.hpp"
#include "gui/shell/app_windows.hpp"
#include <commctrl.h>

namespace kovra::gui {

namespace {

// The strings made by wide() live until the full expression ends, so their pointers hold while the
// modal box is open. Returns the pressed button's ID, or 0 if the box could not be shown.
int show_box(HWND owner, std::string_view title, std::string_view text, UINT style) {
  return MessageBoxW(owner, wide(text).c_str(), wide(tr(title)).c_str(), style);
}

// Answers S_OK to every notification, so the dialog stays open after a link click.
HRESULT CALLBACK on_task_dialog_event(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR data) {
  // The pointer comes from lpCallbackData and stays valid because TaskDialogIndirect blocks while
  // the caller's dialog description exists.
  const auto* dialog = reinterpret_cast<const InfoTaskDialog*>(data);
  if (notification == TDN_HYPERLINK_CLICKED && dialog->on_link) {
    dialog->on_link(narrow(reinterpret_cast<const wchar_t*>(lparam)));
  }
  return S_OK;
}

}  // namespace

void show_info_box(HWND owner, std::string_view title, std::string_view text) {
  show_box(owner, title, text, MB_ICONINFORMATION | MB_OK);
}

void show_error_box(HWND owner, std::string_view title, std::string_view text) {
  show_box(owner, title, text, MB_ICONERROR | MB_OK);
}

// A box that fails to open returns 0, which counts as No.
bool ask_yes_no(HWND owner, std::string_view title, std::string_view text) {
  return show_box(owner, title, text, MB_ICONWARNING | MB_YESNO) == IDYES;
}

// The second button is the default, so a quick Enter answers No.
bool ask_yes_no_default_no(HWND owner, std::string_view title, std::string_view text) {
  return show_box(owner, title, text, MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

BoxAnswer ask_yes_no_cancel(HWND owner, std::string_view title, std::string_view text) {
  // Escape, closing the box and a failed box (0) all reach the default case and count as Cancel.
  switch (show_box(owner, title, text, MB_ICONINFORMATION | MB_YESNOCANCEL | MB_DEFBUTTON3)) {
    case IDYES: return BoxAnswer::Yes;
    case IDNO: return BoxAnswer::No;
    default: return BoxAnswer::Cancel;
  }
}

std::optional<int> show_info_task_dialog(HWND owner, const InfoTaskDialog& dialog) {
  const std::wstring title = wide(dialog.title), instruction = wide(dialog.instruction), content = wide(dialog.content);
  std::vector<std::wstring> captions;
  for (const TaskDialogButton& button : dialog.buttons) captions.push_back(wide(button.text));
  // Filled only once captions is complete: growing that vector could move its short strings and
  // leave earlier c_str() pointers dangling.
  std::vector<TASKDIALOG_BUTTON> buttons;
  for (std::size_t at = 0; at < captions.size(); ++at) buttons.push_back({dialog.buttons[at].id, captions[at].c_str()});
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = owner;
  // The cancellation flag lets Escape close the dialog even without a Cancel button; pressed is
  // then IDCANCEL.
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_INFORMATION_ICON;
  config.pszMainInstruction = instruction.c_str();
  config.pszContent = content.c_str();
  config.cButtons = static_cast<UINT>(buttons.size());
  config.pButtons = buttons.data();
  config.nDefaultButton = dialog.default_button;
  config.pfCallback = on_task_dialog_event;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&dialog);
  int pressed = 0;
  // nullopt means the dialog failed to run, not that the user dismissed it.
  if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) return std::nullopt;
  return pressed;
}

}  // namespace kovra::gui
