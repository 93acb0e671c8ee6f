// The end of a piece of work and the wiping of the window's secrets, each one function that walks
// the registered flows: every way out ("Gotowe", the contents screen's "Wstecz", Escape, leaving
// the open prompt or the send flow) drops the same things, and every road that must leave no
// secret behind (cancel, the installer ending the program, the window closing) wipes the same.
#include "gui/base/control_catalogue.hpp"
#include "gui/flows/work_end.hpp"
#include "gui/shell/app_windows.hpp"
#include "gui/shell/held_secrets.hpp"

namespace kovra::gui {

namespace {

void each_flow(App& app, std::function<void()> ScreenFlow::*hook) {
  for (const ScreenFlow& flow : app.screen_flows) {
    if (flow.*hook) (flow.*hook)();
  }
}

}  // namespace

void clear_password_fields(App& app) {
  for (ControlId id : password_fields()) set_control_text(app, id, "");
  for (ControlId id : password_message_lines()) set_control_text(app, id, "");
  each_flow(app, &ScreenFlow::password_fields_emptied);
}

void return_to_start(App& app) {
  each_flow(app, &ScreenFlow::work_ending);
  clear_password_fields(app);
  if (start_screen(app.settings.pdf_mode) == Screen::PdfProtect) return pdf_protect_reset(app, std::nullopt, false);
  show_screen(app, Screen::Home);
}

// The flows first take back what they show of their secrets (the vault's list, the generator's
// buttons), which needs the secrets still there; then every secret goes in one place.
void clear_pending_open(App& app) {
  each_flow(app, &ScreenFlow::secrets_wiping);
  wipe_every_secret({app.open, app.secrets, app.send, app.pdf_protect},
                    [&app](ControlId id) { set_control_text(app, id, ""); });
  each_flow(app, &ScreenFlow::password_fields_emptied);
}

void register_work_end(App& app) {
  for (const WorkEnd& end : work_ending_commands()) {
    app.router.on_screen(end.screen, {end.command}, [&app](ControlId) { return_to_start(app); });
  }
}

}  // namespace kovra::gui
