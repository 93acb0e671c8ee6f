// The strength word beside a password meter (the pack and home password rows, the send wizard).
#pragma once

#include <string_view>

#include "gui/shell/app_windows.hpp"

namespace kovra::gui {

// Its room follows its text ("Minimum 5 znaków" is longer than the words that follow it), so a
// new word lays the screen out again.
void set_strength_word(App& app, ControlId id, std::string_view word);

}  // namespace kovra::gui
