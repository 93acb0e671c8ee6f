// The controls of the PDF preview screen: their names, their rows (everything about a control that
// never changes: class, style, caption, look), which of them each screen shows in its present
// state and every id each screen answers. control_ids.hpp joins the names of all screen folders,
// control_catalogue.cpp their rows in creation order, control_lists.cpp their screens.
#pragma once

#include <span>
#include <vector>

#include "gui/base/control_names.hpp"
#include "gui/base/control_traits.hpp"

// X(screen, name, number)
#define KOVRA_PREVIEW_CONTROLS(X)                                                                \
  X(preview, heading, 801) X(preview, information, 802) X(preview, text, 803)                     \
  X(preview, back, 804) X(preview, open_in_program, 805) X(preview, save_as, 806)                 \
  X(preview, previous_page, 807) X(preview, next_page, 808) X(preview, page_number, 809)          \
  X(preview, sandbox, 810) X(preview, previous_file, 811) X(preview, next_file, 812)

namespace kovra::gui {

namespace ctl {
KOVRA_CONTROL_ENUM(preview, KOVRA_PREVIEW_CONTROLS)
}  // namespace ctl

struct ScreenState;

std::span<const ControlTraits> preview_control_rows();

// Which controls each screen shows in its present state, in the screen's order (without the
// top bar), and every id the screen answers.
std::vector<ControlId> preview_shown_controls(const ScreenState& state);
std::span<const ControlId> preview_handled_ids();

}  // namespace kovra::gui
