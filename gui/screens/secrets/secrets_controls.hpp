// The controls of the password vault, the password generator and the mouse-entropy pad: their
// names, their rows (everything about a control that never changes: class, style, caption, look),
// which of them each screen shows in its present state and every id each screen answers.
// control_ids.hpp joins the names of all screen folders, control_catalogue.cpp their rows in
// creation order, control_lists.cpp their screens.
#pragma once

#include <span>
#include <vector>

#include "gui/base/control_names.hpp"
#include "gui/base/control_traits.hpp"

// X(screen, name, number)
#define KOVRA_VAULT_CONTROLS(X)                                                                  \
  X(vault, heading, 901) X(vault, entries, 902) X(vault, name_label, 903) X(vault, name, 904)     \
  X(vault, password_label, 905) X(vault, password, 906) X(vault, eye, 907) X(vault, action, 908)  \
  X(vault, remove, 909) X(vault, copy_password, 910) X(vault, master_password, 911)               \
  X(vault, description, 912) X(vault, close, 913) X(vault, message, 914)                          \
  X(vault, new_password_label, 915) X(vault, new_password, 916) X(vault, repeat_label, 917)       \
  X(vault, repeat, 918) X(vault, generate, 919) X(vault, forgotten, 920)                          \
  X(vault, use_selected, 921) X(vault, lock, 922) X(vault, change, 923)                           \
  X(vault, reveal, 924) X(vault, add_hint, 925) X(vault, hint_label, 926) X(vault, hint, 927)     \
  X(vault, stored_hint, 928)

#define KOVRA_GENERATOR_CONTROLS(X)                                                              \
  X(generator, heading, 950) X(generator, mode_characters, 951) X(generator, mode_words, 952)     \
  X(generator, length_label, 953) X(generator, length, 954) X(generator, length_range, 955)       \
  X(generator, lower, 956) X(generator, upper, 957) X(generator, digits, 958)                     \
  X(generator, special, 959) X(generator, result_label, 960) X(generator, result, 961)            \
  X(generator, show, 962) X(generator, information, 963) X(generator, generate, 964)              \
  X(generator, copy, 965) X(generator, close, 966) X(generator, use, 967)                         \
  X(generator, mode_phrase, 968) X(generator, phrase_length, 969)

#define KOVRA_MOUSE_ENTROPY_CONTROLS(X)                                                          \
  X(mouse_entropy, option, 1500) X(mouse_entropy, skip, 1501) X(mouse_entropy, use, 1502)         \
  X(mouse_entropy, cancel, 1503)

namespace kovra::gui {

namespace ctl {
KOVRA_CONTROL_ENUM(vault, KOVRA_VAULT_CONTROLS)
KOVRA_CONTROL_ENUM(generator, KOVRA_GENERATOR_CONTROLS)
KOVRA_CONTROL_ENUM(mouse_entropy, KOVRA_MOUSE_ENTROPY_CONTROLS)
}  // namespace ctl

struct ScreenState;
struct CheckBoxRow;

// The folder's rows in the batches they are created in; the batches of all folders interleave.
struct SecretsRows {
  std::span<const ControlTraits> mouse_entropy;
  std::span<const ControlTraits> vault;
  std::span<const ControlTraits> generator;
};
SecretsRows secrets_control_rows();

// Which controls each screen shows in its present state, in the screen's order (without the
// top bar), and every id the screen answers.
std::vector<ControlId> vault_shown_controls(const ScreenState& state);
std::span<const ControlId> vault_handled_ids();
std::vector<ControlId> generator_shown_controls(const ScreenState& state);
std::span<const ControlId> generator_handled_ids();
// The check boxes this folder's flow answers, each with the flag it shows.
std::span<const CheckBoxRow> secrets_check_boxes();
std::vector<ControlId> mouse_entropy_shown_controls(const ScreenState& state);
std::span<const ControlId> mouse_entropy_handled_ids();

}  // namespace kovra::gui
