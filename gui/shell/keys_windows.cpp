// Enter and Escape on the main window: the step the current screen gives them.
#include "gui/flows/dialog_keys.hpp"
#include "gui/shell/app_windows.hpp"

namespace kovra::gui {

namespace {

// Both key handlers end here. A command reaches the router with the current screen and whether a
// task is running; FlowStep and Nothing do nothing on the main window, so that key press is
// dropped.
void carry_out(App& app, const KeyStep& step) {
  switch (step.kind) {
    case KeyStep::Kind::Command: app.router.forward(step.command, {app.state.screen, app.tasks.running()}); return;
    case KeyStep::Kind::ShowScreen: show_screen(app, step.screen); return;
    case KeyStep::Kind::CancelTask: cancel_task(app); return;
    case KeyStep::Kind::FlowStep:
    case KeyStep::Kind::Nothing: return;
  }
}

}  // namespace

void on_enter_key(App& app) {
  HWND focus = GetFocus();
  // A focus that is missing or lies outside the main window becomes control 0.
  const ControlId focused =
      focus != nullptr && IsChild(app.window, focus) ? static_cast<ControlId>(GetDlgCtrlID(focus)) : ControlId{0};
  carry_out(app, enter_step(app.state.screen, focused));
}

void on_escape_key(App& app) { carry_out(app, escape_step(app.state.screen)); }

}  // namespace kovra::gui
