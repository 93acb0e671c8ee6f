// What the pack flow keeps between messages: the home list, the paths the pack screen is about
// to pack, the choices only the flows read, where the advanced options return to, the folder of
// the last result, and what the painter shows for the flow's screens.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "gui/base/screens.hpp"
#include "gui/screens/pack/pack_choices.hpp"
#include "gui/screens/pack/selection_rows.hpp"

namespace kovra::gui {

struct PackFlowState {
  std::vector<std::filesystem::path> selection;  // the home list
  std::vector<SelectionRow> home_rows;           // what its list view shows
  std::vector<std::filesystem::path> sources;
  PackChoices choices;
  Screen advanced_return = Screen::Pack;
  std::string result_folder;
  // The password meter's level 0-4, and whether its words say "Minimum 5 znaków" (coloured
  // apart from the levels' words).
  std::uint8_t meter_level = 0;
  bool meter_too_short = false;
  // The home panel's description warns that the chosen format took the password away.
  bool home_panel_warns = false;
  // The outcome the result screen's painted mark stands for.
  bool result_success = true;
  // The pack screen's notice (the profile line or a confirmation) with its glyph (the notice
  // glyph while empty); no strip while the text is empty.
  std::string notice;
  std::string_view notice_glyph;
};

}  // namespace kovra::gui
