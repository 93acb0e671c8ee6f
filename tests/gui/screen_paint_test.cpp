#include "gui/shell/screen_paint.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <optional>

#include "core/base/i18n.hpp"

namespace kovra::gui {
namespace {

// The viewport of a 1040 x 900 pack screen at 96 dpi runs from 106 to 790; paint goes 12 rows
// higher and 8 lower.
constexpr Rect kTrack{1000, 106, 1014, 790};

TEST(ScreenPaint, PackCardsAreCutToTheViewportBand) {
  const PaintBand band = scroll_viewport_band(kTrack, 96);
  EXPECT_EQ(band.top, 94);
  EXPECT_EQ(band.bottom, 798);
  struct Case {
    const char* name;
    Rect card;
    Rect visible;
    bool title;
  };
  const Case cases[] = {
      {"wholly shown", {40, 106, 510, 256}, {40, 106, 510, 256}, true},
      {"title band reaches the band's top", {40, 86, 510, 256}, {40, 94, 510, 256}, true},
      {"title band one row above", {40, 85, 510, 256}, {40, 94, 510, 256}, false},
      {"scrolled above", {40, -200, 510, 60}, {}, false},
      {"bottom cut", {40, 700, 510, 900}, {40, 700, 510, 798}, true},
      {"title cut at the bottom", {40, 760, 1000, 795}, {40, 760, 1000, 795}, false},
      {"below", {40, 798, 510, 900}, {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(visible_card_part(c.card, band), c.visible) << c.name;
    EXPECT_EQ(pack_card_title_shown(pack_card_title_box(c.card, 2, 96, {}), band), c.title) << c.name;
  }
}

TEST(ScreenPaint, PackCardTitles) {
  const Rect files{40, 106, 510, 256};
  const Rect add_beside{252, 116, 492, 150};
  const Rect add_below{58, 158, 492, 192};
  // The files card's title stops short of its add button beside it; below the title the button
  // leaves it the row, and the other cards' titles run to the card's inset.
  EXPECT_EQ(pack_card_title_box(files, 0, 96, add_beside), (Rect{58, 114, 240, 150}));
  EXPECT_EQ(pack_card_title_box(files, 0, 96, add_below), (Rect{58, 114, 492, 150}));
  EXPECT_EQ(pack_card_title_box(files, 3, 96, add_beside), (Rect{58, 114, 492, 150}));
  EXPECT_EQ(pack_card_title_box(files, 1, 144, {}), (Rect{67, 118, 483, 172}));
  set_language(Language::Polish);
  EXPECT_EQ(pack_card_title(0, 3), "Pliki · 3");
  EXPECT_EQ(pack_card_title(1, 3), "Miejsce zapisu");
  EXPECT_EQ(pack_card_title(2, 3), "Ochrona");
  EXPECT_EQ(pack_card_title(3, 3), "Opcje zaawansowane");
  set_language(Language::English);
  EXPECT_EQ(pack_card_title(0, 12), "Files · 12");
  set_language(Language::Polish);
}

// The home drop zone of a 1032-wide window at 96 dpi (16..1016, 52..156) with its add button at
// x 662: the title and the hint are centred on the zone's middle as one group, the hint as tall
// as its wrapped lines and never taller than the zone holds.
TEST(ScreenPaint, DropZoneHintWrapsAroundTheMiddle) {
  const Rect zone{16, 52, 1016, 156};
  struct Case {
    const char* name;
    std::int32_t hint_height;
    Rect title;
    Rect hint;
  };
  const Case cases[] = {
      {"one line", 17, {100, 74, 646, 106}, {100, 108, 646, 134}},
      {"two lines", 34, {100, 70, 646, 102}, {100, 104, 646, 138}},
      {"more than the zone holds", 400, {100, 52, 646, 84}, {100, 86, 646, 156}},
  };
  for (const Case& c : cases) {
    const DropZonePlaces places = drop_zone_places(zone, 662, c.hint_height, 96);
    EXPECT_EQ(places.glyph, (Rect{36, 52, 88, 156})) << c.name;
    EXPECT_EQ(places.title, c.title) << c.name;
    EXPECT_EQ(places.hint, c.hint) << c.name;
  }
}

TEST(ScreenPaint, NoticeStripGlyphThenText) {
  const Rect strip{58, 506, 492, 532};
  const NoticeStripPlaces at96 = notice_strip_places(strip, 96);
  EXPECT_EQ(at96.glyph, (Rect{66, 506, 88, 532}));
  EXPECT_EQ(at96.text, (Rect{90, 506, 484, 532}));
  const NoticeStripPlaces at144 = notice_strip_places(strip, 144);
  EXPECT_EQ(at144.glyph, (Rect{70, 506, 103, 532}));
  EXPECT_EQ(at144.text, (Rect{106, 506, 480, 532}));
}

TEST(ScreenPaint, EntropyPadPlacesEndAboveTheButtons) {
  // The pad of a 1040 x 900 client; its buttons stand at 814.
  const EntropyPadPlaces places = entropy_pad_places({40, 140, 1000, 714}, 96);
  EXPECT_EQ(places.title, (Rect{64, 156, 976, 194}));
  EXPECT_EQ(places.description, (Rect{64, 198, 976, 254}));
  EXPECT_EQ(places.status, (Rect{64, 409, 976, 453}));
  // A short card (a small window): the status moves below the explanation instead of over it.
  EXPECT_EQ(entropy_pad_places({40, 140, 1000, 400}, 96).status, (Rect{64, 262, 976, 306}));
  EXPECT_EQ(places.meter, (Rect{40, 736, 1000, 742}));
  EXPECT_EQ(places.label, (Rect{40, 752, 1000, 782}));
}

TEST(ScreenPaint, EntropyProgressNeedsSamplesAndTime) {
  using std::chrono::milliseconds;
  struct Case {
    std::uint64_t samples;
    milliseconds elapsed;
    std::uint32_t percent;
    bool collected;
  };
  const Case cases[] = {
      {1, milliseconds{10000}, 0, false},   {200, milliseconds{1500}, 50, false},
      {200, milliseconds{3200}, 100, true}, {200, milliseconds{3000}, 100, true},
      {5000, milliseconds{2999}, 99, false},  // whole seconds only
      {199, milliseconds{60000}, 99, false}, {0, milliseconds{0}, 0, false},
      {100, milliseconds{-5}, 0, false},     // a clock that went back shows nothing yet
  };
  for (const Case& c : cases) {
    EXPECT_EQ(entropy_percent(c.samples, c.elapsed), c.percent) << c.samples << " samples, " << c.elapsed.count() << " ms";
    EXPECT_EQ(entropy_collected(c.samples, c.elapsed), c.collected) << c.samples << " samples, " << c.elapsed.count() << " ms";
  }
  set_language(Language::Polish);
  EXPECT_EQ(entropy_progress_label(50), "Zbieranie próbek: 50%");
  EXPECT_EQ(entropy_status_text(true), "Próbki zebrane — możesz kontynuować");
  EXPECT_EQ(entropy_status_text(false), "Poruszaj myszą w różnych kierunkach");
  set_language(Language::English);
  EXPECT_EQ(entropy_progress_label(100), "Collecting samples: 100%");
  set_language(Language::Polish);
}

// The page area of a 1040 x 900 preview; pages go in its inner part, 8 pixels in.
constexpr Rect kPageArea{40, 168, 1000, 790};
constexpr Rect kInner{48, 176, 992, 782};

TEST(ScreenPaint, PreviewImagePlaces) {
  struct Case {
    const char* name;
    std::int32_t width, height;
    bool pages;
    std::int32_t offset;
    Place shown;
    std::int32_t maximum, kept_offset;
  };
  const Case cases[] = {
      {"narrow page is not enlarged and scrolls by its excess", 600, 800, true, 50, {220, 126, 600, 800}, 194, 50},
      {"offset held at the excess", 600, 800, true, 1000, {220, -18, 600, 800}, 194, 194},
      {"wide page shrinks to the inner width", 1888, 2000, true, 0, {48, 176, 944, 1000}, 394, 0},
      {"short page is centred and never scrolls", 500, 300, true, 40, {270, 329, 500, 300}, 0, 0},
      {"tallest page still has a place", 944, INT32_MAX, true, 0, {48, 176, 944, INT32_MAX}, INT32_MAX - 606, 0},
      {"image shrinks to fit both ways", 2000, 1000, false, 100, {48, 243, 944, 472}, 0, 0},
      {"small image is centred in the whole area", 100, 50, false, 0, {470, 454, 100, 50}, 0, 0},
  };
  for (const Case& c : cases) {
    const auto place = preview_image_place({kPageArea, c.width, c.height, c.pages, c.offset, 96});
    ASSERT_TRUE(place) << c.name;
    EXPECT_EQ(place->shown, c.shown) << c.name;
    EXPECT_EQ(place->scroll_maximum, c.maximum) << c.name;
    EXPECT_EQ(place->scroll_offset, c.kept_offset) << c.name;
    EXPECT_EQ(place->clip, c.pages ? std::optional<Rect>(kInner) : std::nullopt) << c.name;
  }
  EXPECT_FALSE(preview_image_place({kPageArea, 0, 100, true, 0, 96}));
  EXPECT_FALSE(preview_image_place({kPageArea, 100, -1, false, 0, 96}));
  // An area too small for its margins still leaves a row and a column for the page.
  const auto tiny = preview_image_place({{40, 168, 50, 178}, 300, 300, true, 0, 96});
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->clip, (Rect{48, 176, 49, 177}));
  EXPECT_EQ(tiny->shown.width, 1);
}

}  // namespace
}  // namespace kovra::gui
