// How the scrolled screens answer the keyboard and the mouse: the offset that shows a focused
// control whole, the page step of PageUp, PageDown and the track, where a press on the scroll
// bar landed, the offset a dragged thumb asks for, and which controls keep the paging keys for
// themselves. Pure arithmetic on the scroll state the layout left in the window.
//
//   const ScrollView view{app.scroll_offset, app.scroll_maximum, track.top, track.bottom};
//   scroll_to(app, offset_showing(view, position.top, position.height));
#pragma once

#include <cstdint>
#include <string_view>

#include "gui/base/geometry.hpp"
#include "gui/base/screens.hpp"
#include "gui/shell/frame_paint.hpp"

namespace kovra::gui {

struct ScrollView {
  std::int32_t offset = 0;
  std::int32_t maximum = 0;  // 0: nothing scrolls
  std::int32_t viewport_top = 0;
  std::int32_t viewport_bottom = 0;
};

// The offset at which the rows top..top + height (unscrolled) lie within the viewport: a control
// above it meets its top, one below it meets its bottom, one inside keeps the offset.
std::int32_t offset_showing(const ScrollView& view, std::int32_t top, std::int32_t height);

// Four fifths of the viewport, at least s(40).
std::int32_t page_step(std::int32_t viewport_height, std::uint32_t dpi);

enum class TrackHit : std::uint8_t { Outside, PageUp, PageDown, Thumb };
// A press at (x, y) on the painted scroll bar; the track is s(6) wider on each side than drawn,
// so that a thin bar is still easy to hit.
TrackHit track_hit(const ScrollBarShapes& bar, std::int32_t x, std::int32_t y, std::uint32_t dpi);

// The offset for a thumb grabbed at `grab_offset` and moved `moved` pixels down (up when
// negative): the thumb's travel along the track spans the whole scroll range.
std::int32_t offset_for_thumb(const ScrollBarShapes& bar, std::int32_t grab_offset, std::int32_t moved,
                              std::int32_t maximum);

// Whether the wheel scrolls the screen with the pointer at (x, y) in the client: on home only
// over the side panel's scrolled area (`track`) and its heading, the s(48) above it, so that the
// wheel over the file list does not move the panel; on the other screens anywhere.
bool wheel_scrolls(Screen screen, const Rect& track, std::int32_t x, std::int32_t y, std::uint32_t dpi);

// PageUp and PageDown belong to a multi-line edit, a chooser, a list or a slider; everywhere
// else they page the screen. The class name is compared ignoring ASCII case; our own classes
// ("KovraEdit") stand for the system class they extend.
bool keeps_paging_keys(std::string_view class_name, bool multiline);

}  // namespace kovra::gui
