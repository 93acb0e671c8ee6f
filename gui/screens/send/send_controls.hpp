// The controls of the send wizard and its summary: their names, their rows (everything about a
// control that never changes: class, style, caption, look), which of them each screen shows in its
// present state and every id each screen answers. control_ids.hpp joins the names of all screen
// folders, control_catalogue.cpp their rows in creation order, control_lists.cpp their screens.
#pragma once

#include <span>
#include <vector>

#include "gui/base/control_names.hpp"
#include "gui/base/control_traits.hpp"

// X(screen, name, number)
#define KOVRA_SEND_CONTROLS(X)                                                                   \
  X(send, heading, 701) X(send, files, 702) X(send, add, 703) X(send, remove, 705)                \
  X(send, files_summary, 706) X(send, channel_label, 707) X(send, channel_email, 708)             \
  X(send, channel_cloud, 709) X(send, channel_medium, 710) X(send, channel_hint, 711)             \
  X(send, name_label, 712) X(send, name, 713) X(send, without_password, 714)                      \
  X(send, no_password_warning, 715) X(send, password_label, 716) X(send, password, 717)           \
  X(send, eye, 718) X(send, repeat_label, 719) X(send, repeat, 720) X(send, generate, 721)        \
  X(send, strength, 722) X(send, more, 723) X(send, case_label, 724)                              \
  X(send, case_reference, 725) X(send, sender_label, 726) X(send, sender, 727)                    \
  X(send, recipient_label, 728) X(send, recipient, 729) X(send, message, 730) X(send, back, 731)  \
  X(send, next, 732)

#define KOVRA_SEND_SUMMARY_CONTROLS(X)                                                           \
  X(send_summary, heading, 740) X(send_summary, text, 741) X(send_summary, target_label, 742)     \
  X(send_summary, target, 743) X(send_summary, change_target, 744) X(send_summary, back, 745)     \
  X(send_summary, prepare, 746)

namespace kovra::gui {

namespace ctl {
KOVRA_CONTROL_ENUM(send, KOVRA_SEND_CONTROLS)
KOVRA_CONTROL_ENUM(send_summary, KOVRA_SEND_SUMMARY_CONTROLS)
}  // namespace ctl

struct ScreenState;
struct CheckBoxRow;

// The folder's rows in the batches they are created in; the batches of all folders interleave.
struct SendRows {
  std::span<const ControlTraits> send;
  std::span<const ControlTraits> send_summary;
};
SendRows send_control_rows();

// Which controls each screen shows in its present state, in the screen's order (without the
// top bar), and every id the screen answers.
std::vector<ControlId> send_wizard_shown_controls(const ScreenState& state);
std::span<const ControlId> send_wizard_handled_ids();
std::vector<ControlId> send_summary_shown_controls(const ScreenState& state);
std::span<const ControlId> send_summary_handled_ids();
// The check boxes this folder's flow answers, each with the flag it shows.
std::span<const CheckBoxRow> send_check_boxes();

}  // namespace kovra::gui
