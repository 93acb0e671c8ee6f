// Screen switching and the layout entry of the main window.
#include <algorithm>

#include "gui/screens/control_catalogue.hpp"
#include "gui/shell/app_windows.hpp"
#include "gui/widgets/scale.hpp"

namespace kovra::gui {

namespace {

struct TopBarItem {
  ControlId id;
  std::int32_t width;
  std::int32_t gap_before;  // towards the right neighbour
};
// From the right edge leftwards.
constexpr TopBarItem kTopBar[] = {{1735, 96, 0}, {1734, 116, 8}, {1733, 44, 16}, {1732, 92, 0}, {1731, 44, 0}};
constexpr ControlId kTextSizeLabel = 1732;
constexpr ControlId kProfileCombo = 225;

void layout_top_bar(App& app, std::int32_t client_width) {
  const std::int32_t top = scale(app, 8);
  const std::int32_t height = scale(app, 34);
  std::int32_t right = client_width - scale(app, 16);
  for (const TopBarItem& item : kTopBar) {
    right -= scale(app, item.gap_before);
    const std::int32_t width = scale(app, item.width);
    const bool label = item.id == kTextSizeLabel;
    const std::int32_t item_height = label ? scale(app, 22) : height;
    move_control(app, item.id, {right - width, top + (height - item_height) / 2, width, item_height});
    right -= width;
  }
}

bool is_tall(ControlId id) {
  const auto traits = control_traits(id);
  if (!traits) return false;
  return traits->window_class == ControlClass::ListView || (traits->style & ES_MULTILINE) != 0;
}

std::int32_t natural_height(const App& app, ControlId id) {
  if (is_tall(id)) return scale(app, 200);
  const auto traits = control_traits(id);
  if (traits && traits->window_class == ControlClass::Static) return scale(app, 24);
  return scale(app, 34);
}

bool in_action_row(const App& app, ControlId id) {
  return is_footer_control(id) || button_kind(id, app.settings.pdf_mode).kind == ButtonKind::Primary;
}

// Until each screen's own layout exists, a screen stacks its controls down the content column
// and puts its main buttons and footer controls in the action row; the frame then scrolls it.
void layout_current_screen(App& app, const FrameMeasures& m) {
  const Screen screen = app.state.screen;
  const auto back = back_button(screen);
  std::int32_t y = m.content_top;
  std::int32_t action_right = m.column_right;
  std::int32_t action_left = m.column_left;
  for (ControlId id : screen_control_ids(app.state, screen)) {
    if (back && id == *back) continue;
    const std::int32_t height = natural_height(app, id);
    if (in_action_row(app, id)) {
      const std::int32_t width = scale(app, 170);
      const bool footer = is_footer_control(id);
      const std::int32_t x = footer ? action_left : action_right - width;
      move_control(app, id, {x, m.action_row, width, scale(app, 34)});
      (footer ? action_left : action_right) += footer ? width + scale(app, 8) : -(width + scale(app, 8));
      continue;
    }
    move_control(app, id, {m.column_left, y, m.column_width, id == kProfileCombo ? scale(app, 300) : height});
    y += height + scale(app, 8);
  }
}

FrameInput frame_input(const App& app, const RECT& client) {
  FrameInput input;
  input.screen = app.state.screen;
  input.client_width = client.right;
  input.client_height = client.bottom;
  input.dpi = app.theme.dpi;
  input.scroll_offset = app.scroll_offset;
  for (ControlId id : screen_control_ids(app.state, app.state.screen)) {
    input.controls.push_back({id, control_rect(app, id), IsWindowVisible(control_window(app, id)) != FALSE});
  }
  return input;
}

void unclip_controls(App& app) {
  for (ControlId id : app.clipped) SetWindowRgn(control_window(app, id), nullptr, TRUE);
  app.clipped.clear();
}

void apply_move(App& app, const ControlMove& move) {
  move_control(app, move.id, move.place);
  if (!move.clip) return;
  HRGN region = CreateRectRgn(0, move.clip->y1, move.place.width, move.clip->y2);
  if (SetWindowRgn(control_window(app, move.id), region, TRUE) == 0) DeleteObject(region);
  app.clipped.push_back(move.id);
}

void chain_pack_tab_order(App& app) {
  HWND previous = nullptr;
  for (ControlId id : pack_tab_order(app.state.save_row_open, app.state.password_on)) {
    HWND control = control_window(app, id);
    if (previous != nullptr) {
      SetWindowPos(control, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    previous = control;
  }
}

void apply_frame(App& app, const FrameResult& frame) {
  app.content_card = frame.content_card;
  app.scroll_track = frame.scroll_track;
  app.scroll_maximum = frame.scroll_maximum;
  app.scroll_offset = frame.scroll_offset;
  app.positions = frame.positions;
  for (const ControlMove& move : frame.moves) apply_move(app, move);
  if (frame.back_button) {
    move_control(app, frame.back_button->id, frame.back_button->place);
    SetWindowPos(control_window(app, frame.back_button->id), HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  if (app.state.screen == Screen::Pack) chain_pack_tab_order(app);
}

}  // namespace

std::int32_t scale(const App& app, std::int32_t value) { return dpi_scale(value, app.theme.dpi); }

void layout_main_window(App& app) {
  RECT client{};
  GetClientRect(app.window, &client);
  const Screen screen = app.state.screen;
  const FrameMeasures m = frame_measures(client.right, client.bottom, app.theme.dpi, screen);
  app.content_card = {};
  app.header_band = {m.column_left, scale(app, 8) + scale(app, 34), m.column_right, m.content_top};
  if (screen != Screen::MouseEntropy) layout_top_bar(app, client.right);
  unclip_controls(app);
  layout_current_screen(app, m);
  apply_frame(app, layout_frame(frame_input(app, client)));
}

void show_screen(App& app, Screen screen) {
  const bool changed = screen != app.state.screen;
  app.state.screen = screen;
  if (changed) {
    unclip_controls(app);
    app.scroll_offset = 0;
    app.scroll_maximum = 0;
  }
  SetWindowTextW(app.window, wide(window_title(screen, app.state.prompt_for_pdf_password)).c_str());
  const std::vector<ControlId> shown = shown_control_ids(app.state, screen);
  for (const auto& [id, control] : app.controls) {
    ShowWindow(control, std::ranges::find(shown, id) != shown.end() ? SW_SHOW : SW_HIDE);
  }
  layout_main_window(app);
  InvalidateRect(app.window, nullptr, TRUE);
}

void scroll_content_by(App& app, std::int32_t delta) {
  const std::int32_t offset = std::clamp(app.scroll_offset + delta, 0, app.scroll_maximum);
  if (offset == app.scroll_offset) return;
  app.scroll_offset = offset;
  layout_main_window(app);
  InvalidateRect(app.window, nullptr, FALSE);
}

}  // namespace kovra::gui
