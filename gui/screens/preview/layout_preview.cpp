// The preview: heading and file line, while a PDF's pages are shown the navigation row (pages,
// and documents when there are several), the page area with the text box for what cannot be
// shown as a picture, and the action row.
#include <algorithm>

#include "gui/screens/layout_kit.hpp"

#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

struct NavigationWidths {
  std::int32_t page_button = 0;
  std::int32_t page_label = 0;
  std::int32_t document_button = 0;
};

NavigationWidths navigation_widths(const LayoutKit& kit) {
  if (kit.m.column_width < kit.s(850)) return {kit.s(120), kit.s(140), kit.s(150)};
  return {kit.s(150), kit.s(170), kit.s(165)};
}

// The page buttons at the left, the document buttons at the right; in a column too narrow for
// both the document buttons take a row of their own. Returns the top of the page area.
std::int32_t place_navigation(LayoutKit& kit, std::int32_t y) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const NavigationWidths w = navigation_widths(kit);
  kit.place(ctl::preview::previous_page, m.column_left, y, w.page_button, s(34));
  kit.place(ctl::preview::page_number, m.column_left + w.page_button + s(10), y + s(8), w.page_label, s(20));
  const std::int32_t next = m.column_left + w.page_button + w.page_label + s(20);
  kit.place(ctl::preview::next_page, next, y, w.page_button, s(34));
  const std::int32_t rows_end = y + s(34) + s(10);
  if (kit.in.state.preview_documents <= 1) return rows_end;
  const std::int32_t documents = m.column_right - 2 * w.document_button - s(10);
  const bool own_row = documents < next + w.page_button + s(10);
  const std::int32_t row = own_row ? y + s(34) + s(6) : y;
  kit.place(ctl::preview::previous_file, documents, row, w.document_button, s(34));
  kit.place(ctl::preview::next_file, m.column_right - w.document_button, row, w.document_button, s(34));
  return own_row ? row + s(34) + s(10) : rows_end;
}

}  // namespace

void layout_preview(LayoutKit& kit) {
  const FrameMeasures& m = kit.m;
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const ScreenState& state = kit.in.state;
  kit.place(ctl::preview::heading, m.column_left, m.content_top, m.column_width, s(32));
  kit.place(ctl::preview::information, m.column_left, m.content_top + s(32), m.column_width, s(20));
  std::int32_t page = m.content_top + s(32) + s(20) + s(10);
  if (state.preview_shows_pages) {
    page = place_navigation(kit, page);
    kit.place(ctl::preview::sandbox, m.column_left, m.action_row,
              std::min(s(340), m.column_width - s(170) - s(10) - s(190) - s(10)), s(34));
  }
  const std::int32_t bottom = std::max(page + s(180), std::max(m.action_row - s(16) - s(8), m.content_top));
  kit.out.painted[kPreviewPageItem] = {m.column_left, page, m.column_right, bottom};
  if (!state.preview_shows_pages && !state.preview_image_shown) {
    kit.place(ctl::preview::text, m.column_left + s(12), page + s(10), m.column_width - s(24), bottom - page - s(20));
  }
  const bool saveable = !state.preview_shows_pages || state.preview_current_in_memory;
  if (saveable) {
    kit.place(ctl::preview::save_as, m.column_right - s(170) - s(10) - s(190), m.action_row, s(170), s(34));
    kit.place(ctl::preview::open_in_program, m.column_right - s(190), m.action_row, s(190), s(34));
  }
  // The frame moves the back button to its place in the title band.
  kit.place(ctl::preview::back, m.column_left, m.action_row, s(120), s(34));
}

}  // namespace kovra::gui
