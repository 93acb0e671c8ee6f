// The nineteen screens of the main window and the facts the shell keeps per screen: the window
// title, the back button, and the controls that never scroll.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gui/base/control_ids.hpp"
#include "gui/base/geometry.hpp"

namespace kovra::gui {

enum class Screen : std::uint8_t {
  Home = 0,
  LinkQueue = 1,
  PasswordGenerator = 2,
  MouseEntropy = 3,
  Pack = 4,
  AdvancedOptions = 5,
  NewProfile = 6,
  ProfileManager = 7,
  OpenPassword = 8,
  Progress = 9,
  Contents = 10,
  PdfPreview = 11,
  Result = 12,
  SendWizard = 13,
  SendSummary = 14,
  PasswordVault = 15,
  About = 16,
  Identity = 17,
  PdfProtect = 18,
};
inline constexpr std::uint8_t kScreenCount = 19;

// The top-bar controls every screen but the mouse-entropy one shows.
inline constexpr ControlId kTopBarControls[] = {ctl::top_bar::text_smaller, ctl::top_bar::text_size,
                                                ctl::top_bar::text_larger, ctl::top_bar::contrast, ctl::top_bar::help};

// "Pakowanie – Kovra" in the active language; the home screen is "Kovra" alone. The password
// prompt names a PDF document's password while such a request is pending.
std::string window_title(Screen screen, bool pdf_password_pending);
// The screen's own title in the active language, without the product name.
std::string screen_title(Screen screen, bool pdf_password_pending);
std::optional<ControlId> back_button(Screen screen);
// The bottom action controls: they stay where the screen layout puts them and end the viewport.
bool is_footer_control(ControlId id);
// The buttons of the screen's action row (its back button among them): they never scroll and
// are never clipped, wherever the layout puts them.
bool is_action_row_control(Screen screen, ControlId id);

}  // namespace kovra::gui
