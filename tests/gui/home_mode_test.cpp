#include "gui/flows/home_mode.hpp"

#include <gtest/gtest.h>

namespace kovra::gui {
namespace {

TEST(HomeMode, SettingTextRoundTripsAndUnknownTextIsNone) {
  for (std::uint8_t mode : {kPackHomeMode, kOpenHomeMode, kLinksHomeMode}) {
    EXPECT_EQ(home_mode_of_action(action_of_home_mode(mode)), mode);
  }
  EXPECT_EQ(action_of_home_mode(kOpenHomeMode), "open");
  for (std::string_view other : {"", "extract", "Pack", "links ", "send"}) {
    EXPECT_EQ(home_mode_of_action(other), kNoHomeMode) << other;
  }
  EXPECT_EQ(action_of_home_mode(kNoHomeMode), "");
  EXPECT_EQ(action_of_home_mode(9), "");
}

TEST(HomeMode, OnlyTheMainActionsMoveIt) {
  struct Case {
    std::string_view tag;
    std::size_t link_answers;
    std::optional<std::uint8_t> mode;
  };
  for (const Case& c : {
           Case{"pack", 0, kPackHomeMode},
           Case{"open", 0, kOpenHomeMode},
           Case{"extract", 0, kOpenHomeMode},
           Case{"links", 2, kLinksHomeMode},
           Case{"links", 0, std::nullopt},  // nothing analysed
           Case{"verify", 0, std::nullopt},
           Case{"send", 0, std::nullopt},
           Case{"hash", 0, std::nullopt},
       }) {
    EXPECT_EQ(home_mode_after_task(c.tag, c.link_answers), c.mode) << c.tag;
  }
}

}  // namespace
}  // namespace kovra::gui
