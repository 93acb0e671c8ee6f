/*
 * Checks the calculations behind the custom-drawn controls: which colour slots, font and outlines
 * a button gets for its kind and state, which glyph it shows, and where the parts of buttons,
 * meters and the vault icon lie. The functions take plain values and return plain results, so the
 * tests need neither a window nor a device context. Colours are compared as slot numbers, which
 * keeps the expectations independent of any palette. The strength meter feeds its fraction to the
 * same shape function as the other meters.
 */
#include "gui/widgets/owner_draw.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kovra::gui {
namespace {

// One flag per state, with the rest left at their defaults, so a failure points at a single flag.
// Combinations are written out where a test needs them.
constexpr ButtonState kNormal{};
constexpr ButtonState kPressed{.pressed = true};
constexpr ButtonState kDisabled{.disabled = true};
constexpr ButtonState kFocused{.focused = true};
constexpr ButtonState kChecked{.checked = true};

TEST(ButtonPaint, EachKindHasItsCardAndInkAtRest) {
  struct Case {
    ButtonKind kind;
    // nullopt means that no card is painted behind the caption; in this table that is the text
    // link alone.
    std::optional<CardSlots> card;
    std::size_t ink;
    // Kept apart from the caption's ink because some kinds colour the two differently: a GlyphTile
    // writes its caption in the text slot and its glyph in the accent slot.
    std::size_t glyph_ink;
    FontRole font;
  };
  const Case cases[] = {
      {ButtonKind::Primary, CardSlots{kSlotAccent, kSlotAccent}, kSlotOnAccent, kSlotOnAccent, FontRole::Semibold},
      {ButtonKind::GlyphTile, CardSlots{kSlotSoftAccent, kSlotBorder}, kSlotText, kSlotAccent, FontRole::Small},
      {ButtonKind::Secondary, CardSlots{kSlotInput, kSlotMutedOutline}, kSlotText, kSlotText, FontRole::Body},
      {ButtonKind::Option, CardSlots{kSlotInput, kSlotMutedOutline}, kSlotText, kSlotText, FontRole::Body},
      {ButtonKind::CheckBox, CardSlots{kSlotInput, kSlotSecondaryText}, kSlotText, kSlotAccent, FontRole::Body},
      {ButtonKind::Eye, CardSlots{kSlotInput, kSlotMutedOutline}, kSlotText, kSlotText, FontRole::Icon},
      {ButtonKind::TextLink, std::nullopt, kSlotAccent, kSlotAccent, FontRole::Body},
      {ButtonKind::AccentGlyph, CardSlots{kSlotInput, kSlotAccent}, kSlotAccentPressed, kSlotAccent, FontRole::Body},
      {ButtonKind::SideChooser, CardSlots{kSlotInput, kSlotMutedOutline}, kSlotText, kSlotText, FontRole::Body},
      {ButtonKind::VaultPicker, CardSlots{kSlotInput, kSlotMutedOutline}, kSlotText, kSlotAccent, FontRole::Body},
      {ButtonKind::ScrollArrow, CardSlots{kSlotInput, kSlotMutedOutline}, kSlotText, kSlotText, FontRole::Icon},
  };
  for (const Case& c : cases) {
    const ButtonPaint paint = button_paint(c.kind, kNormal);
    // The kind is printed as a number so that a failure names its row of the table.
    const auto kind = static_cast<int>(c.kind);
    EXPECT_EQ(paint.card, c.card) << kind;
    EXPECT_EQ(paint.ink, c.ink) << kind;
    EXPECT_EQ(paint.glyph_ink, c.glyph_ink) << kind;
    EXPECT_EQ(paint.font, c.font) << kind;
    EXPECT_FALSE(paint.focus_dots) << kind;
  }
}

TEST(ButtonPaint, DisabledButtonsAreNeutralNeverAccent) {
  for (ButtonKind kind : {ButtonKind::Primary, ButtonKind::Secondary, ButtonKind::Option, ButtonKind::Eye,
                          ButtonKind::AccentGlyph, ButtonKind::SideChooser, ButtonKind::ScrollArrow}) {
    // Focus and check are set as well, to show that disabled wins over both. Without it a checked
    // Option would get its check prefix and a focused Primary its ring.
    const ButtonPaint paint = button_paint(kind, {.disabled = true, .focused = true, .checked = true});
    EXPECT_EQ(paint.card, (CardSlots{kSlotBackground, kSlotSecondaryText})) << static_cast<int>(kind);
    EXPECT_EQ(paint.ink, kSlotSecondaryText) << static_cast<int>(kind);
    EXPECT_FALSE(paint.check_prefix);
    EXPECT_FALSE(paint.pressed_ring);
  }
  // The safe keeps its input surface; a check box keeps its box and greys its caption.
  EXPECT_EQ(button_paint(ButtonKind::VaultPicker, kDisabled).card, (CardSlots{kSlotInput, kSlotSecondaryText}));
  const ButtonPaint box = button_paint(ButtonKind::CheckBox, kDisabled);
  EXPECT_EQ(box.card, (CardSlots{kSlotInput, kSlotSecondaryText}));
  EXPECT_EQ(box.ink, kSlotSecondaryText);
}

TEST(ButtonPaint, PressedAndCheckedVariants) {
  // Pressing changes the fill and leaves the outline as it was at rest.
  EXPECT_EQ(button_paint(ButtonKind::Secondary, kPressed).card, (CardSlots{kSlotInputPressed, kSlotMutedOutline}));
  EXPECT_EQ(button_paint(ButtonKind::GlyphTile, kPressed).card, (CardSlots{kSlotInputPressed, kSlotBorder}));
  // Pressed and focused share this ring on a Primary button, in the ink of its caption.
  EXPECT_EQ(button_paint(ButtonKind::Primary, kPressed).pressed_ring, kSlotOnAccent);
  EXPECT_EQ(button_paint(ButtonKind::Primary, kFocused).pressed_ring, kSlotOnAccent);
  EXPECT_EQ(button_paint(ButtonKind::TextLink, kPressed).ink, kSlotText);
  // The side chooser shows focus in the card's outline, which goes from muted to accent.
  EXPECT_EQ(button_paint(ButtonKind::SideChooser, kFocused).card, (CardSlots{kSlotInput, kSlotAccent}));

  // A chosen option differs by more than colour: it also gains a second outline, a check prefix
  // and a heavier font.
  const ButtonPaint option = button_paint(ButtonKind::Option, kChecked);
  EXPECT_EQ(option.card, (CardSlots{kSlotSoftAccent, kSlotAccent}));
  EXPECT_EQ(option.inner_outline, kSlotAccent);
  EXPECT_TRUE(option.check_prefix);
  EXPECT_EQ(option.ink, kSlotAccentPressed);
  EXPECT_EQ(option.font, FontRole::Semibold);

  const ButtonPaint box = button_paint(ButtonKind::CheckBox, kChecked);
  EXPECT_EQ(box.card, (CardSlots{kSlotSoftAccent, kSlotAccent}));
  // Checking the box also tightens its corner, from 4 to 2.
  EXPECT_EQ(box.corner, 2);
  EXPECT_EQ(button_paint(ButtonKind::CheckBox, kNormal).corner, 4);

  const ButtonPaint glyph = button_paint(ButtonKind::AccentGlyph, kChecked);
  EXPECT_EQ(glyph.card, (CardSlots{kSlotAccent, kSlotAccent}));
  EXPECT_EQ(glyph.ink, kSlotOnAccent);
  EXPECT_EQ(glyph.glyph_ink, kSlotOnAccent);
  EXPECT_EQ(glyph.inner_outline, kSlotAccent);
  EXPECT_EQ(glyph.font, FontRole::Semibold);
  // The ring needs focus on top of the check; FocusOutlineByKind covers that combination.
  EXPECT_FALSE(glyph.checked_ring);
  EXPECT_EQ(button_paint(ButtonKind::AccentGlyph, {.pressed = true, .checked = true}).card->fill, kSlotAccentPressed);
}

TEST(ButtonPaint, FocusOutlineByKind) {
  EXPECT_EQ(button_paint(ButtonKind::Secondary, kFocused).focus_dots, kSlotText);
  // Neither of these two kinds reports focus through focus_dots, so code that draws focus from
  // that field alone shows nothing for them.
  EXPECT_FALSE(button_paint(ButtonKind::CheckBox, kFocused).focus_dots);
  EXPECT_FALSE(button_paint(ButtonKind::TextLink, kFocused).focus_dots);
  // A checked option's dots sit on its ring in the background colour.
  const ButtonPaint option = button_paint(ButtonKind::Option, {.focused = true, .checked = true});
  EXPECT_EQ(option.option_ring, kSlotBackground);
  EXPECT_EQ(option.focus_dots, kSlotBackground);
  // Unlike the option, whose ring and dots share the background slot, this kind uses one slot for
  // its ring and another for its dots.
  const ButtonPaint glyph = button_paint(ButtonKind::AccentGlyph, {.focused = true, .checked = true});
  EXPECT_EQ(glyph.checked_ring, kSlotOnAccent);
  EXPECT_EQ(glyph.focus_dots, kSlotText);
}

// The index selects a picture within GlyphTile, AccentGlyph and ScrollArrow, while the flag
// decides whether a check box has a mark. An empty string means that the function supplies no
// glyph, as for an unchecked box or the eye.
TEST(ButtonGlyph, CodePointsByKindAndIndex) {
  EXPECT_EQ(button_glyph(ButtonKind::GlyphTile, 0, false), "\uE8E5");
  EXPECT_EQ(button_glyph(ButtonKind::GlyphTile, 5, false), "\uE90F");
  EXPECT_EQ(button_glyph(ButtonKind::AccentGlyph, 3, false), "\uE710");
  EXPECT_EQ(button_glyph(ButtonKind::AccentGlyph, 7, false), "\uE713");
  EXPECT_EQ(button_glyph(ButtonKind::AccentGlyph, 8, false), "\uE72E");
  EXPECT_EQ(button_glyph(ButtonKind::CheckBox, 0, true), "\uE73E");
  EXPECT_EQ(button_glyph(ButtonKind::CheckBox, 0, false), "");
  EXPECT_EQ(button_glyph(ButtonKind::SideChooser, 0, false), "\uE70D");
  EXPECT_EQ(button_glyph(ButtonKind::ScrollArrow, 1, false), "\uE70E");
  EXPECT_EQ(button_glyph(ButtonKind::ScrollArrow, 0, false), "\uE70D");
  EXPECT_EQ(button_glyph(ButtonKind::Eye, 0, false), "");
}

// Without an icon font the shapes come from Marlett's letters and the pictures are left out:
// no glyph may reach the screen as an empty box.
TEST(ButtonGlyph, StandInsWithoutAnIconFont) {
  const struct {
    std::string_view glyph;
    std::string_view stand_in;
  } cases[] = {
      {button_glyph(ButtonKind::CheckBox, 0, true), "a"},
      {button_glyph(ButtonKind::ScrollArrow, 1, false), "5"},
      {button_glyph(ButtonKind::ScrollArrow, 0, false), "6"},
      {button_glyph(ButtonKind::SideChooser, 0, false), "6"},
      {button_glyph(ButtonKind::GlyphTile, 0, false), ""},
      {button_glyph(ButtonKind::AccentGlyph, 3, false), ""},
      {"\uE8A5", ""},  // the drop zone's arrow
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(glyph_stand_in(c.glyph), c.stand_in) << c.stand_in;
  EXPECT_EQ(eye_stand_in("\uE7B3"), "abc");                 // passwords hidden: show the letters
  EXPECT_EQ(eye_stand_in("\uED1A"), "\u2022\u2022\u2022");  // shown: hide them as dots
}

TEST(GlyphButtonPlaces, ShortCaptionCentredLongCaptionCut) {
  // 200 wide at 96 dpi: room = 200 - 20 - 22 - 8 = 150.
  const Rect item{100, 10, 300, 44};
  // The caption's 50 fits the room, so glyph, gap and caption form a block of 22 + 8 + 50 = 80,
  // centred in the 200. The glyph runs from 160 to 182 and the caption starts 8 later, at 190. Its
  // right edge stays at the inset, 300 - 10, not at 190 + 50.
  const GlyphButtonPlaces short_caption = glyph_button_places(item, 50, 96);
  EXPECT_EQ(short_caption.glyph, (Rect{100 + (200 - 80) / 2, 10, 100 + 60 + 22, 44}));
  EXPECT_EQ(short_caption.caption.left, 190);
  EXPECT_EQ(short_caption.caption.right, 290);
  // A width of 900 is cut to the room of 150, which makes the block 180 wide and starts it at 100
  // + 10. The caption then begins at 110 + 22 + 8 = 140.
  const GlyphButtonPlaces long_caption = glyph_button_places(item, 900, 96);
  EXPECT_EQ(long_caption.glyph.left, 110);
  EXPECT_EQ(long_caption.caption, (Rect{140, 10, 290, 44}));
  // Narrower than the glyph and its insets: the glyph keeps the left inset.
  EXPECT_EQ(glyph_button_places({0, 0, 30, 20}, 10, 96).glyph.left, 10);
}

TEST(CheckBoxSquare, LeftAlignedAndCentredAtTheDpi) {
  // At 96 dpi the side is 18 and the left inset 2, with a top of (34 - 18) / 2 = 8. At 144 dpi
  // both grow by half, to 27 and 3, and the top is (51 - 27) / 2 = 12.
  EXPECT_EQ(check_box_square({10, 0, 200, 34}, 96), (Rect{12, 8, 30, 26}));
  EXPECT_EQ(check_box_square({10, 0, 200, 51}, 144), (Rect{13, 12, 40, 39}));
}

TEST(Meter, BarWidthRoundsAndNeverShrinksUnderTheCorner) {
  struct Case {
    Rect rect;
    double fraction;
    // An x coordinate, not a width: in the row that starts at 10, a bar 2 wide ends at 12. nullopt
    // means that no bar is drawn.
    std::optional<std::int32_t> bar_right;
    std::int32_t corner;
  };
  // Fractions above 1, infinity included, fill the track, and negative ones draw nothing. NaN
  // needs care because it compares false with everything: std::clamp would pass it through, and
  // converting it to an integer is undefined.
  const Case cases[] = {
      {{0, 0, 300, 6}, 0.01, 6, 6},        // 3 px rounds to 3, raised to the corner
      {{0, 0, 300, 6}, 0.0, std::nullopt, 6},
      {{0, 0, 300, 6}, 0.001, std::nullopt, 6},  // 0.3 px rounds to nothing
      {{0, 0, 301, 6}, 0.5, 151, 6},       // halves away from zero
      {{0, 0, 300, 6}, 1.0, 300, 6},
      {{0, 0, 300, 6}, 7.5, 300, 6},
      {{0, 0, 300, 6}, -1.0, std::nullopt, 6},
      {{0, 0, 300, 6}, std::nan(""), std::nullopt, 6},
      {{10, 0, 110, 2}, 0.01, 12, 2},      // thinner than 3: corner 2
      {{0, 0, 300, 6}, std::numeric_limits<double>::infinity(), 300, 6},
  };
  for (const Case& c : cases) {
    const MeterShapes shapes = meter_shapes(c.rect, c.fraction);
    EXPECT_EQ(shapes.track, c.rect);
    EXPECT_EQ(shapes.corner, c.corner);
    // ASSERT leaves the test on a mismatch, so the dereference below cannot reach an empty
    // optional.
    ASSERT_EQ(shapes.bar.has_value(), c.bar_right.has_value()) << c.fraction;
    if (c.bar_right) {
      EXPECT_EQ(*shapes.bar, (Rect{c.rect.left, c.rect.top, *c.bar_right, c.rect.bottom}));
    }
  }
}

TEST(Meter, StrengthLevels) {
  // The index is the level. The sixth entry lies past the strongest level and expects the same
  // result as level 0, so an out-of-range value reads as weak rather than strong.
  const StrengthMeter expected[] = {{0.0, kSlotError}, {0.25, kSlotError}, {0.5, kSlotWarning},
                                    {0.8, kSlotSuccess}, {1.0, kSlotSuccess}, {0.0, kSlotError}};
  for (std::uint8_t level = 0; level < 6; ++level) {
    EXPECT_EQ(strength_meter(level).fraction, expected[level].fraction) << int(level);
    EXPECT_EQ(strength_meter(level).bar, expected[level].bar) << int(level);
  }
  // Level 0 shows only the track.
  EXPECT_FALSE(meter_shapes({0, 0, 200, 6}, strength_meter(0).fraction).bar);
}

TEST(VaultIcon, ShapesAtTwentyPixels) {
  // The arguments are the centre and the size, so the icon covers 40 to 60 across and 30 to 50
  // down. The body takes the upper 18 pixels and the feet the last 2. The dial is centred on 51,
  // not 50, and the two bolts sit to its left.
  const VaultIconShapes s = vault_icon_shapes(50, 40, 20);
  EXPECT_EQ(s.body, (Rect{40, 30, 60, 48}));
  EXPECT_EQ(s.body_corner, 5);
  EXPECT_EQ(s.pen, 2);
  EXPECT_EQ(s.left_foot, (Rect{43, 48, 45, 50}));
  EXPECT_EQ(s.right_foot, (Rect{55, 48, 57, 50}));
  EXPECT_EQ(s.dial, (Rect{47, 35, 55, 43}));
  EXPECT_EQ(s.needle, (Rect{49, 33, 53, 38}));
  EXPECT_EQ(s.upper_bolt, (Rect{43, 34, 46, 38}));
  EXPECT_EQ(s.lower_bolt, (Rect{43, 42, 46, 46}));
  // Scaled down from 2 at size 20, the pen would be 0.4 here; it stays at 1 so that the outline
  // does not vanish.
  EXPECT_EQ(vault_icon_shapes(0, 0, 4).pen, 1);
}

}  // namespace
}  // namespace kovra::gui
