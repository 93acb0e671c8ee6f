// Where the main window paints the parts every screen shares: the frames around edit fields, the
// scroll bar, the header with the product mark, the title line and the footer with its two
// links; and the home screen's status line. Pure arithmetic at the theme's dpi: the painter
// measures the texts and images, asks here for their places, and draws.
//
//   const FooterPlaces footer = footer_places({client, dpi, mark, text_width, std::nullopt});
//   draw_logo(dc, mark_bitmap, footer.mark.left, footer.mark.top);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/base/geometry.hpp"
#include "gui/base/screens.hpp"

namespace kovra::gui {

struct Size {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The edit fields drawn inside a rounded frame, in painting order (their rows' frame ranks), and
// those of them that are wide read-only boxes (their frame stands further out, never shows focus).
std::span<const ControlId> framed_fields();
bool is_wide_box(ControlId id);
Rect edit_frame(const Rect& field, bool wide, std::uint32_t dpi);
// The focus bar at the bottom of a focused field's frame: two device pixels high.
Rect focus_bar(const Rect& frame, std::uint32_t dpi);

// The generator's length slider, drawn by the window: a thumb rounded by kSliderThumbCorner units
// and the channel as a bar 4 units high across the channel's width, centred on it; no ticks.
inline constexpr std::int32_t kSliderThumbCorner = 4;
inline constexpr std::int32_t kSliderChannelCorner = 2;
Rect slider_channel_bar(const Rect& channel, std::uint32_t dpi);

// The scroll bar in the band the layout reserved (its right edge and the viewport's rows); none
// when nothing scrolls. The thumb's length follows the visible share, never under s(24).
struct ScrollBarShapes {
  Rect track;
  Rect thumb;
};
std::optional<ScrollBarShapes> scroll_bar_shapes(const Rect& band, std::int32_t offset,
                                                 std::int32_t maximum, std::uint32_t dpi);

// The top band: the product mark and "Kovra" centred as one group, kept clear of the text-size
// buttons whose left edge is given.
struct HeaderPlaces {
  Rect mark;
  Rect text;
};
std::int32_t header_mark_height(std::uint32_t dpi);
HeaderPlaces header_places(std::int32_t client_width, Size mark, std::int32_t text_width,
                           std::int32_t size_buttons_left, std::uint32_t dpi);

// The line under the top band: "Kovra  ›  Title", right of the back button when it is shown.
Rect title_line_box(std::int32_t client_width, std::optional<std::int32_t> back_button_right,
                    std::int32_t column_left, std::uint32_t dpi);
std::string title_line_text(Screen screen, bool pdf_password_pending);

// The footer: the product mark and the version text form the first link, the maker's logo (when
// there is one) the second, right-aligned.
struct FooterInput {
  Rect client;
  std::uint32_t dpi = 96;
  Size mark;
  std::int32_t text_width = 0;
  std::optional<Size> maker;
};
struct FooterPlaces {
  Rect mark;
  Rect text;
  std::optional<Rect> maker;
  Rect first_link;
  std::optional<Rect> second_link;
};
std::int32_t footer_mark_height(std::uint32_t dpi);
std::int32_t maker_logo_height(std::uint32_t dpi);
FooterPlaces footer_places(const FooterInput& input);
std::string footer_text();  // "Kovra 0.7.43"

// Which footer link a point of the client lies in (left and top inside, right and bottom not);
// the first link is asked first. The window procedure keeps it for the painter.
enum class LinkHover : std::uint8_t { Second = 0, First = 1, None = 2 };
LinkHover painted_link_at(const Rect& first, const Rect& second, std::int32_t x, std::int32_t y);

// The status line at the bottom of the home screen, in the active language.
std::string_view element_word(std::uint64_t count);
struct HomeStatus {
  std::uint64_t entries = 0;
  std::string_view overflowing_label;  // the home status label's text when it is wider than the label
  std::uint8_t home_mode = 0;          // 1 pack, 2 open, 3 links, anything else none
};
std::string home_status_text(const HomeStatus& status);
Rect home_status_box(const Rect& client, std::int32_t first_link_left, std::uint32_t dpi);
// The status line's box for a text wrapped into `text_height`: it keeps its bottom and grows
// upward as far as the text needs, but not above room_top (below the cards over it).
Rect wrapped_status_box(const Rect& line_box, std::int32_t text_height, std::int32_t room_top);

}  // namespace kovra::gui
