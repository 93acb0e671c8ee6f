// The end of a piece of work: which buttons end it and where the window goes back to. Whatever
// ends it, the window drops what the work left over (sources, the opened archive, the batch, key
// files, kept passwords) in one place, return_to_start, so a way out cannot forget part of it.
#pragma once

#include <span>

#include "gui/base/geometry.hpp"
#include "gui/base/screens.hpp"

namespace kovra::gui {

// The PDF protection screen while the program runs in PDF mode, else the home screen.
Screen start_screen(bool pdf_mode);

struct WorkEnd {
  Screen screen = Screen::Home;
  ControlId command = 0;
};
// The buttons that end the work (Enter and Escape reach them through dialog_keys.hpp); the open
// prompt's "Wstecz" ends it too outside a batch, which its own flow decides.
std::span<const WorkEnd> work_ending_commands();

}  // namespace kovra::gui
