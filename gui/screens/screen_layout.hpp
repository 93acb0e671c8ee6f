// Where each screen puts its controls: stage one of the main window's layout. A screen layout
// places every control of the screen's present list at its natural, unscrolled place in client
// pixels and stores the rectangles the painter fills (cards, meters, the progress bar, the
// result mark); the frame (layout_frame.hpp) then scrolls and clips. The home screen is the
// exception: it scrolls its own side panel, so its moves arrive final, clip regions included.
// Pure arithmetic at the layout dpi: the window code applies the moves.
//
//   const ScreenLayout layout = layout_screen({screen, state, width, height, dpi, offset, {}});
//   for (const ControlMove& move : layout.moves) apply(move);
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "gui/base/control_ids.hpp"
#include "gui/base/control_lists.hpp"
#include "gui/screens/layout_frame.hpp"

namespace kovra::gui {

// The height a label's text takes when wrapped into the width, with the label's own font.
using WrappedHeight = std::function<std::int32_t(ControlId, std::int32_t width)>;
// The width a control needs to show its caption whole, in its own font.
using CaptionWidth = std::function<std::int32_t(ControlId)>;
// The width card k of the screen needs to show its painted title whole, in the title's font.
using CardTitleWidth = std::function<std::int32_t(std::size_t card)>;

struct ScreenLayoutInput {
  Screen screen = Screen::Home;
  const ScreenState& state;
  std::int32_t client_width = 0;
  std::int32_t client_height = 0;
  std::uint32_t dpi = 96;
  std::int32_t scroll_offset = 0;  // the home side panel's; the frame scrolls the others
  WrappedHeight wrapped_height;    // none: one line of s(20) + 2
  // Characters of the translated "Zapisz raport łańcucha dowodowego…" (it sizes its button).
  std::size_t custody_caption_length = 34;
  CaptionWidth caption_width = {};  // none: every control keeps its width
  CardTitleWidth card_title_width = {};  // none: every card keeps its width
};

// The columns of a list view, in pixels, in column order.
struct ListColumnWidths {
  ControlId list = 0;
  std::vector<std::int32_t> widths;
};

// The home screen's own scrolling of its side panel.
struct HomeScroll {
  std::int32_t offset = 0;
  std::int32_t maximum = 0;
  Rect track;
  std::vector<ContentPosition> positions;
  bool arrows_shown = false;
  bool up_enabled = false;
  bool down_enabled = false;
};

struct ScreenLayout {
  std::vector<ControlMove> moves;
  // The pack screen's four cards, the home screen's header, list, bottom and side cards, or the
  // PDF protection screen's file card; the frame scrolls them with the content.
  std::array<Rect, kPackCardCount> cards{};
  std::array<Rect, kPaintedItemCount> painted{};
  std::vector<ListColumnWidths> columns;
  std::optional<HomeScroll> home;
};

ScreenLayout layout_screen(const ScreenLayoutInput& input);

// Widths for controls side by side that share the width in proportion to their shares; the
// pixels the rounding leaves go one each to the first controls, so the widths add up to the
// width exactly. A control whose caption needs more than its share gets its need from the
// others' spare room, each giving up spare in proportion to what it has; when all the spare
// does not cover the shortfall, the plain shares stand.
//
//   split_row({160, 90, 100}, {1, 1, 1}, 450) == {160, 145, 145}
std::vector<std::int32_t> split_row(std::span<const std::int32_t> needs, std::span<const std::int32_t> shares,
                                    std::int32_t width);

// Controls of one row that may wrap: the fewest rows of equal columns in which split_row meets
// every caption's need (the last row may hold fewer controls, each a column wide); when no more
// than most_rows rows meet them, most_rows rows stand and the captions are cut. Each slot is
// the control's x from the row's left, its row index and its width.
//
//   wrapped_row({160, 161, 120}, 470, 10, 3) == {{0, 0, 230}, {240, 0, 230}, {0, 1, 230}}
struct RowSlot {
  std::int32_t x = 0;
  std::int32_t row = 0;
  std::int32_t width = 0;
  bool operator==(const RowSlot&) const = default;
};
std::vector<RowSlot> wrapped_row(std::span<const std::int32_t> needs, std::int32_t width, std::int32_t gap,
                                 std::int32_t most_rows);

// The PDF protection screen's file card, where a PDF can be dropped.
inline constexpr std::size_t kPdfDropZoneCard = 0;

}  // namespace kovra::gui
