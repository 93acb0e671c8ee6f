// The controls of the link analysis screen: their names, their rows (everything about a control
// that never changes: class, style, caption, look), which of them each screen shows in its present
// state and every id each screen answers. control_ids.hpp joins the names of all screen folders,
// control_catalogue.cpp their rows in creation order, control_lists.cpp their screens.
#pragma once

#include <span>
#include <vector>

#include "gui/base/control_names.hpp"
#include "gui/base/control_traits.hpp"

// X(screen, name, number)
#define KOVRA_LINK_QUEUE_CONTROLS(X)                                                             \
  X(link_queue, heading, 1701) X(link_queue, summary, 1702) X(link_queue, queue, 1703)            \
  X(link_queue, add_file, 1704) X(link_queue, add_another, 1705) X(link_queue, check, 1706)       \
  X(link_queue, show_all, 1707) X(link_queue, report, 1708) X(link_queue, finish, 1709)           \
  X(link_queue, pack, 1744) X(link_queue, sandbox, 1749) X(link_queue, pdf_preview, 1750)         \
  X(link_queue, sandbox_status, 1751)

namespace kovra::gui {

namespace ctl {
KOVRA_CONTROL_ENUM(link_queue, KOVRA_LINK_QUEUE_CONTROLS)
}  // namespace ctl

struct ScreenState;

std::span<const ControlTraits> link_queue_control_rows();

// Which controls each screen shows in its present state, in the screen's order (without the
// top bar), and every id the screen answers.
std::vector<ControlId> link_queue_shown_controls(const ScreenState& state);
std::span<const ControlId> link_queue_handled_ids();

}  // namespace kovra::gui
