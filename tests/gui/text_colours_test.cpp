/*
 * Checks which palette slot a control's text gets. The choice takes two steps: colour_role maps a
 * control id to a role, and text_colour_slot turns that role plus the current facts into a slot.
 * Meters, status lines and panel warnings change with the facts, while the controls in the last
 * table are checked with empty facts.
 */
#include "gui/flows/text_colours.hpp"

#include <gtest/gtest.h>

#include "gui/base/control_ids.hpp"
#include "gui/widgets/palette.hpp"

namespace kovra::gui {
namespace {

TEST(TextColours, MetersColourTheirWordByLevelAndTheShortNoticeApart) {
  struct Case {
    std::uint8_t level;
    bool too_short;
    std::size_t slot;
  };
  // The short notice outranks the level: level 4 with too_short is still an error. Without the
  // notice, levels 0 and 1 are errors, 2 is a warning, 3 and 4 are success.
  const Case cases[] = {
      {0, true, kSlotSecondaryText},  // the empty field: the notice is a hint
      {1, true, kSlotError},          // typed but too short: the notice is a fault
      {4, true, kSlotError},
      {0, false, kSlotError},
      {1, false, kSlotError},
      {2, false, kSlotWarning},
      {3, false, kSlotSuccess},
      {4, false, kSlotSuccess},
  };
  for (const Case& c : cases) {
    const TextColourFacts facts{.meter_level = c.level, .meter_too_short = c.too_short};
    // The level is cast to int because a std::uint8_t would be printed as a character.
    EXPECT_EQ(text_colour_slot(ColourRole::Meter, facts), c.slot) << int(c.level) << ' ' << c.too_short;
  }
  EXPECT_EQ(colour_role(ctl::pack::strength), ColourRole::Meter);
  EXPECT_EQ(colour_role(ctl::send::strength), ColourRole::Meter);
}

TEST(TextColours, MessageLinesAreSuccessWhileTheirStatusStandsElseErrors) {
  for (ControlId line : {ControlId{ctl::pack::status}, ControlId{ctl::vault::message}}) {
    EXPECT_EQ(colour_role(line), ColourRole::StatusLine) << line;
  }
  EXPECT_EQ(text_colour_slot(ColourRole::StatusLine, {.status_shown = true}), kSlotSuccess);
  // With empty facts a status line falls back to the error colour, so a success message needs
  // status_shown set.
  EXPECT_EQ(text_colour_slot(ColourRole::StatusLine, {}), kSlotError);
  EXPECT_EQ(text_colour_slot(ColourRole::PanelWarning, {.panel_warns = true}), kSlotWarning);
  EXPECT_EQ(text_colour_slot(ColourRole::PanelWarning, {}), kSlotSecondaryText);
}

TEST(TextColours, FixedRolesOfErrorsWarningsHintsAndValues) {
  struct Case {
    ControlId id;
    std::size_t slot;
  };
  const Case cases[] = {
      {ctl::prompt::message, kSlotError},     {ctl::send::no_password_warning, kSlotError},
      {ctl::identity::message, kSlotError},   {ctl::advanced::message, kSlotWarning},
      {ctl::contents::notes, kSlotWarning},   {ctl::pack::cipher_note, kSlotSecondaryText},
      {ctl::home::status, kSlotSecondaryText}, {ctl::pack::length_unit, kSlotSecondaryText},
      {ctl::result::text, kSlotText},         {ctl::pack::password_label, kSlotText},
  };
  for (const Case& c : cases) EXPECT_EQ(text_colour_slot(colour_role(c.id), {}), c.slot) << c.id;
  // Slot kSlotText is also what the password label gets, so the role is checked by itself here.
  EXPECT_EQ(colour_role(ctl::result::text), ColourRole::ValueField);
}

}  // namespace
}  // namespace kovra::gui
