// The update items of the settings menu: whether the automatic check is on, how often it runs,
// and which items the workstation policy leaves to the user. Pure: the window checks and greys
// the items as the state says.
//
//   const UpdateMenuState state = update_menu_state(settings.check_updates, settings.update_interval_hours, policy);
//   CheckMenuRadioItem(menu, cmd::updates_every_start, cmd::updates_weekly, state.interval_item, MF_BYCOMMAND);
#pragma once

#include <cstdint>
#include <optional>

#include "core/config/policy.hpp"
#include "gui/base/menu_bar.hpp"

namespace kovra::gui {

// The longest interval the settings may hold, a leap year in hours.
inline constexpr std::uint32_t kMaxUpdateIntervalHours = 8784;

struct UpdateMenuState {
  bool automatic_checked = false;
  bool automatic_enabled = true;
  bool check_now_enabled = true;
  std::uint16_t interval_item = cmd::updates_daily;  // the radio-checked interval item
  bool every_start_enabled = true;
  bool daily_enabled = true;
  bool weekly_enabled = true;
  friend bool operator==(const UpdateMenuState&, const UpdateMenuState&) = default;
};

// A loaded policy decides whether the automatic check may run at all, whether the user may check
// by hand and the shortest interval; a missing or invalid policy leaves everything to the user.
UpdateMenuState update_menu_state(bool check_updates, std::uint32_t interval_hours, const PolicyState& policy);

// The interval its item sets: 0 (every start), 24 (daily) or 168 hours (weekly); none for other ids.
std::optional<std::uint32_t> update_interval_of(std::uint16_t item);

}  // namespace kovra::gui
