/*
 * Checks the geometry of a screen's frame: the centred column, the content card, the scrolled
 * viewport and the fixed action row. frame_measures turns window size and dpi into fixed
 * positions. layout_frame takes the controls where they stand unscrolled, limits the scroll offset
 * and returns the moves and clips to apply. The expected numbers are worked out by hand, mostly
 * for a window of 1040x900 at 96 dpi, where the column runs from 40 to 1000.
 */
#include "gui/screens/layout_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace kovra::gui {
namespace {

FrameInput frame_on(Screen screen, std::int32_t width, std::int32_t height, std::uint32_t dpi = 96) {
  FrameInput input;
  input.screen = screen;
  input.client_width = width;
  input.client_height = height;
  input.dpi = dpi;
  return input;
}

// The control fills the column of a window 1040 wide, and its bottom is top + height.
FrameControl control(ControlId id, std::int32_t top, std::int32_t height, bool visible = true) {
  return {id, Rect{40, top, 1000, top + height}, visible};
}

// The pointer refers into frame.moves, so the frame must outlive it. Null means that the layout
// leaves the control where it is.
const ControlMove* move_of(const FrameResult& frame, ControlId id) {
  const auto found = std::ranges::find(frame.moves, id, &ControlMove::id);
  return found == frame.moves.end() ? nullptr : &*found;
}

TEST(FrameMeasures, WorkedGeometry) {
  struct Case {
    const char* name;
    std::int32_t width, height;
    std::uint32_t dpi;
    Screen screen;
    FrameMeasures expected;
  };
  // The column is at most 960 wide and centred: (1400 - 960) / 2 = 220. A narrow window keeps a
  // margin of 24 on each side: 900 - 48 = 852. The action row starts 86 above the bottom. At 144
  // dpi these lengths grow by half: 106 becomes 159, and the row is at 1200 - 129 = 1071.
  const Case cases[] = {
      {"1040x900 at 96", 1040, 900, 96, Screen::Pack, {960, 40, 1000, 106, 814, {40, 54, 130, 40}}},
      {"narrow 900", 900, 700, 96, Screen::Result, {852, 24, 876, 106, 614, {24, 54, 130, 40}}},
      {"wide 1400", 1400, 900, 96, Screen::Result, {960, 220, 1180, 106, 814, {220, 54, 130, 40}}},
      {"150 % at 96", 1600, 1200, 144, Screen::Result, {1440, 80, 1520, 159, 1071, {80, 81, 195, 60}}},
      {"mouse entropy", 1040, 900, 96, Screen::MouseEntropy, {960, 40, 1000, 24, 814, {40, 54, 130, 40}}},
  };
  for (const Case& c : cases) {
    const FrameMeasures m = frame_measures(c.width, c.height, c.dpi, c.screen);
    EXPECT_EQ(m.column_width, c.expected.column_width) << c.name;
    EXPECT_EQ(m.column_left, c.expected.column_left) << c.name;
    EXPECT_EQ(m.column_right, c.expected.column_right) << c.name;
    EXPECT_EQ(m.content_top, c.expected.content_top) << c.name;
    EXPECT_EQ(m.action_row, c.expected.action_row) << c.name;
    EXPECT_EQ(m.back_button, c.expected.back_button) << c.name;
  }
}

TEST(LayoutFrame, ContentThatFitsIsLeftAlone) {
  FrameInput input = frame_on(Screen::Result, 1040, 900);
  input.scroll_offset = 70;
  input.controls = {control(601, 106, 40), control(602, 160, 300)};
  const FrameResult frame = layout_frame(input);
  ASSERT_TRUE(frame.framed);
  // The card reaches 20 beyond the column on both sides and starts 12 above the content. Its
  // bottom is 16 above the action row at 814, and the viewport ends 8 higher, at 790.
  EXPECT_EQ(frame.content_card, (Rect{20, 94, 1020, 798}));
  EXPECT_EQ(frame.viewport_top, 106);
  EXPECT_EQ(frame.viewport_bottom, 790);
  EXPECT_EQ(frame.scroll_track, (Rect{1000, 106, 1014, 790}));
  EXPECT_EQ(frame.scroll_maximum, 0);
  // The content ends at 460, well within the viewport, so the offset of 70 that was passed in is
  // dropped.
  EXPECT_EQ(frame.scroll_offset, 0);
  EXPECT_TRUE(frame.moves.empty());
  EXPECT_TRUE(frame.positions.empty());
  EXPECT_FALSE(frame.back_button);  // the result screen has none
}

TEST(LayoutFrame, VisibleFooterControlsRaiseTheViewportBottom) {
  FrameInput input = frame_on(Screen::Result, 1040, 900);
  // Control 606 is a footer button at 700, so the card ends at 690 and the viewport at 682.
  // Control 607 stands higher but is hidden, so it has no effect.
  input.controls = {control(601, 106, 40), control(606, 700, 34), control(607, 650, 34, false)};
  const FrameResult frame = layout_frame(input);
  // The card ends 10 pixels above the footer row.
  EXPECT_EQ(frame.viewport_bottom, 682);
  EXPECT_EQ(frame.content_card.bottom, 690);
}

TEST(LayoutFrame, ScrollsClampsAndClipsTheContent) {
  FrameInput input = frame_on(Screen::Contents, 1040, 900);
  input.scroll_offset = 500;  // left over from a longer screen
  input.controls = {
      control(501, 106, 40),    // scrolled above the viewport: clipped away
      control(503, 200, 400),   // straddles the top after the shift
      control(509, 54, 40),     // the back button: in the title band, not content
      control(508, 814, 34),    // the action row never scrolls
      control(510, 1000, 90),   // the bottom of the content: 1090, 300 below the viewport
      control(511, 300, 0),     // empty
  };
  const FrameResult frame = layout_frame(input);
  EXPECT_EQ(frame.scroll_maximum, 300);
  EXPECT_EQ(frame.scroll_offset, 300);
  // Controls 501, 503 and 510 move; the back button, the action row and the empty control do not.
  ASSERT_EQ(frame.moves.size(), 3u);
  EXPECT_EQ(frame.positions.size(), 3u);
  EXPECT_EQ(move_of(frame, 501)->place, (Place{40, -194, 960, 40}));
  // The clip gives the first visible row and the row after the last. 40 to 40 leaves nothing of
  // this control.
  EXPECT_EQ(move_of(frame, 501)->clip, (ClipRows{40, 40}));
  EXPECT_EQ(move_of(frame, 503)->place, (Place{40, -100, 960, 400}));
  // The control now starts at -100 and the viewport at 106, so its first 206 rows are hidden.
  EXPECT_EQ(move_of(frame, 503)->clip, (ClipRows{206, 400}));
  // Its bottom lands exactly on the viewport bottom: not clipped.
  EXPECT_EQ(move_of(frame, 510)->place, (Place{40, 700, 960, 90}));
  EXPECT_FALSE(move_of(frame, 510)->clip);
  EXPECT_EQ(clipped_ids(frame), (std::vector<ControlId>{501, 503}));
  ASSERT_TRUE(frame.back_button);
  EXPECT_EQ(frame.back_button->id, 509);
  EXPECT_EQ(frame.back_button->place, (Place{40, 54, 130, 40}));
}

TEST(LayoutFrame, OnePixelPastTheViewportIsClipped) {
  FrameInput input = frame_on(Screen::Progress, 1040, 900);
  input.controls = {control(401, 106, 40), control(402, 700, 91), control(403, 1000, 91)};
  input.scroll_offset = 0;
  const FrameResult frame = layout_frame(input);
  EXPECT_EQ(frame.scroll_maximum, 301);
  // A move is listed even at offset 0, because this content can scroll. A top exactly on the
  // viewport's top needs no clip.
  EXPECT_FALSE(move_of(frame, 401)->clip);
  // 700 + 91 = 791 is one past the viewport bottom at 790, so the last row is cut.
  EXPECT_EQ(move_of(frame, 402)->clip, (ClipRows{0, 90}));
}

TEST(LayoutFrame, ProfileComboCountsItsClosedHeightAndMovesWithRoomForItsList) {
  FrameInput input = frame_on(Screen::Pack, 1040, 900);
  input.controls = {control(225, 500, 400), control(234, 1100, 34)};
  input.scroll_offset = 100;
  const FrameResult frame = layout_frame(input);
  EXPECT_TRUE(frame.content_card.empty());  // the pack screen paints its own cards
  // The 400 passed in includes the room for the open list. The closed box counts as 34 for the
  // content's extent, while the move gives the window 300 so that its list can still open.
  EXPECT_EQ(frame.positions.front().height, 34);
  EXPECT_EQ(move_of(frame, 225)->place, (Place{40, 400, 960, 300}));
  EXPECT_EQ(frame.back_button->id, 220);
}

TEST(LayoutFrame, PaintedItemsMoveWithTheContentAndVanishWhenCut) {
  FrameInput input = frame_on(Screen::Pack, 1040, 900);
  input.controls = {control(203, 106, 40), control(234, 1090, 0 + 100)};
  input.scroll_offset = 100;
  // Control 234 ends at 1190, which allows 400 of scrolling, so the offset of 100 applies in full.
  // Cards shift with the content and, unlike the meters, are kept when they pass the viewport's
  // top.
  input.pack_cards[0] = {20, 100, 1020, 300};
  input.painted[0] = {40, 300, 400, 310};  // pack meter: stays inside
  input.painted[1] = {40, 150, 400, 160};  // send meter: above the viewport after the shift, dropped
  input.painted[2] = {40, 800, 400, 820};  // progress bar: never shifted
  const FrameResult frame = layout_frame(input);
  EXPECT_EQ(frame.pack_cards[0], (Rect{20, 0, 1020, 200}));
  EXPECT_EQ(frame.painted[0], (Rect{40, 200, 400, 210}));
  EXPECT_EQ(frame.painted[1], Rect{});
  EXPECT_EQ(frame.painted[2], (Rect{40, 800, 400, 820}));
}

// A 1040x640 window at 96 dpi: the action row's top is 554, the viewport ends at 530, and a
// content column from 106 to 600 leaves 70 pixels to scroll.
TEST(LayoutFrame, TheActionRowIsKnownByItsIdsNotByWhereAControlHappensToSit) {
  struct Case {
    const char* name;
    Screen screen;
    ControlId id;
    std::int32_t top, height;
    bool scrolls;
  };
  const Case cases[] = {
      {"signature label on the row's top", Screen::AdvancedOptions, 1785, 554, 20, true},
      {"signature field 8 above the row", Screen::AdvancedOptions, 1786, 546, 34, true},
      {"advanced options' back button", Screen::AdvancedOptions, 275, 554, 34, false},
      {"pack button, raised by 8", Screen::Pack, 221, 546, 42, false},
      {"pack screen's status line", Screen::Pack, 222, 554, 22, false},
      {"pack screen's content on the row's top", Screen::Pack, 234, 554, 34, true},
      {"result's open-folder button", Screen::Result, 604, 554, 34, false},
      {"a result button's id on another screen", Screen::Identity, 604, 554, 34, true},
  };
  for (const Case& c : cases) {
    FrameInput input = frame_on(c.screen, 1040, 640);
    input.scroll_offset = 40;
    // The filler control ends at 600, lower than any of the tested controls, so the scroll range
    // is the same 70 in each row.
    input.controls = {control(1, 106, 494), control(c.id, c.top, c.height)};
    const FrameResult frame = layout_frame(input);
    ASSERT_EQ(frame.scroll_maximum, 70) << c.name;
    const ControlMove* move = move_of(frame, c.id);
    ASSERT_EQ(move != nullptr, c.scrolls) << c.name;
    if (move == nullptr) continue;
    EXPECT_EQ(move->place.y, c.top - 40) << c.name;
    EXPECT_TRUE(move->clip) << c.name;  // below the viewport's bottom at 530
  }
}

TEST(LayoutFrame, HomeAndMouseEntropyPlaceThemselves) {
  for (Screen screen : {Screen::Home, Screen::MouseEntropy}) {
    // A control 2000 high would force scrolling on a framed screen; here it must change nothing.
    FrameInput input = frame_on(screen, 1040, 900);
    input.controls = {control(1716, 106, 2000)};
    const FrameResult frame = layout_frame(input);
    EXPECT_FALSE(frame.framed);
    EXPECT_TRUE(frame.moves.empty());
    EXPECT_FALSE(frame.back_button);
  }
}

TEST(PackTabOrder, FollowsTheOpenRows) {
  EXPECT_EQ(pack_tab_order(false, false),
            (std::vector<ControlId>{220, 1714, 223, 203, 204, 225, 234, 228, 252, 253, 254, 1606,
                                    278, 206, 207, 208, 209, 1610, 221}));
  // Opening both groups adds 2 and 19 ids to the basic 19. Id 273 takes index 6, which 234 holds
  // in the short list, and the pack button 221 stays last.
  const auto full = pack_tab_order(true, true);
  EXPECT_EQ(full.size(), 19u + 2u + 19u);
  EXPECT_EQ(full[6], 273);
  EXPECT_EQ(full.back(), 221);
}

}  // namespace
}  // namespace kovra::gui
