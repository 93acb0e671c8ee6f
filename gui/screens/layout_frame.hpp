// The frame of every screen but home and mouse entropy: after the screen's own layout has placed
// its controls at their natural, unscrolled positions, the frame computes the content card, the
// viewport under the title band, the scroll range, the shift and clipping of the scrolled
// controls, the painted rectangles that move with them and the back button's place. Pure
// arithmetic: the window code feeds it the controls' rectangles and applies the result.
//
//   FrameResult frame = layout_frame(input);
//   for (const ControlMove& move : frame.moves) apply(move);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "gui/base/geometry.hpp"
#include "gui/base/screens.hpp"

namespace kovra::gui {

// The measures every screen layout shares, at the layout dpi.
struct FrameMeasures {
  std::int32_t column_width = 0;
  std::int32_t column_left = 0;
  std::int32_t column_right = 0;
  std::int32_t content_top = 0;  // below the top bar and the title band
  std::int32_t action_row = 0;   // top of the row of buttons at the bottom
  Place back_button;
};

FrameMeasures frame_measures(std::int32_t client_width, std::int32_t client_height,
                             std::uint32_t dpi, Screen screen);

// One control of the screen's list, in list order, where the screen layout put it.
struct FrameControl {
  ControlId id = 0;
  Rect rect;
  bool visible = false;
};

inline constexpr std::size_t kPackCardCount = 4;
// The rectangles screens store for the painter; all but the progress bar scroll with the content.
inline constexpr std::size_t kPaintedItemCount = 7;
inline constexpr std::size_t kPackMeterItem = 0;  // also the strength bar of home and PDF protection
inline constexpr std::size_t kSendMeterItem = 1;
inline constexpr std::size_t kProgressBarItem = 2;
inline constexpr std::size_t kResultBadgeItem = 3;
inline constexpr std::size_t kPreviewPageItem = 4;
inline constexpr std::size_t kPackNoticeItem = 5;   // the band under the profile chooser
inline constexpr std::size_t kEntropyPadItem = 6;   // on the mouse-entropy screen, which never scrolls

struct FrameInput {
  Screen screen = Screen::Home;
  std::int32_t client_width = 0;
  std::int32_t client_height = 0;
  std::uint32_t dpi = 96;
  std::int32_t scroll_offset = 0;
  std::vector<FrameControl> controls;
  std::array<Rect, kPackCardCount> pack_cards{};
  std::array<Rect, kPaintedItemCount> painted{};
};

// A window region in the control's own coordinates: rows y1 to y2 of its full width.
struct ClipRows {
  std::int32_t y1 = 0;
  std::int32_t y2 = 0;
  friend bool operator==(const ClipRows&, const ClipRows&) = default;
};

struct ControlMove {
  ControlId id = 0;
  Place place;
  std::optional<ClipRows> clip;
};

struct ContentPosition {
  std::int32_t top = 0;  // unscrolled
  ControlId id = 0;
  std::int32_t height = 0;
};

struct FrameResult {
  bool framed = false;  // false on home and mouse entropy, which place everything themselves
  Rect content_card;
  std::int32_t viewport_top = 0;
  std::int32_t viewport_bottom = 0;
  std::int32_t scroll_maximum = 0;
  std::int32_t scroll_offset = 0;
  Rect scroll_track;
  std::vector<ControlMove> moves;
  std::vector<ContentPosition> positions;
  std::optional<ControlMove> back_button;
  std::array<Rect, kPackCardCount> pack_cards{};
  std::array<Rect, kPaintedItemCount> painted{};
};

FrameResult layout_frame(const FrameInput& input);

// The clip region of a control whose rows top..top + height do not lie wholly within the
// viewport rows viewport_top..viewport_bottom; none when they do.
std::optional<ClipRows> clip_rows(std::int32_t top, std::int32_t height, std::int32_t viewport_top,
                                  std::int32_t viewport_bottom);

// The ids of the moves that carry a clip region.
std::vector<ControlId> clipped_ids(const FrameResult& frame);

}  // namespace kovra::gui
