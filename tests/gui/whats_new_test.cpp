/*
 * Checks when the news of a version is announced after a start, and the web address its list of
 * changes is opened at.
 */
#include "gui/screens/about/whats_new.hpp"

#include <gtest/gtest.h>

namespace kovra::gui {
namespace {

TEST(WhatsNew, ShownOncePerVersionOnOrdinaryStarts) {
  struct Case {
    std::string_view seen;
    bool may_show;
    bool ordinary;
    WhatsNewPlan plan;
  };
  // The plan holds two answers: show the news, and store the running version, here 0.7.43, as
  // seen. A start that is not ordinary does neither, so the news still waits for the next ordinary
  // one. A downgrade is stored without being shown.
  for (const Case& c : {Case{"", true, true, {true, true}},            // settings without a version
                        Case{"", false, true, {false, true}},          // first start: stored, not shown
                        Case{"0.7.43", true, true, {false, false}},    // already announced
                        Case{"0.7.40", true, true, {true, true}},      // after an update
                        Case{"0.9.0", true, true, {false, true}},      // after a downgrade
                        Case{"0.7.40", true, false, {false, false}}}) {  // an Explorer verb
    EXPECT_EQ(plan_whats_new(c.seen, "0.7.43", c.may_show, c.ordinary), c.plan) << c.seen << c.may_show << c.ordinary;
  }
}

TEST(WhatsNew, AddressNamesTheLanguageSite) {
  // Polish has no language folder in its address, and an unknown code such as "xx" falls back to
  // it. The link text drops both the scheme and the part from "#".
  EXPECT_EQ(change_list_address("kovra.example", "pl", "0.7.43"), "https://kovra.example/zmiany/#v0.7.43");
  EXPECT_EQ(change_list_address("kovra.example", "en", "0.7.43"), "https://kovra.example/en/zmiany/#v0.7.43");
  EXPECT_EQ(change_list_address("kovra.example", "cs", "1.0"), "https://kovra.example/cs/zmiany/#v1.0");
  EXPECT_EQ(change_list_address("kovra.example", "xx", "1.0"), "https://kovra.example/zmiany/#v1.0");
  EXPECT_EQ(shown_link_text("https://kovra.example/de/zmiany/#v0.7.43"), "kovra.example/de/zmiany/");
}

}  // namespace
}  // namespace kovra::gui
