#include "gui/shell/scrolling.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace kovra::gui {
namespace {

TEST(Scrolling, FocusedControlIsBroughtWhollyIntoTheViewport) {
  // The viewport shows rows 100..400; the content is scrolled by 50 of at most 300.
  const ScrollView view{50, 300, 100, 400};
  struct Case {
    std::int32_t top;
    std::int32_t height;
    std::int32_t offset;
  };
  const Case cases[] = {
      {120, 30, 20},    // above: its top meets the viewport's top
      {200, 30, 50},    // inside: nothing moves
      {430, 40, 70},    // below: its bottom meets the viewport's bottom
      {900, 40, 300},   // far below: no further than the end
      {60, 20, 0},      // above the first row: no further than the start
      {140, 400, 40},   // taller than the viewport: its top is shown first
  };
  for (const Case& c : cases) EXPECT_EQ(offset_showing(view, c.top, c.height), c.offset) << c.top;
  EXPECT_EQ(offset_showing({0, 0, 100, 400}, 900, 40), 0);  // nothing scrolls
}

TEST(Scrolling, PageIsFourFifthsOfTheViewportAndNeverTiny) {
  EXPECT_EQ(page_step(500, 96), 400);
  EXPECT_EQ(page_step(50, 96), 40);
  EXPECT_EQ(page_step(40, 144), 60);  // s(40) at 150 %
}

TEST(Scrolling, PressOnTheBarPagesOrGrabsTheThumb) {
  const ScrollBarShapes bar{{493, 100, 497, 400}, {493, 150, 497, 250}};
  struct Case {
    std::int32_t x;
    std::int32_t y;
    TrackHit hit;
  };
  const Case cases[] = {
      {495, 120, TrackHit::PageUp},   {495, 149, TrackHit::PageUp},   {495, 150, TrackHit::Thumb},
      {495, 249, TrackHit::Thumb},    {495, 250, TrackHit::PageDown}, {495, 399, TrackHit::PageDown},
      {487, 300, TrackHit::PageDown}, {502, 300, TrackHit::PageDown},  // s(6) beside the drawn bar
      {486, 300, TrackHit::Outside},  {503, 300, TrackHit::Outside},  {495, 99, TrackHit::Outside},
      {495, 400, TrackHit::Outside},
  };
  for (const Case& c : cases) EXPECT_EQ(track_hit(bar, c.x, c.y, 96), c.hit) << c.x << ',' << c.y;
}

TEST(Scrolling, DraggedThumbMovesTheContentAlongTheWholeRange) {
  // 300 rows of track, a thumb of 100: its 200 rows of travel span an offset range of 600.
  const ScrollBarShapes bar{{493, 100, 497, 400}, {493, 100, 497, 200}};
  EXPECT_EQ(offset_for_thumb(bar, 0, 100, 600), 300);
  EXPECT_EQ(offset_for_thumb(bar, 300, -50, 600), 150);
  EXPECT_EQ(offset_for_thumb(bar, 300, 1000, 600), 600);
  EXPECT_EQ(offset_for_thumb(bar, 300, -1000, 600), 0);
  // A thumb as long as its track has no travel: the offset stays where it was grabbed.
  EXPECT_EQ(offset_for_thumb({{493, 100, 497, 400}, {493, 100, 497, 400}}, 20, 50, 600), 20);
}

TEST(Scrolling, OnHomeTheWheelMovesThePanelOnlyOverItsScrolledAreaAndHeading) {
  const Rect track{600, 200, 800, 500};  // the side panel's scrolled rows
  struct Case {
    std::int32_t x;
    std::int32_t y;
    std::uint32_t dpi;
    bool scrolls;
  };
  const Case cases[] = {
      {700, 300, 96, true},   // over the panel
      {600, 200, 96, true},   // its top left corner
      {800, 300, 96, false},  // just right of it
      {700, 500, 96, false},  // just below it
      {700, 152, 96, true},   // the heading, s(48) above
      {700, 151, 96, false},
      {700, 128, 144, true},  // s(48) is 72 at 144 dpi
      {700, 127, 144, false},
      {300, 300, 96, false},  // over the file list
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wheel_scrolls(Screen::Home, track, c.x, c.y, c.dpi), c.scrolls) << c.x << "," << c.y << "@" << c.dpi;
  }
  EXPECT_TRUE(wheel_scrolls(Screen::Pack, track, 300, 300, 96));
}

TEST(Scrolling, OnlyControlsThatUseThePagingKeysKeepThem) {
  struct Case {
    std::string_view class_name;
    bool multiline;
    bool keeps;
  };
  const Case cases[] = {
      {"Edit", true, true},           {"Edit", false, false},          {"EDIT", true, true},
      {"KovraEdit", true, true},      {"KovraEdit", false, false},     {"combobox", false, true},
      {"KovraComboBox", false, true}, {"SysListView32", false, true},  {"msctls_trackbar32", false, true},
      {"Button", false, false},       {"KovraButton", false, false},   {"Static", false, false},
      {"KovraMainWindow", false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(keeps_paging_keys(c.class_name, c.multiline), c.keeps) << c.class_name;
}

}  // namespace
}  // namespace kovra::gui
