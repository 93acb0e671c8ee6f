// The controls of the PDF protection screen: their names, their rows (everything about a control
// that never changes: class, style, caption, look), which of them each screen shows in its present
// state and every id each screen answers. control_ids.hpp joins the names of all screen folders,
// control_catalogue.cpp their rows in creation order, control_lists.cpp their screens.
#pragma once

#include <span>
#include <vector>

#include "gui/base/control_names.hpp"
#include "gui/base/control_traits.hpp"

// X(screen, name, number)
#define KOVRA_PDF_PROTECT_CONTROLS(X)                                                            \
  X(pdf_protect, heading, 1830) X(pdf_protect, explanation, 1831) X(pdf_protect, choose, 1832)    \
  X(pdf_protect, file, 1833) X(pdf_protect, password_label, 1834) X(pdf_protect, password, 1835)  \
  X(pdf_protect, generate, 1836) X(pdf_protect, repeat_label, 1837) X(pdf_protect, repeat, 1838)  \
  X(pdf_protect, show_password, 1839) X(pdf_protect, strength, 1840) X(pdf_protect, advice, 1841) \
  X(pdf_protect, message, 1842) X(pdf_protect, save, 1843) X(pdf_protect, copy_password, 1844)    \
  X(pdf_protect, finish, 1845) X(pdf_protect, tile, 1846)

namespace kovra::gui {

namespace ctl {
KOVRA_CONTROL_ENUM(pdf_protect, KOVRA_PDF_PROTECT_CONTROLS)
}  // namespace ctl

struct ScreenState;
struct CheckBoxRow;

std::span<const ControlTraits> pdf_protect_control_rows();

// Which controls each screen shows in its present state, in the screen's order (without the
// top bar), and every id the screen answers.
std::vector<ControlId> pdf_protect_shown_controls(const ScreenState& state);
std::span<const ControlId> pdf_protect_handled_ids();
// The check boxes this folder's flow answers, each with the flag it shows.
std::span<const CheckBoxRow> pdf_protect_check_boxes();

}  // namespace kovra::gui
