/*
 * Decides how owner-drawn controls look without drawing them: button_paint picks colour slots and
 * a font, button_glyph the symbol, and the remaining functions the rectangles. A button's look is
 * built in two steps, first by its kind and then with the focus marks on top. Nothing here keeps
 * state, so equal arguments give equal results. Colours are named as theme slots, which leaves the
 * actual colour to the code that paints.
 */
#include "gui/widgets/owner_draw.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gui/widgets/scale.hpp"

namespace kovra::gui {

namespace {

constexpr CardSlots kDisabledCard{kSlotBackground, kSlotSecondaryText};
constexpr CardSlots kInputCard{kSlotInput, kSlotMutedOutline};
constexpr CardSlots kPressedInputCard{kSlotInputPressed, kSlotMutedOutline};

// The glyph starts in the caption's ink; kinds with a tinted glyph overwrite it afterwards.
// Corners, rings and outlines keep the defaults of ButtonPaint.
ButtonPaint inked(std::optional<CardSlots> card, std::size_t ink, FontRole font) {
  ButtonPaint paint;
  paint.card = card;
  paint.ink = ink;
  paint.glyph_ink = ink;
  paint.font = font;
  return paint;
}

// Secondary, eye and scroll-arrow buttons share their cards: neutral, pressed, disabled.
ButtonPaint neutral(const ButtonState& state, FontRole font) {
  // Tested first, so a disabled button never shows its pressed card.
  if (state.disabled) return inked(kDisabledCard, kSlotSecondaryText, font);
  return inked(state.pressed ? kPressedInputCard : kInputCard, kSlotText, font);
}

ButtonPaint accent(const ButtonState& state) {
  if (state.disabled) return inked(kDisabledCard, kSlotSecondaryText, FontRole::Semibold);
  ButtonPaint paint = inked(CardSlots{kSlotAccent, kSlotAccent}, kSlotOnAccent, FontRole::Semibold);
  if (state.pressed || state.focused) paint.pressed_ring = kSlotOnAccent;
  return paint;
}

// Only the pressed state matters here: a disabled or checked tile looks like a resting one.
ButtonPaint tile(const ButtonState& state) {
  ButtonPaint paint = inked(CardSlots{state.pressed ? kSlotInputPressed : kSlotSoftAccent, kSlotBorder},
                            kSlotText, FontRole::Small);
  paint.glyph_ink = kSlotAccent;
  return paint;
}

ButtonPaint option(const ButtonState& state) {
  // A disabled option looks the same whether checked or not: it gets neither the inner outline nor
  // the check prefix.
  if (state.disabled || !state.checked) return neutral(state, FontRole::Body);
  ButtonPaint paint = inked(CardSlots{kSlotSoftAccent, kSlotAccent}, kSlotAccentPressed, FontRole::Semibold);
  paint.inner_outline = kSlotAccent;
  paint.check_prefix = true;
  return paint;
}

ButtonPaint check_box(const ButtonState& state) {
  ButtonPaint paint = inked(CardSlots{kSlotInput, kSlotSecondaryText}, kSlotText, FontRole::Body);
  paint.corner = 4;
  paint.glyph_ink = kSlotAccent;
  // The checked card stays when the box is disabled, so its value can still be read; only the
  // caption's ink is dimmed.
  if (state.checked) {
    paint.card = CardSlots{kSlotSoftAccent, kSlotAccent};
    paint.corner = 2;
  }
  if (state.disabled) paint.ink = kSlotSecondaryText;
  return paint;
}

ButtonPaint link(const ButtonState& state) {
  return inked(std::nullopt, state.pressed ? kSlotText : kSlotAccent, FontRole::Body);
}

ButtonPaint glyph_button(const ButtonState& state) {
  // Chosen before the disabled test, so a checked button keeps its semibold caption when it is
  // disabled.
  const FontRole font = state.checked ? FontRole::Semibold : FontRole::Body;
  if (state.disabled) return inked(kDisabledCard, kSlotSecondaryText, font);
  if (state.checked) {
    ButtonPaint paint = inked(CardSlots{state.pressed ? kSlotAccentPressed : kSlotAccent, kSlotAccent},
                              kSlotOnAccent, font);
    paint.inner_outline = kSlotAccent;
    if (state.focused) paint.checked_ring = kSlotOnAccent;
    return paint;
  }
  ButtonPaint paint = inked(CardSlots{state.pressed ? kSlotInputPressed : kSlotInput, kSlotAccent},
                            kSlotAccentPressed, font);
  paint.glyph_ink = kSlotAccent;
  return paint;
}

ButtonPaint chooser(const ButtonState& state) {
  if (state.disabled) return inked(kDisabledCard, kSlotSecondaryText, FontRole::Body);
  // Focus shows in the outline here, and add_focus puts its dots on top.
  return inked(CardSlots{kSlotInput, state.focused ? kSlotAccent : kSlotMutedOutline}, kSlotText, FontRole::Body);
}

ButtonPaint safe(const ButtonState& state) {
  // Differs from neutral's disabled look in the card, which keeps the input fill; its glyph is
  // dimmed along with the caption.
  if (state.disabled) return inked(CardSlots{kSlotInput, kSlotSecondaryText}, kSlotSecondaryText, FontRole::Body);
  ButtonPaint paint = neutral(state, FontRole::Body);
  paint.glyph_ink = kSlotAccent;
  return paint;
}

ButtonPaint by_kind(ButtonKind kind, const ButtonState& state) {
  switch (kind) {
    case ButtonKind::Primary: return accent(state);
    case ButtonKind::GlyphTile: return tile(state);
    case ButtonKind::Option: return option(state);
    case ButtonKind::CheckBox: return check_box(state);
    case ButtonKind::Eye: return neutral(state, FontRole::Icon);
    case ButtonKind::TextLink: return link(state);
    case ButtonKind::AccentGlyph: return glyph_button(state);
    case ButtonKind::SideChooser: return chooser(state);
    case ButtonKind::VaultPicker: return safe(state);
    case ButtonKind::ScrollArrow: return neutral(state, FontRole::Icon);
    // Leaves the switch for the plain look below, which also catches a value outside the listed
    // kinds.
    case ButtonKind::Secondary: break;
  }
  return neutral(state, FontRole::Body);
}

// A checked option's dots sit on the accent-coloured ring, so they take the background colour.
void add_focus(ButtonKind kind, const ButtonState& state, ButtonPaint& paint) {
  if (!state.focused || kind == ButtonKind::TextLink || kind == ButtonKind::CheckBox) return;
  // A disabled checked option was painted neutral, so its dots take the text colour like those of
  // other buttons.
  const bool checked_option = kind == ButtonKind::Option && state.checked && !state.disabled;
  if (checked_option) paint.option_ring = kSlotBackground;
  paint.focus_dots = checked_option ? kSlotBackground : kSlotText;
}

// The position in each table is the glyph number that button_glyph receives, so reordering entries
// changes the symbols of existing buttons.
constexpr std::string_view kTileGlyphs[] = {"\uE8E5", "\uE8B7", "\uE73E", "\uE724", "\uE71B", "\uE90F"};
constexpr std::string_view kGlyphButtonGlyphs[] = {"\uE7B8", "\uE8B7", "\uE71B", "\uE710",
                                                   "\uE74D", "\uE8FD", "\uE8A5", "\uE713"};
constexpr std::string_view kOtherGlyph = "\uE72E";
constexpr std::string_view kCheckMark = "\uE73E";
constexpr std::string_view kChevronDown = "\uE70D";
constexpr std::string_view kChevronUp = "\uE70E";
constexpr std::string_view kEyeShow = "\uE7B3";  // the eye while passwords are hidden

std::int32_t rounded_width(double fraction, std::int32_t width) {
  // std::clamp lets a NaN through, and converting one to an integer is undefined.
  if (std::isnan(fraction)) return 0;
  // Rounded to the nearest pixel: half of 101 is 50.5 and becomes 51.
  const double wanted = std::round(std::clamp(fraction, 0.0, 1.0) * width);
  return static_cast<std::int32_t>(std::min<double>(wanted, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

ButtonPaint button_paint(ButtonKind kind, const ButtonState& state) {
  ButtonPaint paint = by_kind(kind, state);
  // Has to come second, since by_kind returns a fresh ButtonPaint and would drop the focus marks.
  add_focus(kind, state, paint);
  return paint;
}

std::string_view button_glyph(ButtonKind kind, std::uint8_t glyph, bool checked) {
  switch (kind) {
    // A number past the table gets the common fallback glyph instead of reading beyond the array.
    case ButtonKind::GlyphTile: return glyph < std::size(kTileGlyphs) ? kTileGlyphs[glyph] : kOtherGlyph;
    case ButtonKind::AccentGlyph:
      return glyph < std::size(kGlyphButtonGlyphs) ? kGlyphButtonGlyphs[glyph] : kOtherGlyph;
    case ButtonKind::CheckBox: return checked ? kCheckMark : std::string_view{};
    case ButtonKind::SideChooser: return kChevronDown;
    case ButtonKind::ScrollArrow: return glyph == 1 ? kChevronUp : kChevronDown;
    default: return {};
  }
}

std::string_view glyph_stand_in(std::string_view glyph) {
  if (glyph == kCheckMark) return "a";
  if (glyph == kChevronUp) return "5";
  if (glyph == kChevronDown) return "6";
  return {};
}

// Any glyph other than the one for hidden passwords gets the bullets.
std::string_view eye_stand_in(std::string_view eye_glyph) { return eye_glyph == kEyeShow ? "abc" : "\u2022\u2022\u2022"; }

GlyphButtonPlaces glyph_button_places(const Rect& item, std::int32_t caption_width, std::uint32_t dpi) {
  const std::int32_t inset = dpi_scale(10, dpi);
  const std::int32_t glyph = dpi_scale(22, dpi);
  const std::int32_t gap = dpi_scale(8, dpi);
  // What the caption may take after both insets, the glyph and the gap; 0 when the item is too
  // narrow, so that the group never gets a negative caption width.
  const std::int32_t room = std::max(item.width() - 2 * inset - glyph - gap, 0);
  const std::int32_t group = glyph + gap + std::min(room, caption_width);
  // Glyph and caption are centred as one group. With unscaled sizes, an item from 0 to 200 and a
  // caption of 60 give a group of 90 at x = 55. A caption of 300 is cut to 150, and the group then
  // starts at the inset, 10.
  const std::int32_t x = std::max(item.left + (item.width() - group) / 2, item.left + inset);
  return {{x, item.top, x + glyph, item.bottom}, {x + glyph + gap, item.top, item.right - inset, item.bottom}};
}

Rect check_box_square(const Rect& item, std::uint32_t dpi) {
  const std::int32_t side = dpi_scale(18, dpi);
  const std::int32_t left = item.left + dpi_scale(2, dpi);
  // Centred on the height: a side of 18 in an item 24 high leaves 3 pixels above.
  const std::int32_t top = item.top + (item.height() - side) / 2;
  return {left, top, left + side, top + side};
}

MeterShapes meter_shapes(const Rect& rect, double fraction) {
  MeterShapes shapes{rect, std::nullopt, rect.height() < 3 ? 2 : rect.height()};
  const std::int32_t width = rounded_width(fraction, rect.width());
  // Less than half a pixel of progress rounds to 0, and then no bar is drawn at all.
  if (width < 1) return shapes;
  // The bar is at least as wide as its corner size, so its rounded ends keep their shape: 1% of a
  // track 100 wide and 8 high is drawn 8 wide.
  shapes.bar = Rect{rect.left, rect.top, rect.left + std::max(width, shapes.corner), rect.bottom};
  return shapes;
}

// Levels 3 and 4 share a colour and differ only in length. Level 0 and anything above 4 give an
// empty meter.
StrengthMeter strength_meter(std::uint8_t level) {
  switch (level) {
    case 1: return {0.25, kSlotError};
    case 2: return {0.5, kSlotWarning};
    case 3: return {0.8, kSlotSuccess};
    case 4: return {1.0, kSlotSuccess};
    default: return {0.0, kSlotError};
  }
}

VaultIconShapes vault_icon_shapes(std::int32_t cx, std::int32_t cy, std::int32_t c) {
  VaultIconShapes s;
  // The icon fills a square of side c around the centre, in whole-number divisions. For c = 32 at
  // centre 0, 0 the body spans -16 to 16 across and -16 to 12 down, and the feet fill the last 4
  // rows.
  const std::int32_t d = c / 2;
  s.body = {cx - d, cy - d, cx + d, cy + d - c / 8};
  s.body_corner = c / 4;
  // Below a side of 10 the division gives 0, so the pen is held at one pixel.
  s.pen = std::max(c / 10, 1);
  s.left_foot = {s.body.left + c / 6, s.body.bottom, s.body.left + c / 6 + c / 8, cy + d};
  s.right_foot = {s.body.right - c / 6 - c / 8, s.body.bottom, s.body.right - c / 6, cy + d};
  const std::int32_t v = c / 5;
  const std::int32_t dial_x = cx + c / 16;
  // Halfway down the body, not the whole icon, so the dial sits a little above cy: at -2 in the
  // same example.
  const std::int32_t dial_y = (s.body.top + s.body.bottom) / 2;
  s.dial = {dial_x - v, dial_y - v, dial_x + v, dial_y + v};
  s.needle = {dial_x - s.pen / 2 - 1, s.dial.top - s.pen, dial_x + s.pen / 2 + 1, dial_y - c / 15};
  const std::int32_t bolt_left = s.body.left + s.pen + c / 12;
  s.upper_bolt = {bolt_left, s.body.top + v, bolt_left + s.pen + 1, s.body.top + v + s.pen + 2};
  // Mirrors the upper bolt from the bottom edge; both come out pen + 1 wide and pen + 2 high.
  s.lower_bolt = {bolt_left, s.body.bottom - s.pen - v, bolt_left + s.pen + 1, s.body.bottom - v + 2};
  return s;
}

}  // namespace kovra::gui
