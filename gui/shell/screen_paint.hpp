// Where the items that belong to one screen are painted: the drop zones of home and of the PDF
// protection screen, the titles of the home panels and the pack cards, the result mark. Pure
// arithmetic and texts at the theme's dpi; the painter draws them in the rectangles the screen
// layouts stored.
//
//   const DropZonePlaces zone = drop_zone_places(cards[0], control_rect(1712).left, dpi);
//   draw_text(glyph, zone.glyph); draw_text(title, zone.title); draw_text(hint, zone.hint);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gui/shell/geometry.hpp"

namespace kovra::gui {

// The drop arrow at the zone's left, then two lines around its middle that end s(16) before
// the control on the zone's right.
struct DropZonePlaces {
  Rect glyph;
  Rect title;
  Rect hint;
};
DropZonePlaces drop_zone_places(const Rect& zone, std::int32_t control_left, std::uint32_t dpi);
inline constexpr std::string_view kDropGlyph = "\uE8A5";

// The home screen's three panels: the list, the link analysis and the archive options; the
// last one's title stops short of the panel's scroll arrows while they are shown.
inline constexpr std::size_t kHomePanelCount = 3;
std::string home_panel_title(std::size_t panel, std::uint64_t entries);
Rect home_panel_title_box(const Rect& panel, std::size_t index, bool arrows_shown, std::uint32_t dpi);
Rect home_panel_separator(const Rect& panel, std::uint32_t dpi);

// The rows in which the scrolled content may be painted: the viewport widened by s(12) above
// and s(8) below, so that a card's rounded edge and title band show with its first row.
struct PaintBand {
  std::int32_t top = 0;
  std::int32_t bottom = 0;
};
PaintBand scroll_viewport_band(const Rect& scroll_track, std::uint32_t dpi);
// The part of a card inside the band; empty when none of it is.
Rect visible_card_part(const Rect& card, const PaintBand& band);

// The pack screen's four cards: the files, the output, the options and the profile. A title is
// painted only while its whole box lies in the band; the files card's stops short of its add
// button.
inline constexpr std::size_t kPackCardTitles = 4;
std::string pack_card_title(std::size_t card, std::uint64_t files);
Rect pack_card_title_box(const Rect& card, std::size_t index, std::uint32_t dpi);
bool pack_card_title_shown(const Rect& title_box, const PaintBand& band);


}  // namespace kovra::gui
