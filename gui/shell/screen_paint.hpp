// Where the items that belong to one screen are painted: the drop zones of home and of the PDF
// protection screen, the titles of the home panels and the pack cards, the pack notice strip,
// the mouse-entropy pad and the preview image. Pure arithmetic and texts at the theme's dpi; the
// painter draws them in the rectangles the screen layouts stored.
//
//   const DropZonePlaces zone = drop_zone_places(cards[0], control_rect(ctl::home::add_files_and_folders).left, hint_height, dpi);
//   draw_text(glyph, zone.glyph); draw_text(title, zone.title); draw_text(hint, zone.hint);
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/base/geometry.hpp"

namespace kovra::gui {

// The drop arrow at the zone's left, then the title and the hint under it, centred as one
// group on the zone's middle and ending s(16) before the control on the zone's right. The hint
// wraps: its height is what its words need at the hint's width (at least one line of s(26)),
// never more than the zone holds; the width does not depend on it, so the painter measures
// the hint in the places of a one-line hint first.
struct DropZonePlaces {
  Rect glyph;
  Rect title;
  Rect hint;
};
DropZonePlaces drop_zone_places(const Rect& zone, std::int32_t control_left, std::int32_t hint_height,
                                std::uint32_t dpi);
inline constexpr std::int32_t kDropHintLine = 26;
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
// button (`add`) where the button stands beside it rather than on a row of its own below.
inline constexpr std::size_t kPackCardTitles = 4;
std::string pack_card_title(std::size_t card, std::uint64_t files);
Rect pack_card_title_box(const Rect& card, std::size_t index, std::uint32_t dpi, const Rect& add);
bool pack_card_title_shown(const Rect& title_box, const PaintBand& band);

// The pack screen's notice strip: its glyph at the left, the notice text after it.
struct NoticeStripPlaces {
  Rect glyph;
  Rect text;
};
NoticeStripPlaces notice_strip_places(const Rect& strip, std::uint32_t dpi);
inline constexpr std::string_view kNoticeGlyph = "\uE7B8";

// The mouse-entropy pad: the title and description above it, the status in its middle, the
// progress bar and its label below it.
struct EntropyPadPlaces {
  Rect title;
  Rect description;
  Rect status;
  Rect meter;
  Rect label;
};
EntropyPadPlaces entropy_pad_places(const Rect& pad, std::uint32_t dpi);
inline constexpr std::string_view kEntropyPadTitle = "Dodatkowa losowość";
inline constexpr std::string_view kEntropyPadHint =
    "Poruszaj myszą w polu. Ruch zostanie domieszany do losowania hasła albo pliku-klucza - obok losowości "
    "Windows, nigdy zamiast niej.";
// Collection counts as done with 200 samples over at least 3 whole seconds; the progress shown
// is the lesser of the two shares, rounded down to a whole percent.
inline constexpr std::uint64_t kEntropySamplesWanted = 200;
inline constexpr std::chrono::seconds kEntropyTimeWanted{3};
bool entropy_collected(std::uint64_t samples, std::chrono::nanoseconds elapsed);
std::uint32_t entropy_percent(std::uint64_t samples, std::chrono::nanoseconds elapsed);
std::string entropy_status_text(bool collected);
std::string entropy_progress_label(std::uint32_t percent);

// Where the preview image goes in the page area. Pages of a PDF fill the area's inner width
// (never enlarged), are clipped to it and scroll by their excess height; a single image is
// shrunk to fit both ways and centred, and never scrolls. None when the image has no pixels.
struct PreviewImagePlace {
  Place shown;  // a place, not a rectangle: a tall page may end past the 32-bit range
  std::optional<Rect> clip;
  std::int32_t scroll_maximum = 0;
  std::int32_t scroll_offset = 0;
};
struct PreviewImageInput {
  Rect area;
  std::int32_t image_width = 0;
  std::int32_t image_height = 0;
  bool pages = false;
  std::int32_t scroll_offset = 0;
  std::uint32_t dpi = 96;
};
std::optional<PreviewImagePlace> preview_image_place(const PreviewImageInput& input);


}  // namespace kovra::gui
