// The what's-new notice as a task dialog over the main window (whats_new.hpp decides).
#include "gui/shell/start_up_windows.hpp"

#include "core/base/i18n.hpp"
#include "core/base/product.hpp"
#include "gui/screens/about/whats_new.hpp"
#include "gui/shell/shell_helpers.hpp"

namespace kovra::gui {
namespace {

constexpr int kChangesButton = 100;
constexpr int kCloseButton = 101;

void show_notice(App& app, const std::string& address) {
  const std::string title(tr("Nowa wersja Kovra"));
  const std::string instruction = tr_format("Korzystasz z nowej wersji Kovra {0}.", {kProgramVersion});
  const std::string intro(tr("Zobacz, co się zmieniło w tej wersji:"));
  const InfoTaskDialog notice{
      title,
      instruction,
      intro + "\n\n<a href=\"" + address + "\">" + shown_link_text(address) + "</a>",
      {{kChangesButton, tr_owned("Co nowego…")}, {kCloseButton, tr_owned("Zamknij")}},
      kCloseButton,
      [](std::string_view target) { open_https_url(system_shell_launcher(), target); }};
  const auto pressed = show_info_task_dialog(app.window, notice);
  // No result means the task dialog reported no button, so a plain message box carries the same
  // texts. It has no links, hence the full address instead of the shortened one.
  if (!pressed) {
    MessageBoxW(app.window, wide(instruction + "\n" + intro + "\n" + address).c_str(), wide(title).c_str(),
                MB_ICONINFORMATION | MB_OK);
    return;
  }
  // A click on the link inside the text goes through the callback above; this covers the button,
  // and closing the notice opens nothing.
  if (*pressed == kChangesButton) open_https_url(system_shell_launcher(), address);
}

}  // namespace

void show_whats_new(App& app, bool may_show, bool ordinary) {
  const WhatsNewPlan plan = plan_whats_new(app.settings.seen_version, kProgramVersion, may_show, ordinary);
  // Storing comes before showing, and a failed save ends here: the next start would still find the
  // old version in the file and announce the same one again.
  if (plan.remember) {
    app.settings.seen_version = std::string(kProgramVersion);
    if (!save_settings(app.settings)) return;
  }
  if (!plan.show) return;
  show_notice(app, change_list_address(kProductHost, language_code(active_language()), kProgramVersion));
}

}  // namespace kovra::gui
