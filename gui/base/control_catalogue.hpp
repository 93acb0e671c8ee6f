// Every child control of the main window as one row, in creation order: what the control is
// created with (id, window class, style word, caption) and every constant that says how it is
// drawn and what it stands for. Adding a control is its name in control_ids.hpp, its row here
// and its case in its screen's handler; nothing else lists controls by id for these traits.
//
//   {ctl::pack::strength, Static, kLabel, "", false, {.font = Small, .colour = ColourRole::Meter}},
//
// The creation order is the z-order of the children and so the keyboard order of every screen
// but the pack screen. Captions are Polish; those marked as translated go through `tr` when the
// controls are created, the others (format and cipher names, glyphs) stay as they are. Controls
// whose text the flows fill start empty. What depends on the screen's state (which controls a
// screen shows, which toggle is chosen, what Enter and Escape do) is no trait: those rules read
// the state (control_lists.hpp, dialog_keys.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gui/base/control_ids.hpp"
#include "gui/base/geometry.hpp"

namespace kovra::gui {

enum class ControlClass : std::uint8_t { Button, Static, Edit, ComboBox, Trackbar, ListView };

// The painter of an owner-drawn button; the glyph picks the picture of the kinds that have one
// (tiles, accent glyphs, the scroll arrows: 1 up, 0 down).
enum class ButtonKind : std::uint8_t {
  Primary = 0,
  GlyphTile = 1,
  Secondary = 2,
  Option = 3,
  CheckBox = 4,
  Eye = 5,
  TextLink = 6,
  AccentGlyph = 7,
  SideChooser = 8,
  VaultPicker = 9,
  ScrollArrow = 10,
};

struct ButtonLook {
  ButtonKind kind = ButtonKind::Secondary;
  std::uint8_t glyph = 0;
  friend bool operator==(const ButtonLook&, const ButtonLook&) = default;
};

// The seven fonts of the theme, in its order (palette.hpp gives their sizes and faces).
enum class FontRole : std::uint8_t { Body, Semibold, Title, Small, Mono, Icon, LargeIcon };

// The role of a label's or an edit's text; with what the window shows at the moment it gives the
// palette slot the text is drawn in (text_colours.hpp).
enum class ColourRole : std::uint8_t {
  Text = 0,
  ValueField = 1,    // read-only value fields, drawn on the edit background
  Meter = 2,         // a password meter's word: by strength
  StatusLine = 3,    // success while its status message stands, else an error
  Error = 4,
  Secondary = 5,     // hints and descriptions
  Warning = 6,
  PanelWarning = 7,  // the home panel's description: a warning while it warns
};

// The rounded frame the window paints around an edit field. Frames are painted in the order of
// their ranks, where one frame meets another the later one lies on top; a wide read-only box's
// frame stands further out and never shows focus.
enum class FrameKind : std::uint8_t { None, Field, WideBox };
struct EditFrame {
  FrameKind kind = FrameKind::None;
  std::uint8_t paint_rank = 0;
};
constexpr EditFrame framed(std::uint8_t paint_rank) { return {FrameKind::Field, paint_rank}; }
constexpr EditFrame wide_box(std::uint8_t paint_rank) { return {FrameKind::WideBox, paint_rank}; }

struct ListColumn {
  std::string_view title;
  bool right_aligned = false;
  bool translated = true;
};

// How a control is drawn and what it stands for; a row names only what differs from these.
struct ControlRoles {
  ButtonLook look{};  // owner-drawn buttons only
  FontRole font = FontRole::Body;
  ColourRole colour = ColourRole::Text;
  EditFrame frame{};
  // A bottom action control: it stays where the screen layout puts it and ends the viewport.
  bool footer = false;
  // The command the control stands for once past the gate (the home screen's icon tiles); none:
  // its own id.
  ControlId command = 0;
  // A list view's columns; empty for the lists whose screens set them up themselves.
  std::span<const ListColumn> columns{};
  bool single_selection = false;
  // An edit whose limit is raised right after creation; 0 keeps the class's default.
  std::uint32_t text_limit = 0;
};

struct ControlTraits {
  ControlId id = 0;
  ControlClass window_class = ControlClass::Static;
  std::uint32_t style = 0;  // WS_CHILD is added at creation; nothing is created visible
  std::string_view caption;
  bool translated = false;
  ControlRoles roles{};
};

// The single-selection style bit of the list views.
inline constexpr std::uint32_t kListSingleSelection = 0x4;
// The result text holds whole reports.
inline constexpr std::uint32_t kResultTextLimit = 0x800000;

std::span<const ControlTraits> control_catalogue();
std::optional<ControlTraits> control_traits(ControlId id);
// The roles of a control's row; the defaults for an id that is no control.
ControlRoles control_roles(ControlId id);
std::span<const ListColumn> list_columns(ControlId id);
// The fields a person types a password into (masked and editable), in creation order.
std::vector<ControlId> password_fields();
bool list_single_selection(ControlId id);

}  // namespace kovra::gui
