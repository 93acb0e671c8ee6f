// Every child control of the main window as one row, in creation order. The rows live with
// their screens (each screen folder's `*_controls.cpp`, in the terms of control_traits.hpp); this
// joins them, and only the top bar, which is no screen's, has its rows here.
//
//   {ctl::pack::strength, Static, kLabel, "", false, {.font = Small, .colour = ColourRole::Meter}},
//
// The creation order is the z-order of the children and so the keyboard order of every screen
// but the pack screen. Captions are Polish; those marked as translated go through `tr` when the
// controls are created, the others (format and cipher names, glyphs) stay as they are. Controls
// whose text the flows fill start empty. What depends on the screen's state (which controls a
// screen shows, which toggle is chosen, what Enter and Escape do) is no trait: those rules read
// the state (control_lists.hpp, dialog_keys.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gui/base/control_ids.hpp"
#include "gui/base/control_traits.hpp"
#include "gui/base/geometry.hpp"

namespace kovra::gui {

std::span<const ControlTraits> control_catalogue();
std::optional<ControlTraits> control_traits(ControlId id);
// The roles of a control's row; the defaults for an id that is no control.
ControlRoles control_roles(ControlId id);
std::span<const ListColumn> list_columns(ControlId id);
// The fields a person types a password into (masked and editable), in creation order.
std::vector<ControlId> password_fields();
bool list_single_selection(ControlId id);

}  // namespace kovra::gui
