// The controls of the identity screen: their names, their rows (everything about a control that
// never changes: class, style, caption, look), which of them each screen shows in its present
// state and every id each screen answers. control_ids.hpp joins the names of all screen folders,
// control_catalogue.cpp their rows in creation order, control_lists.cpp their screens.
#pragma once

#include <span>
#include <vector>

#include "gui/base/control_names.hpp"
#include "gui/base/control_traits.hpp"

// X(screen, name, number)
#define KOVRA_IDENTITY_CONTROLS(X)                                                               \
  X(identity, heading, 1790) X(identity, explanation, 1791) X(identity, current, 1792)            \
  X(identity, export_public_key, 1793) X(identity, choose_file, 1794) X(identity, form_heading, 1795) \
  X(identity, name_label, 1796) X(identity, name, 1797) X(identity, password_label, 1798)         \
  X(identity, password, 1799) X(identity, repeat_label, 1800) X(identity, repeat, 1801)           \
  X(identity, create, 1802) X(identity, message, 1803) X(identity, close, 1804)                   \
  X(identity, generate, 1820) X(identity, fido2, 1821) X(identity, change, 1822)                  \
  X(identity, current_password_label, 1823) X(identity, current_password, 1824)                   \
  X(identity, remove_fido2, 1825) X(identity, cancel, 1826) X(identity, hint, 1827)

namespace kovra::gui {

namespace ctl {
KOVRA_CONTROL_ENUM(identity, KOVRA_IDENTITY_CONTROLS)
}  // namespace ctl

struct ScreenState;
struct CheckBoxRow;

std::span<const ControlTraits> identity_control_rows();

// Which controls each screen shows in its present state, in the screen's order (without the
// top bar), and every id the screen answers.
std::vector<ControlId> identity_shown_controls(const ScreenState& state);
std::span<const ControlId> identity_handled_ids();
// The check boxes this folder's flow answers, each with the flag it shows.
std::span<const CheckBoxRow> identity_check_boxes();

}  // namespace kovra::gui
