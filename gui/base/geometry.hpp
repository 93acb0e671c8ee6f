// Rectangles in client pixels, as the window system gives them: left and top inclusive, right and
// bottom exclusive. Portable so that the layout arithmetic can be tested without a window.
#pragma once

#include <cstdint>

namespace kovra::gui {

using ControlId = std::uint16_t;

struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  std::int32_t width() const { return right - left; }
  std::int32_t height() const { return bottom - top; }
  // Nothing to paint: not taller than 0 (the frame only ever tests the height).
  bool empty() const { return bottom <= top; }
  bool contains(std::int32_t x, std::int32_t y) const {
    return x >= left && x < right && y >= top && y < bottom;
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A control's place as MoveWindow takes it.
struct Place {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Place&, const Place&) = default;
};

}  // namespace kovra::gui
