// The controls of the new profile and profile manager screens: their names, their rows (everything
// about a control that never changes: class, style, caption, look), which of them each screen
// shows in its present state and every id each screen answers. control_ids.hpp joins the names of
// all screen folders, control_catalogue.cpp their rows in creation order, control_lists.cpp their
// screens.
#pragma once

#include <span>
#include <vector>

#include "gui/base/control_names.hpp"
#include "gui/base/control_traits.hpp"

// X(screen, name, number)
#define KOVRA_NEW_PROFILE_CONTROLS(X)                                                            \
  X(new_profile, heading, 236) X(new_profile, step, 237) X(new_profile, description, 238)         \
  X(new_profile, summary, 239) X(new_profile, back, 240) X(new_profile, next, 241)                \
  X(new_profile, cancel, 242)

#define KOVRA_PROFILES_CONTROLS(X)                                                               \
  X(profiles, heading, 243) X(profiles, note, 244) X(profiles, list, 245) X(profiles, add, 246)   \
  X(profiles, edit, 247) X(profiles, remove, 248) X(profiles, use, 249) X(profiles, close, 2401)

namespace kovra::gui {

namespace ctl {
KOVRA_CONTROL_ENUM(new_profile, KOVRA_NEW_PROFILE_CONTROLS)
KOVRA_CONTROL_ENUM(profiles, KOVRA_PROFILES_CONTROLS)
}  // namespace ctl

struct ScreenState;

// The folder's rows in the batches they are created in; the batches of all folders interleave.
struct ProfilesRows {
  std::span<const ControlTraits> new_profile;
  std::span<const ControlTraits> profiles;
};
ProfilesRows profiles_control_rows();

// Which controls each screen shows in its present state, in the screen's order (without the
// top bar), and every id the screen answers.
std::vector<ControlId> new_profile_shown_controls(const ScreenState& state);
std::span<const ControlId> new_profile_handled_ids();
std::vector<ControlId> profile_manager_shown_controls(const ScreenState& state);
std::span<const ControlId> profile_manager_handled_ids();

}  // namespace kovra::gui
