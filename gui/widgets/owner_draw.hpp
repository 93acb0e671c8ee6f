// How each owner-drawn button looks in each state, and the shapes of the small drawn widgets
// (meter, safe icon, glyph-button placement). Pure: the window code turns a ButtonPaint into
// rounded rectangles and texts, so every colour choice is tested without a window.
//
//   const ButtonPaint paint = button_paint(ButtonKind::Option, {.checked = true});
//   card(dc, item, palette[paint.card->fill], palette[paint.card->outline], s(paint.corner));
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "gui/base/control_lists.hpp"
#include "gui/base/geometry.hpp"
#include "gui/widgets/palette.hpp"

namespace kovra::gui {

struct ButtonState {
  bool pressed = false;
  bool disabled = false;
  bool focused = false;
  bool checked = false;
};

// A rounded rectangle filled with one palette slot and outlined (1 px) with another.
struct CardSlots {
  std::size_t fill = kSlotCard;
  std::size_t outline = kSlotBorder;
  friend bool operator==(const CardSlots&, const CardSlots&) = default;
};

struct ButtonPaint {
  std::optional<CardSlots> card;            // none: no background shape
  std::int32_t corner = 12;                 // at 96 dpi
  std::optional<std::size_t> inner_outline;  // a second outline inset 1 px
  std::optional<std::size_t> pressed_ring;   // accent button: inner card inset 3 px, outlined in it
  std::optional<std::size_t> checked_ring;   // checked glyph button with focus: width 2, inset 4 px
  std::optional<std::size_t> option_ring;    // checked option with focus: width 2, inset 3 px
  std::size_t ink = kSlotText;               // caption
  std::size_t glyph_ink = kSlotText;
  FontRole font = FontRole::Body;
  bool check_prefix = false;                 // "✓ " before the caption
  std::optional<std::size_t> focus_dots;     // dotted focus outline inset 1 px
};

ButtonPaint button_paint(ButtonKind kind, const ButtonState& state);

// The icon-font glyph a button shows (UTF-8), empty when its kind shows none or takes it from
// its caption (the show-password eye).
std::string_view button_glyph(ButtonKind kind, std::uint8_t glyph, bool checked);

// Where no icon font is installed a glyph would show as an empty box. The shapes Marlett has
// stand in for their glyphs (check mark "a", the up and down arrows "5" and "6"); every other
// glyph is a picture next to a caption that already says what it means, and is left out (empty).
std::string_view glyph_stand_in(std::string_view glyph);
// The show-password eye has no caption beside it, so it stands in as plain text in the body
// font: "abc" (show the letters) while passwords are hidden, "•••" while they are shown.
std::string_view eye_stand_in(std::string_view eye_glyph);

// Glyph button: the glyph and the caption as one group centred in the item, the caption cut to
// the room left.
struct GlyphButtonPlaces {
  Rect glyph;
  Rect caption;
};
GlyphButtonPlaces glyph_button_places(const Rect& item, std::int32_t caption_width, std::uint32_t dpi);

// Check box: the square at the item's left, vertically centred, and where its caption starts.
Rect check_box_square(const Rect& item, std::uint32_t dpi);

// A meter: the track is the whole rectangle; the bar starts at its left and is never narrower
// than the corner, so a small fraction still shows. No bar when the fraction rounds below 1 px.
struct MeterShapes {
  Rect track;
  std::optional<Rect> bar;
  std::int32_t corner = 0;
};
MeterShapes meter_shapes(const Rect& rect, double fraction);

// Strength meters: level 0-4 as a fraction and a bar colour.
struct StrengthMeter {
  double fraction = 0;
  std::size_t bar = kSlotError;
};
StrengthMeter strength_meter(std::uint8_t level);

// The safe drawn on the vault button, centred at (cx, cy) in a square of side c.
struct VaultIconShapes {
  Rect body;
  std::int32_t body_corner = 0;
  std::int32_t pen = 1;
  Rect left_foot;
  Rect right_foot;
  Rect dial;  // the circle's bounding box
  Rect needle;
  Rect upper_bolt;
  Rect lower_bolt;
};
VaultIconShapes vault_icon_shapes(std::int32_t cx, std::int32_t cy, std::int32_t c);

}  // namespace kovra::gui
