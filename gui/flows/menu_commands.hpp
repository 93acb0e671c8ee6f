// Where the command dispatcher takes each item of the menu bar: at any time, also while a task
// runs (the display and settings items, About, closing), or only past the gate like a screen's
// buttons (everything that starts a flow). The window registers its menu actions through this
// table (`CommandRouter::on_menu`), so an item's stage is decided here and nowhere else.
//
//   router.on_menu(cmd::new_archive, [&app](ControlId) { pick_and_pack(app); });   // gated: a flow starts
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "gui/base/menu_bar.hpp"

namespace kovra::gui {

enum class CommandStage : std::uint8_t { AnyTime, Gated };

struct MenuCommandRow {
  MenuCommand command = 0;
  CommandStage stage = CommandStage::Gated;
};

std::span<const MenuCommandRow> menu_command_rows();
// None for an id that is not a menu item.
std::optional<CommandStage> menu_command_stage(MenuCommand command);

}  // namespace kovra::gui
