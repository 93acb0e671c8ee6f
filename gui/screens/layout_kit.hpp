// What every screen layout shares: the frame's measures, the scaling at the layout dpi and the
// list of moves being built. Used only by the screen layout files.
#pragma once

#include <initializer_list>
#include <span>
#include <vector>

#include "gui/screens/screen_layout.hpp"

namespace kovra::gui {

class LayoutKit {
 public:
  explicit LayoutKit(const ScreenLayoutInput& input);

  const ScreenLayoutInput& in;
  const FrameMeasures m;
  ScreenLayout out;

  std::int32_t s(std::int32_t value) const;
  // A width or height below 1 goes to the system as 0.
  void place(ControlId id, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
  // Check boxes, options and fields centred in a row: inset s(10) left and right, s(20) high.
  void centre(ControlId id, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
  std::int32_t wrapped_height(ControlId id, std::int32_t width) const;
  // The width, grown to what the control's caption needs in the language shown, up to the limit;
  // never narrower than given.
  std::int32_t grown(ControlId id, std::int32_t width, std::int32_t limit) const;
  // Widths for controls side by side that share count x each pixels: one whose caption needs
  // more takes it from the others' spare room; all stay equal when the room does not suffice.
  std::vector<std::int32_t> shared_widths(std::span<const ControlId> ids, std::int32_t each) const;
  // What each control's caption needs in the language shown; 0 each without a measure.
  std::vector<std::int32_t> needs(std::span<const ControlId> ids) const;
  // What card k needs for its painted title; 0 without a measure.
  std::int32_t card_title_need(std::size_t card) const;
  // Buttons side by side over the width, s(34) high, with gaps of s(6) and equal widths, unless a
  // caption needs more than its share and the others can spare it (split_row).
  void place_row(std::initializer_list<ControlId> ids, std::int32_t x, std::int32_t y, std::int32_t width);
  // Controls side by side over the width with gaps of s(6) while every caption fits, else
  // wrapped into as many rows as they need (wrapped_row), each `height` high and `step` below
  // the one before; returns the last row's bottom.
  std::int32_t place_wrapped(std::span<const ControlId> ids, std::int32_t x, std::int32_t y, std::int32_t width,
                             std::int32_t height, std::int32_t step);
};

// The own format's extras (with the key option while the password is on) and deleting the
// sources with its indented secure variant, from y down; returns the y below them. The advanced
// options put them in their field column, the profile wizard full width.
std::int32_t place_extras_and_deletion(LayoutKit& kit, std::int32_t x, std::int32_t width, std::int32_t y);

Place centred_in_row(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t dpi);

// One per screen, in screen order.
void layout_home(LayoutKit& kit);
void layout_link_queue(LayoutKit& kit);
void layout_generator(LayoutKit& kit);
void layout_mouse_entropy(LayoutKit& kit);
void layout_pack(LayoutKit& kit);
void layout_advanced_options(LayoutKit& kit);
void layout_new_profile(LayoutKit& kit);
void layout_profile_manager(LayoutKit& kit);
void layout_open_prompt(LayoutKit& kit);
void layout_progress(LayoutKit& kit);
void layout_contents(LayoutKit& kit);
void layout_preview(LayoutKit& kit);
void layout_result(LayoutKit& kit);
void layout_send_wizard(LayoutKit& kit);
void layout_send_summary(LayoutKit& kit);
void layout_vault(LayoutKit& kit);
void layout_about(LayoutKit& kit);
void layout_identity(LayoutKit& kit);
void layout_pdf_protect(LayoutKit& kit);

}  // namespace kovra::gui
