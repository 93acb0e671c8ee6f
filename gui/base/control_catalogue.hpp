// Every child control of the main window, in creation order: its id, window class, style word
// and caption. The creation order is the z-order of the children and so the keyboard order of
// every screen but the pack screen. Captions are Polish; those marked as translated go through
// `tr` when the controls are created, the others (format and cipher names, glyphs) stay as they
// are. Controls whose text the flows fill start empty.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "gui/base/control_ids.hpp"
#include "gui/base/geometry.hpp"

namespace kovra::gui {

enum class ControlClass : std::uint8_t { Button, Static, Edit, ComboBox, Trackbar, ListView };

struct ControlTraits {
  ControlId id = 0;
  ControlClass window_class = ControlClass::Static;
  std::uint32_t style = 0;  // WS_CHILD is added at creation; nothing is created visible
  std::string_view caption;
  bool translated = false;
};

struct ListColumn {
  std::string_view title;
  bool right_aligned = false;
  bool translated = true;
};

// The single-selection style bit of the list views.
inline constexpr std::uint32_t kListSingleSelection = 0x4;
// The result text holds whole reports: its edit limit is raised right after creation.
inline constexpr ControlId kResultText = ctl::result::text;
inline constexpr std::uint32_t kResultTextLimit = 0x800000;

std::span<const ControlTraits> control_catalogue();
std::optional<ControlTraits> control_traits(ControlId id);
// The columns of a list view, empty for the lists whose screens set them up themselves.
std::span<const ListColumn> list_columns(ControlId id);
bool list_single_selection(ControlId id);

}  // namespace kovra::gui
