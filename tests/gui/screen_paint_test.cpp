#include "gui/shell/screen_paint.hpp"

#include <gtest/gtest.h>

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
    EXPECT_EQ(pack_card_title_shown(pack_card_title_box(c.card, 2, 96), band), c.title) << c.name;
  }
}

TEST(ScreenPaint, PackCardTitles) {
  const Rect files{40, 106, 510, 256};
  // The files card's title stops short of its add button; the others run to the card's inset.
  EXPECT_EQ(pack_card_title_box(files, 0, 96), (Rect{58, 114, 250, 150}));
  EXPECT_EQ(pack_card_title_box(files, 3, 96), (Rect{58, 114, 492, 150}));
  EXPECT_EQ(pack_card_title_box(files, 1, 144), (Rect{67, 118, 483, 172}));
  set_language(Language::Polish);
  EXPECT_EQ(pack_card_title(0, 3), "Pliki · 3");
  EXPECT_EQ(pack_card_title(1, 3), "Miejsce zapisu");
  EXPECT_EQ(pack_card_title(2, 3), "Ochrona");
  EXPECT_EQ(pack_card_title(3, 3), "Opcje zaawansowane");
  set_language(Language::English);
  EXPECT_EQ(pack_card_title(0, 12), "Files · 12");
  set_language(Language::Polish);
}

}  // namespace
}  // namespace kovra::gui
