// The traits a control's row holds: what the control is created with (window class, style word,
// caption) and every constant that says how it is drawn and what it stands for, with the style
// words the rows are written in. Each screen folder's `*_controls.cpp` writes its rows in these
// terms; control_catalogue.hpp joins them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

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

// What a row is written in: the style words, and the classes, looks and fonts by their short
// names (`Button`, `CheckBox`, `Small`) for a file that says `using namespace control_style`.
namespace control_style {

using enum ControlClass;
using enum ButtonKind;
using enum FontRole;

// The style words, as the Win32 bits make them up (the window code adds WS_CHILD).
inline constexpr std::uint32_t kOwnerDrawn = 0x1000B;             // BS_OWNERDRAW | WS_TABSTOP
inline constexpr std::uint32_t kLabel = 0x80;                     // SS_NOPREFIX
inline constexpr std::uint32_t kCentredLabel = 0x81;              // SS_CENTER | SS_NOPREFIX
inline constexpr std::uint32_t kEndEllipsisLabel = 0x4080;        // SS_ENDELLIPSIS | SS_NOPREFIX
inline constexpr std::uint32_t kPathEllipsisLabel = 0x8080;       // SS_PATHELLIPSIS | SS_NOPREFIX
inline constexpr std::uint32_t kField = 0x10080;                  // ES_AUTOHSCROLL | WS_TABSTOP
inline constexpr std::uint32_t kPasswordField = 0x100A0;          // the same with ES_PASSWORD
inline constexpr std::uint32_t kNumberField = 0x12080;            // the same with ES_NUMBER
inline constexpr std::uint32_t kReadOnlyPasswordField = 0x108A0;  // ES_PASSWORD | ES_READONLY, tab stop
inline constexpr std::uint32_t kReadOnlyText = 0x210844;          // multi-line, read-only, vertical scroll bar
inline constexpr std::uint32_t kReportList = 0x211009;            // LVS_REPORT | LVS_SHOWSELALWAYS | LVS_OWNERDATA, scroll bar
inline constexpr std::uint32_t kDropDownList = 0x210213;          // CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS
inline constexpr std::uint32_t kSlider = 0x10001;                 // TBS_AUTOTICKS | WS_TABSTOP

}  // namespace control_style

}  // namespace kovra::gui
