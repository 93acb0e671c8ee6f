/*
 * Looks up a control's role in the catalogue, then turns the role into a palette slot; the facts
 * matter only to the meter, the status line and the panel warning.
 */
#include "gui/flows/text_colours.hpp"

#include "gui/base/control_catalogue.hpp"
#include "gui/widgets/palette.hpp"

namespace kovra::gui {

ColourRole colour_role(ControlId id) { return control_roles(id).colour; }

std::size_t text_colour_slot(ColourRole role, const TextColourFacts& facts) {
  switch (role) {
    case ColourRole::Text:
    case ColourRole::ValueField: return kSlotText;
    case ColourRole::Meter:
      // Tested before the level's own colours: a too-short password at level 3 is still drawn as
      // an error.
      if (facts.meter_too_short) return facts.meter_level == 0 ? kSlotSecondaryText : kSlotError;
      if (facts.meter_level <= 1) return kSlotError;
      return facts.meter_level == 2 ? kSlotWarning : kSlotSuccess;
    case ColourRole::StatusLine: return facts.status_shown ? kSlotSuccess : kSlotError;
    case ColourRole::Error: return kSlotError;
    case ColourRole::Secondary: return kSlotSecondaryText;
    case ColourRole::Warning: return kSlotWarning;
    case ColourRole::PanelWarning: return facts.panel_warns ? kSlotWarning : kSlotSecondaryText;
  }
  return kSlotText;
}

}  // namespace kovra::gui
