// The controls of the about screen: their names, their rows (everything about a control that never
// changes: class, style, caption, look), which of them each screen shows in its present state and
// every id each screen answers. control_ids.hpp joins the names of all screen folders,
// control_catalogue.cpp their rows in creation order, control_lists.cpp their screens.
#pragma once

#include <span>
#include <vector>

#include "gui/base/control_names.hpp"
#include "gui/base/control_traits.hpp"

// X(screen, name, number)
#define KOVRA_ABOUT_CONTROLS(X)                                                                  \
  X(about, heading, 1760) X(about, tagline, 1761) X(about, version_label, 1762)                   \
  X(about, version, 1763) X(about, author_label, 1764) X(about, author, 1765)                     \
  X(about, maker_label, 1766) X(about, maker, 1767) X(about, site_label, 1768)                    \
  X(about, site, 1769) X(about, security_heading, 1770) X(about, security, 1771)                  \
  X(about, history, 1772) X(about, check_updates, 1773) X(about, close, 1774)                     \
  X(about, licences_heading, 1775) X(about, licences, 1776) X(about, full_licences, 1777)

namespace kovra::gui {

namespace ctl {
KOVRA_CONTROL_ENUM(about, KOVRA_ABOUT_CONTROLS)
}  // namespace ctl

struct ScreenState;

std::span<const ControlTraits> about_control_rows();

// Which controls each screen shows in its present state, in the screen's order (without the
// top bar), and every id the screen answers.
std::vector<ControlId> about_shown_controls(const ScreenState& state);
std::span<const ControlId> about_handled_ids();

}  // namespace kovra::gui
