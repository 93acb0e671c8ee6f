// Dpi and text size. Every length of the window's layout is written at 96 dpi and scaled when it
// is used, at the layout dpi: the monitor's dpi (lowered until the reference window fits the
// work area) times the user's text size.
//
//   const auto dpi = theme_dpi(effective_dpi(inputs), app.text_size);
//   move_control(id, dpi_scale(24, dpi), ...);
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gui/base/geometry.hpp"

namespace kovra::gui {

inline constexpr std::uint32_t kBaseDpi = 96;
inline constexpr std::uint32_t kMinimumDpi = 84;
// The reference window, outer size with its frame, at 96 dpi.
inline constexpr std::int32_t kReferenceWidth = 1040;
inline constexpr std::int32_t kReferenceHeight = 980;
inline constexpr std::uint32_t kTextSizes[] = {100, 115, 130, 150};

// (value x dpi + 48) / 96, rounded to the nearest pixel.
std::int32_t dpi_scale(std::int32_t value, std::uint32_t dpi);

// A stored text size that is not one of the steps counts as 100 when the theme is built.
std::uint32_t normalized_text_size(std::uint32_t percent);
// The dpi the fonts and the layout use.
std::uint32_t theme_dpi(std::uint32_t effective_dpi, std::uint32_t text_size);
// One step of the text size; a value between steps first moves to a step (120 up is 130,
// down is 115).
std::uint32_t step_text_size(std::uint32_t percent, bool up);
// "Tekst 115%" in the active language.
std::string text_size_label(std::uint32_t percent);

struct FrameSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct MonitorFit {
  std::uint32_t window_dpi = kBaseDpi;
  std::optional<Rect> work_area;  // none: the monitor could not be read, room is unlimited
  FrameSize frame;                // the window's frame at window_dpi
  FrameSize frame96;              // and at 96 dpi
};

// The monitor's dpi, lowered so that the reference client fits the work area, never under 84.
std::uint32_t effective_dpi(const MonitorFit& fit);

// The smallest outer size the window can be dragged to: 820 x 840 at the layout dpi, the work
// area's size when that is smaller (none: the monitor could not be read, nothing limits it).
FrameSize minimum_window_size(std::uint32_t layout_dpi, const std::optional<Rect>& work_area);

// The window after a dpi or text-size change: it only grows, to the reference size at the layout
// dpi, never past the work area, and is pulled back inside it. None when nothing changes.
std::optional<Rect> fit_window(const MonitorFit& fit, std::uint32_t layout_dpi, const Rect& window);

}  // namespace kovra::gui
