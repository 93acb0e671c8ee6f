#include "gui/shell/frame_paint.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/i18n.hpp"

namespace kovra::gui {
namespace {

TEST(EditFrame, StandsOutsideTheFieldByItsKind) {
  struct Case {
    bool wide;
    std::uint32_t dpi;
    Rect frame;
  };
  const Rect field{100, 200, 400, 220};
  const Case cases[] = {
      {false, 96, {90, 193, 410, 227}},
      {true, 96, {88, 190, 412, 230}},
      {false, 144, {85, 190, 415, 230}},
      {true, 144, {82, 185, 418, 235}},
  };
  for (const Case& c : cases) EXPECT_EQ(edit_frame(field, c.wide, c.dpi), c.frame) << c.wide << " " << c.dpi;
  EXPECT_EQ(focus_bar({90, 193, 410, 227}, 96), (Rect{94, 225, 406, 227}));
  EXPECT_EQ(focus_bar({90, 193, 410, 227}, 192), (Rect{98, 225, 402, 227}));
}

TEST(EditFrame, WideBoxesAreFramedToo) {
  const auto fields = framed_fields();
  for (ControlId id : {ControlId{602}, ControlId{741}, ControlId{803}, ControlId{1703}}) {
    EXPECT_TRUE(is_wide_box(id));
    EXPECT_NE(std::ranges::find(fields, id), fields.end()) << id;
  }
  EXPECT_FALSE(is_wide_box(203));
  EXPECT_EQ(fields.front(), 1835);
}

TEST(Slider, ChannelIsAFourUnitBarCentredOnTheSystemsChannel) {
  // The system's channel is a few pixels high at odd positions; the bar keeps its width only.
  EXPECT_EQ(slider_channel_bar({8, 20, 300, 26}, 96), (Rect{8, 21, 300, 25}));
  EXPECT_EQ(slider_channel_bar({12, 30, 450, 39}, 144), (Rect{12, 31, 450, 37}));
}

TEST(ScrollBar, ThumbFollowsTheVisibleShareAndTheOffset) {
  const Rect band{0, 100, 500, 400};
  EXPECT_FALSE(scroll_bar_shapes(band, 0, 0, 96));
  EXPECT_FALSE(scroll_bar_shapes({0, 100, 500, 100}, 0, 50, 96));
  struct Case {
    std::int32_t offset;
    std::int32_t maximum;
    Rect thumb;
  };
  const Case cases[] = {
      {0, 300, {493, 100, 497, 250}},
      {300, 300, {493, 250, 497, 400}},
      {900, 300, {493, 250, 497, 400}},  // an offset past the end is drawn at the end
      {50000, 100000, {493, 238, 497, 262}},  // never shorter than s(24)
  };
  for (const Case& c : cases) {
    const auto shapes = scroll_bar_shapes(band, c.offset, c.maximum, 96);
    ASSERT_TRUE(shapes);
    EXPECT_EQ(shapes->track, (Rect{493, 100, 497, 400}));
    EXPECT_EQ(shapes->thumb, c.thumb) << c.offset << "/" << c.maximum;
  }
}

TEST(Header, GroupCentredAndKeptClearOfTheTextSizeButtons) {
  // 1040 wide: the text-size buttons start at 608, so the centred group fits.
  const HeaderPlaces wide = header_places(1040, {32, 32}, 50, 608, 96);
  EXPECT_EQ(wide.mark, (Rect{472, 9, 504, 41}));
  EXPECT_EQ(wide.text, (Rect{514, 8, 568, 42}));
  // 800 wide: the band ends s(12) before the buttons at 384 and the group centres in it.
  const HeaderPlaces narrow = header_places(800, {32, 32}, 50, 384, 96);
  EXPECT_EQ(narrow.mark.left, 146);
  // Without the mark the text alone is centred.
  EXPECT_EQ(header_places(1040, {0, 0}, 50, 608, 96).text, (Rect{493, 8, 547, 42}));
  EXPECT_EQ(header_mark_height(96), 32);
}

TEST(TitleLine, StartsAfterTheBackButtonOrAtTheColumn) {
  EXPECT_EQ(title_line_box(1040, 300, 120, 96), (Rect{316, 54, 1024, 94}));
  EXPECT_EQ(title_line_box(1040, std::nullopt, 120, 96), (Rect{120, 54, 1024, 94}));
  set_language(Language::Polish);
  EXPECT_EQ(title_line_text(Screen::Pack, false), "Kovra  \u203A  Pakowanie");
  EXPECT_EQ(title_line_text(Screen::OpenPassword, true), "Kovra  \u203A  Hasło dokumentu PDF");
  set_language(Language::English);
  EXPECT_EQ(title_line_text(Screen::Pack, false), "Kovra  \u203A  Packing");
  set_language(Language::Polish);
}

TEST(Footer, ProductGroupEndsBeforeTheMakerLogoOrTheEdge) {
  FooterInput input{{0, 0, 1040, 900}, 96, {18, 18}, 80, std::nullopt};
  const FooterPlaces alone = footer_places(input);
  EXPECT_EQ(alone.text, (Rect{916, 872, 996, 890}));
  EXPECT_EQ(alone.mark, (Rect{891, 872, 909, 890}));
  EXPECT_EQ(alone.first_link, (Rect{891, 872, 996, 890}));
  EXPECT_FALSE(alone.maker);
  EXPECT_FALSE(alone.second_link);

  input.maker = Size{62, 26};
  const FooterPlaces both = footer_places(input);
  EXPECT_EQ(both.maker, (Rect{954, 868, 1016, 894}));
  EXPECT_EQ(both.second_link, both.maker);
  EXPECT_EQ(both.text.right, 934);

  // A missing mark leaves out the image and its gap.
  input.mark = {};
  EXPECT_EQ(footer_places(input).first_link.left, footer_places(input).text.left);
  EXPECT_EQ(footer_text(), "Kovra 0.7.43");
}

TEST(Footer, PointLiesInTheFirstLinkBeforeTheSecond) {
  const Rect first{100, 10, 200, 30};
  const Rect second{190, 5, 260, 35};  // overlapping the first: the first wins
  EXPECT_EQ(painted_link_at(first, second, 100, 10), LinkHover::First);
  EXPECT_EQ(painted_link_at(first, second, 199, 29), LinkHover::First);
  EXPECT_EQ(painted_link_at(first, second, 200, 10), LinkHover::Second);
  EXPECT_EQ(painted_link_at(first, second, 259, 34), LinkHover::Second);
  EXPECT_EQ(painted_link_at(first, second, 260, 20), LinkHover::None);
  EXPECT_EQ(painted_link_at(first, second, 150, 30), LinkHover::None);
  EXPECT_EQ(painted_link_at(first, second, 99, 20), LinkHover::None);
  // Before the first paint both are empty.
  EXPECT_EQ(painted_link_at({}, {}, 0, 0), LinkHover::None);
}

TEST(HomeStatus, PolishPluralOfElements) {
  struct Case {
    std::uint64_t count;
    std::string_view word;
  };
  const Case cases[] = {{1, "element"},   {2, "elementy"},   {3, "elementy"},   {4, "elementy"},
                        {5, "elementów"}, {11, "elementów"}, {12, "elementów"}, {14, "elementów"},
                        {22, "elementy"}, {25, "elementów"}, {104, "elementy"}, {112, "elementów"},
                        {0, "elementów"}};
  for (const Case& c : cases) EXPECT_EQ(element_word(c.count), c.word) << c.count;
}

TEST(HomeStatus, TextOfTheListTheLabelAndTheLastMode) {
  set_language(Language::Polish);
  EXPECT_EQ(home_status_text({}), "Nie dodano jeszcze plików.");
  EXPECT_EQ(home_status_text({3, "", 2}), "Na liście: 3 elementy.   \u00B7   Ostatnio: Rozpakuj archiwum");
  EXPECT_EQ(home_status_text({1, "Długi opis", 9}), "Na liście: 1 element.   \u00B7   Długi opis");
  EXPECT_EQ(home_status_text({14, "", 0}), "Na liście: 14 elementów.");
  set_language(Language::English);
  EXPECT_EQ(home_status_text({0, "", 1}), "No files added yet.   \u00B7   Last: Pack files");
  EXPECT_EQ(home_status_text({2, "", 0}), "On the list: 2 items.");
  set_language(Language::Polish);
  EXPECT_EQ(home_status_box({0, 0, 1040, 900}, 891, 96), (Rect{16, 868, 875, 895}));
}

// A wrapped status line grows upward from the footer's bottom as far as its lines need, never
// over the cards above it.
TEST(HomeStatus, WrappedBoxGrowsUpToTheCards) {
  const Rect line{16, 868, 875, 895};
  EXPECT_EQ(wrapped_status_box(line, 20, 850), line);                     // one line keeps the band
  EXPECT_EQ(wrapped_status_box(line, 36, 850), (Rect{16, 859, 875, 895}));  // two lines take room above it
  EXPECT_EQ(wrapped_status_box(line, 60, 850), (Rect{16, 850, 875, 895}));  // up to the cards' bottom
}

}  // namespace
}  // namespace kovra::gui
