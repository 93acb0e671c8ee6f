/*
 * Merges the user's settings with the workstation policy into one menu state, and maps a chosen
 * interval item back to hours. The marked item follows the effective interval, so it can differ
 * from the stored setting.
 */
#include "gui/flows/update_menu.hpp"

#include <algorithm>

namespace kovra::gui {

namespace {

constexpr std::uint32_t kHoursPerDay = 24;
constexpr std::uint32_t kHoursPerWeek = 168;

std::uint16_t interval_item_of(std::uint32_t hours) {
  if (hours == 0) return cmd::updates_every_start;
  return hours <= kHoursPerDay ? cmd::updates_daily : cmd::updates_weekly;
}

}  // namespace

UpdateMenuState update_menu_state(bool check_updates, std::uint32_t interval_hours, const PolicyState& policy) {
  const bool loaded = policy.status == PolicyStatus::Loaded;
  const std::uint32_t minimum = loaded ? policy.policy.update_interval_hours_min : 0;
  const bool allowed = !loaded || policy.policy.updates == UpdatesMode::Auto;
  const bool on = check_updates && allowed;
  // With a loaded minimum of 48, a stored 24 becomes 48: the weekly item is marked and the daily
  // one greyed.
  const std::uint32_t hours = std::max(std::min(interval_hours, kMaxUpdateIntervalHours), minimum);
  UpdateMenuState state;
  state.automatic_checked = on;
  state.automatic_enabled = allowed;
  // Only Off blocks the manual check; a loaded mode that is neither Auto nor Off greys just the
  // automatic and interval items.
  state.check_now_enabled = !(loaded && policy.policy.updates == UpdatesMode::Off);
  state.interval_item = interval_item_of(hours);
  state.every_start_enabled = on && minimum == 0;
  state.daily_enabled = on && minimum <= kHoursPerDay;
  state.weekly_enabled = on;
  return state;
}

std::optional<std::uint32_t> update_interval_of(std::uint16_t item) {
  switch (item) {
    case cmd::updates_every_start: return 0;
    case cmd::updates_daily: return kHoursPerDay;
    case cmd::updates_weekly: return kHoursPerWeek;
    default: return std::nullopt;
  }
}

}  // namespace kovra::gui
