// Message boxes: the caller passes the text translated and the title in Polish.
#include "core/base/i18n.hpp"
#include "gui/shell/app_windows.hpp"

namespace kovra::gui {

namespace {

int show_box(HWND owner, std::string_view title, std::string_view text, UINT style) {
  return MessageBoxW(owner, wide(text).c_str(), wide(tr(title)).c_str(), style);
}

}  // namespace

void show_info_box(HWND owner, std::string_view title, std::string_view text) {
  show_box(owner, title, text, MB_ICONINFORMATION | MB_OK);
}

void show_error_box(HWND owner, std::string_view title, std::string_view text) {
  show_box(owner, title, text, MB_ICONERROR | MB_OK);
}

bool ask_yes_no(HWND owner, std::string_view title, std::string_view text) {
  return show_box(owner, title, text, MB_ICONWARNING | MB_YESNO) == IDYES;
}

bool ask_yes_no_default_no(HWND owner, std::string_view title, std::string_view text) {
  return show_box(owner, title, text, MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

BoxAnswer ask_yes_no_cancel(HWND owner, std::string_view title, std::string_view text) {
  switch (show_box(owner, title, text, MB_ICONINFORMATION | MB_YESNOCANCEL | MB_DEFBUTTON3)) {
    case IDYES: return BoxAnswer::Yes;
    case IDNO: return BoxAnswer::No;
    default: return BoxAnswer::Cancel;
  }
}

}  // namespace kovra::gui
