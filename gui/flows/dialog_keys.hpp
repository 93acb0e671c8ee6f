// What Enter (command 1) and Escape (command 2) do on each screen. The window carries out the
// step; on a screen where the key has no meaning the step is Nothing.
//
//   const KeyStep step = escape_step(app.state.screen);
#pragma once

#include <cstdint>

#include "gui/base/screens.hpp"

namespace kovra::gui {

struct KeyStep {
  enum class Kind : std::uint8_t {
    Nothing,
    Command,     // the command `command`, as if its button was clicked
    ShowScreen,  // show `screen`
    CancelTask,
    FlowStep,  // a step of a screen flow (opening, extracting, returning to start, the vault...)
  };
  Kind kind = Kind::Nothing;
  ControlId command = 0;
  Screen screen = Screen::Home;

  bool operator==(const KeyStep&) const = default;
};

// `focused` is the id of the control that has the focus (0 for none).
KeyStep enter_step(Screen screen, ControlId focused = 0);
KeyStep escape_step(Screen screen);

}  // namespace kovra::gui
