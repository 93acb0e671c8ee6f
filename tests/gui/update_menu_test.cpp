/*
 * Checks how the user's settings and the policy together decide the state of the update menu: the
 * tick, the chosen interval and which items are greyed. A second test ties each interval command
 * to its number of hours.
 */
#include "gui/flows/update_menu.hpp"

#include <gtest/gtest.h>

namespace kovra::gui {
namespace {

PolicyState loaded(UpdatesMode updates, std::uint32_t minimum) {
  PolicyState state;
  state.status = PolicyStatus::Loaded;
  state.policy.updates = updates;
  state.policy.update_interval_hours_min = minimum;
  return state;
}

// Off is the strictest mode, so a menu that read the mode without looking at the status first
// would come out greyed and fail.
PolicyState invalid() {
  PolicyState state;
  state.status = PolicyStatus::Invalid;
  state.policy.updates = UpdatesMode::Off;  // not in force: an invalid policy restricts nothing here
  state.detail = "UpdateMode: 7";
  return state;
}

TEST(UpdateMenu, SettingsAndPolicyDecideChecksAndGreying) {
  // The hours are fitted to one of three items: 0 is every start, 6 and 24 are daily, 168 and
  // 100000 weekly. A policy minimum lifts the choice and greys what is shorter: with 48, a daily
  // setting shows as weekly and only weekly stays enabled.
  struct Case {
    const char* name;
    bool check_updates;
    std::uint32_t hours;
    PolicyState policy;
    UpdateMenuState expected;
  };
  //                         checked enabled now  interval     start  daily  weekly
  const Case cases[] = {
      {"no policy, daily", true, 24, {}, {true, true, true, cmd::updates_daily, true, true, true}},
      {"every start", true, 0, {}, {true, true, true, cmd::updates_every_start, true, true, true}},
      {"a few hours count as daily", true, 6, {}, {true, true, true, cmd::updates_daily, true, true, true}},
      {"weekly", true, 168, {}, {true, true, true, cmd::updates_weekly, true, true, true}},
      {"past a leap year is cut", true, 100000, {}, {true, true, true, cmd::updates_weekly, true, true, true}},
      {"off by the user greys the intervals", false, 24, {},
       {false, true, true, cmd::updates_daily, false, false, false}},
      {"invalid policy restricts nothing", true, 0, invalid(),
       {true, true, true, cmd::updates_every_start, true, true, true}},
      {"policy manual: no automatic check", true, 24, loaded(UpdatesMode::Manual, 0),
       {false, false, true, cmd::updates_daily, false, false, false}},
      {"policy off: not even by hand", true, 24, loaded(UpdatesMode::Off, 0),
       {false, false, false, cmd::updates_daily, false, false, false}},
      {"policy minimum 12 lifts every start", true, 0, loaded(UpdatesMode::Auto, 12),
       {true, true, true, cmd::updates_daily, false, true, true}},
      {"policy minimum 48 allows only weekly", true, 24, loaded(UpdatesMode::Auto, 48),
       {true, true, true, cmd::updates_weekly, false, false, true}},
  };
  // The whole state is compared at once, so a row also fails on a single wrong grey flag.
  for (const Case& c : cases) EXPECT_EQ(update_menu_state(c.check_updates, c.hours, c.policy), c.expected) << c.name;
}

TEST(UpdateMenu, IntervalItemsSetTheirHours) {
  EXPECT_EQ(update_interval_of(cmd::updates_every_start), 0U);
  EXPECT_EQ(update_interval_of(cmd::updates_daily), 24U);
  EXPECT_EQ(update_interval_of(cmd::updates_weekly), 168U);
  // Other commands give no value instead of 0, because 0 already means a check at every start.
  EXPECT_EQ(update_interval_of(cmd::automatic_updates), std::nullopt);
}

}  // namespace
}  // namespace kovra::gui
