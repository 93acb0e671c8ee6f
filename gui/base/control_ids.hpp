// The name of every child control of the main window (and of the security window's buttons),
// one list per screen with the numbers the window has always used. Each screen folder keeps its
// screens' lists in its `*_controls.hpp`; this joins them with the top bar's, which is no
// screen's. Code names a control as `ctl::pack::change_place`; the window driver of the tests
// takes the same names as text ("pack.change_place") from `kNamedControls`, so a driven test and
// the code read alike.
//
// A control shown on several screens keeps one name, in the list of the screen it was made
// for: the format options are `ctl::pack::*` on the advanced and new-profile screens too.
#pragma once

#include <optional>
#include <string_view>

#include "gui/base/control_names.hpp"
#include "gui/base/geometry.hpp"
#include "gui/screens/about/about_controls.hpp"
#include "gui/screens/identity/identity_controls.hpp"
#include "gui/screens/links/links_controls.hpp"
#include "gui/screens/open/open_controls.hpp"
#include "gui/screens/pack/pack_controls.hpp"
#include "gui/screens/preview/preview_controls.hpp"
#include "gui/screens/profiles/profiles_controls.hpp"
#include "gui/screens/secrets/secrets_controls.hpp"
#include "gui/screens/send/send_controls.hpp"
#include "gui/screens/tools/tools_controls.hpp"

// X(screen, name, number)
#define KOVRA_TOP_BAR_CONTROLS(X)                                                                \
  X(top_bar, text_smaller, 1731) X(top_bar, text_size, 1732) X(top_bar, text_larger, 1733)        \
  X(top_bar, contrast, 1734) X(top_bar, help, 1735)

#define KOVRA_ALL_CONTROLS(X)                                                                    \
  KOVRA_HOME_CONTROLS(X) KOVRA_TOP_BAR_CONTROLS(X) KOVRA_PACK_CONTROLS(X)                         \
  KOVRA_ADVANCED_CONTROLS(X) KOVRA_NEW_PROFILE_CONTROLS(X) KOVRA_PROFILES_CONTROLS(X)             \
  KOVRA_PROMPT_CONTROLS(X) KOVRA_PROGRESS_CONTROLS(X) KOVRA_CONTENTS_CONTROLS(X)                  \
  KOVRA_RESULT_CONTROLS(X) KOVRA_SEND_CONTROLS(X) KOVRA_SEND_SUMMARY_CONTROLS(X)                  \
  KOVRA_PREVIEW_CONTROLS(X) KOVRA_VAULT_CONTROLS(X) KOVRA_GENERATOR_CONTROLS(X)                   \
  KOVRA_MOUSE_ENTROPY_CONTROLS(X) KOVRA_SECURITY_CONTROLS(X) KOVRA_LINK_QUEUE_CONTROLS(X)         \
  KOVRA_ABOUT_CONTROLS(X) KOVRA_IDENTITY_CONTROLS(X) KOVRA_PDF_PROTECT_CONTROLS(X)

namespace kovra::gui {

namespace ctl {
KOVRA_CONTROL_ENUM(top_bar, KOVRA_TOP_BAR_CONTROLS)
}  // namespace ctl

struct NamedControl {
  std::string_view name;  // "pack.change_place"
  ControlId id = 0;
};

#define KOVRA_NAMED_CONTROL(screen, name, number) NamedControl{#screen "." #name, number},
// Every name of the lists above, in their order. Kept in the header so that the test tools
// that drive the window read the names without linking the window's code.
inline constexpr NamedControl kNamedControls[] = {KOVRA_ALL_CONTROLS(KOVRA_NAMED_CONTROL)};
#undef KOVRA_NAMED_CONTROL

inline std::optional<ControlId> control_by_name(std::string_view name) {
  for (const NamedControl& row : kNamedControls) {
    if (row.name == name) return row.id;
  }
  return std::nullopt;
}

// "pack.change_place" for 204; empty for a number that names no control.
inline std::string_view control_name(ControlId id) {
  for (const NamedControl& row : kNamedControls) {
    if (row.id == id) return row.name;
  }
  return {};
}

}  // namespace kovra::gui
