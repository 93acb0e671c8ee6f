/*
 * Checks that a home mode survives being turned into its setting text and back, and that, of the
 * task kinds tried here, only packing, opening, extracting and a link analysis with answers set a
 * mode.
 */
#include "gui/screens/pack/home_mode.hpp"

#include <gtest/gtest.h>

namespace kovra::gui {
namespace {

TEST(HomeMode, SettingTextRoundTripsAndUnknownTextIsNone) {
  for (std::uint8_t mode : {kPackHomeMode, kOpenHomeMode, kLinksHomeMode}) {
    EXPECT_EQ(home_mode_of_action(action_of_home_mode(mode)), mode);
  }
  EXPECT_EQ(action_of_home_mode(kOpenHomeMode), "open");
  // Matching is exact: the capital letter in "Pack" or the trailing space in "links " is enough to
  // end up with no mode.
  for (std::string_view other : {"", "extract", "Pack", "links ", "send"}) {
    EXPECT_EQ(home_mode_of_action(other), kNoHomeMode) << other;
  }
  EXPECT_EQ(action_of_home_mode(kNoHomeMode), "");
  // 9 is none of the three modes, so it gets the same empty text as kNoHomeMode.
  EXPECT_EQ(action_of_home_mode(9), "");
}

TEST(HomeMode, OnlyTheMainActionsMoveIt) {
  struct Case {
    TaskKind kind;
    std::size_t link_answers;
    std::optional<std::uint8_t> mode;
  };
  for (const Case& c : {
           Case{TaskKind::Pack, 0, kPackHomeMode},
           Case{TaskKind::Open, 0, kOpenHomeMode},
           Case{TaskKind::Extract, 0, kOpenHomeMode},
           Case{TaskKind::Links, 2, kLinksHomeMode},
           Case{TaskKind::Links, 0, std::nullopt},  // nothing analysed
           Case{TaskKind::Verify, 0, std::nullopt},
           Case{TaskKind::Send, 0, std::nullopt},
           Case{TaskKind::Hash, 0, std::nullopt},
       }) {
    EXPECT_EQ(home_mode_after_task(c.kind, c.link_answers), c.mode) << static_cast<int>(c.kind);
  }
}

}  // namespace
}  // namespace kovra::gui
