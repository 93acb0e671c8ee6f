// The text colour of each label and edit of the main window. A control has a colour role; the
// role and what the window shows at the moment (the meter's level, whether a status message
// stands, the home panel's warning) give the palette slot its text is drawn in.
//
//   const std::size_t ink = text_colour_slot(colour_role(id), facts);
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/base/control_catalogue.hpp"
#include "gui/base/geometry.hpp"

namespace kovra::gui {

// The colour role of a control's row (ColourRole, with the control catalogue).
ColourRole colour_role(ControlId id);

// What the window shows now, as far as the roles need it; the caller fills only what the
// control's role reads.
struct TextColourFacts {
  std::uint8_t meter_level = 0;    // 0-4
  bool meter_too_short = false;    // the meter shows "Minimum 5 znaków"
  bool status_shown = false;       // the label still shows its status message
  bool panel_warns = false;
};

std::size_t text_colour_slot(ColourRole role, const TextColourFacts& facts);

}  // namespace kovra::gui
