/*
 * Computes where the controls of a screen go, without touching a window. layout_screen builds a
 * LayoutKit from the input, picks the screen's layout function from a table indexed by Screen and
 * returns what that function gathered in the kit. The kit's helpers scale lengths to the dpi, ask
 * the optional measuring callbacks for text sizes and append moves. Rows of controls get their
 * widths from split_row and wrapped_row, which know only pixels and needs.
 */
#include "gui/screens/screen_layout.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "gui/screens/layout_kit.hpp"
#include "gui/widgets/scale.hpp"

namespace kovra::gui {

LayoutKit::LayoutKit(const ScreenLayoutInput& input)
    : in(input), m(frame_measures(input.client_width, input.client_height, input.dpi, input.screen)) {}

std::int32_t LayoutKit::s(std::int32_t value) const { return dpi_scale(value, in.dpi); }

// Negative sizes become 0, so a client area too small for the layout still yields valid
// rectangles.
void LayoutKit::place(ControlId id, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  out.moves.push_back({id, {x, y, std::max(width, 0), std::max(height, 0)}, std::nullopt});
}

void LayoutKit::centre(ControlId id, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  out.moves.push_back({id, centred_in_row(x, y, width, height, in.dpi), std::nullopt});
}

std::int32_t LayoutKit::wrapped_height(ControlId id, std::int32_t width) const {
  return in.wrapped_height ? in.wrapped_height(id, width) : s(20) + 2;
}

// Widens a control for its caption up to the limit but never narrows it. With width 100 and limit
// 150, a caption of 180 gives 150 and one of 80 gives 100.
std::int32_t LayoutKit::grown(ControlId id, std::int32_t width, std::int32_t limit) const {
  if (!in.caption_width) return width;
  return std::max(width, std::min(in.caption_width(id), limit));
}

// The total shared out is each times the number of controls. Gaps are not part of it, so the
// caller adds them when placing.
std::vector<std::int32_t> LayoutKit::shared_widths(std::span<const ControlId> ids, std::int32_t each) const {
  const std::vector<std::int32_t> shares(ids.size(), 1);
  return split_row(needs(ids), shares, each * static_cast<std::int32_t>(ids.size()));
}

std::int32_t LayoutKit::card_title_need(std::size_t card) const {
  return in.card_title_width ? in.card_title_width(card) : 0;
}

// Without a measuring callback every need is 0, nothing falls short in split_row and the controls
// keep equal widths.
std::vector<std::int32_t> LayoutKit::needs(std::span<const ControlId> ids) const {
  std::vector<std::int32_t> widths;
  for (ControlId id : ids) widths.push_back(in.caption_width ? in.caption_width(id) : 0);
  return widths;
}

// Needs at least one id, since the width is divided by their count.
void LayoutKit::place_row(std::initializer_list<ControlId> ids, std::int32_t x, std::int32_t y, std::int32_t width) {
  const auto count = static_cast<std::int32_t>(ids.size());
  // Rounds down, so a few pixels can stay free at the right end: three controls in 320 with gaps
  // of 6 get 102 each and leave 2.
  const std::int32_t each = (width - (count - 1) * s(6)) / count;
  // Equal widths, unless a caption needs more than its share and the others can spare it.
  const std::span<const ControlId> row(ids.begin(), ids.size());
  const std::vector<std::int32_t> shares(ids.size(), 1);
  const std::vector<std::int32_t> widths = split_row(needs(row), shares, each * count);
  for (std::size_t k = 0; k < row.size(); ++k) {
    place(row[k], x, y, widths[k], s(34));
    x += widths[k] + s(6);
  }
}

// Returns the bottom edge of the last row, so the caller can continue below it. The ids must not
// be empty, because that edge is read from the last slot.
std::int32_t LayoutKit::place_wrapped(std::span<const ControlId> ids, std::int32_t x, std::int32_t y,
                                      std::int32_t width, std::int32_t height, std::int32_t step) {
  // As many rows as controls are allowed, so in a narrow window the row can end up as a single
  // column.
  const std::vector<RowSlot> slots = wrapped_row(needs(ids), width, s(6), static_cast<std::int32_t>(ids.size()));
  for (std::size_t k = 0; k < slots.size(); ++k) {
    place(ids[k], x + slots[k].x, y + slots[k].row * step, slots[k].width, height);
  }
  return y + slots.back().row * step + height;
}

// Insets the control at both sides and centres a line of fixed height. At 96 dpi a row 200 wide
// and 34 high gives a control at x + 10, y + 7, sized 180 by 20.
Place centred_in_row(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t dpi) {
  const std::int32_t inset = dpi_scale(10, dpi);
  const std::int32_t row = dpi_scale(20, dpi);
  return {x + inset, y + (height - row) / 2, std::max(width - 2 * inset, 0), row};
}

namespace {

std::vector<std::int32_t> proportional(std::span<const std::int32_t> shares, std::int32_t width) {
  std::int64_t total = 0;
  for (std::int32_t share : shares) total += share;
  std::vector<std::int32_t> widths;
  if (total <= 0) return std::vector<std::int32_t>(shares.size(), 0);
  std::int32_t left = width;
  for (std::int32_t share : shares) {
    // The product is formed in 64 bits so that large shares do not overflow; the division rounds
    // down.
    widths.push_back(static_cast<std::int32_t>(std::int64_t{width} * share / total));
    left -= widths.back();
  }
  // Rounding leaves fewer pixels than there are shares, so one pass is enough: 100 over three
  // equal shares is 33 each, and the first gets the last pixel.
  for (std::size_t k = 0; left > 0 && k < widths.size(); ++k, --left) ++widths[k];
  return widths;
}

bool meets(std::span<const std::int32_t> widths, std::span<const std::int32_t> needs) {
  for (std::size_t k = 0; k < widths.size(); ++k) {
    if (widths[k] < needs[k]) return false;
  }
  return true;
}

// The columns' slots when the controls fill `columns` columns row after row; none when a row's
// split leaves a caption short.
std::optional<std::vector<RowSlot>> slots_in_columns(std::span<const std::int32_t> needs, std::int32_t width,
                                                     std::int32_t gap, std::size_t columns, bool cut_allowed) {
  const auto count = static_cast<std::int32_t>(columns);
  const std::int32_t column = std::max((width - (count - 1) * gap) / count, 0);
  std::vector<RowSlot> slots;
  for (std::size_t first = 0; first < needs.size(); first += columns) {
    const std::span<const std::int32_t> row = needs.subspan(first, std::min(columns, needs.size() - first));
    const std::vector<std::int32_t> shares(row.size(), 1);
    // A short last row shares only the columns it fills: two controls in columns of 100 divide 200
    // between them and do not stretch over the third.
    const std::vector<std::int32_t> widths = split_row(row, shares, column * static_cast<std::int32_t>(row.size()));
    // When cutting is allowed a slot list always comes back, which the last call in wrapped_row
    // depends on.
    if (!meets(widths, row) && !cut_allowed) return std::nullopt;
    std::int32_t x = 0;
    for (std::int32_t w : widths) {
      slots.push_back({x, static_cast<std::int32_t>(first / columns), w});
      x += w + gap;
    }
  }
  return slots;
}

}  // namespace

// For needs 160, 90 and 100 in 450 the shares are 150 each, so 10 are short and 60 + 50 are spare.
// The rounded-up losses are 6 and 5, one too many; the first giver gets a pixel back and the
// result is 160, 145, 145.
std::vector<std::int32_t> split_row(std::span<const std::int32_t> needs, std::span<const std::int32_t> shares,
                                    std::int32_t width) {
  std::vector<std::int32_t> widths = proportional(shares, width);
  std::int64_t short_by = 0;
  std::int64_t spare = 0;
  for (std::size_t k = 0; k < widths.size(); ++k) {
    (needs[k] > widths[k] ? short_by : spare) += std::abs(needs[k] - widths[k]);
  }
  // Past this point spare is at least short_by and so above zero, which the division below needs.
  // It also means that no giver drops under its own need.
  if (short_by == 0 || short_by > spare) return widths;
  // Losses are rounded up so that the row never ends past its width; the pixels that rounding
  // takes beyond the shortfall go back to the first givers.
  std::vector<std::int64_t> losses(widths.size(), 0);
  std::int64_t given = 0;
  for (std::size_t k = 0; k < widths.size(); ++k) {
    if (needs[k] > widths[k]) continue;
    losses[k] = ((widths[k] - needs[k]) * short_by + spare - 1) / spare;
    given += losses[k];
  }
  for (std::size_t k = 0; k < widths.size(); ++k) {
    // Rounding up takes less than one extra pixel per giver, so a single pass returns the whole
    // excess.
    if (losses[k] > 0 && given > short_by) {
      --losses[k];
      --given;
    }
    widths[k] = needs[k] > widths[k] ? needs[k] : widths[k] - static_cast<std::int32_t>(losses[k]);
  }
  return widths;
}

// Tries the most columns first and takes the first count that fits. Needs 200, 200 and 120 in 470
// with gaps of 10 fail in three columns, which share 450, but fit in two of 230, so the third
// control starts a second row.
std::vector<RowSlot> wrapped_row(std::span<const std::int32_t> needs, std::int32_t width, std::int32_t gap,
                                 std::int32_t most_rows) {
  if (needs.empty()) return {};
  const auto rows = static_cast<std::size_t>(std::max(most_rows, 1));
  // Division rounded up: seven controls in at most three rows need at least three columns.
  const std::size_t fewest_columns = (needs.size() + rows - 1) / rows;
  for (std::size_t columns = needs.size(); columns > fewest_columns; --columns) {
    if (auto slots = slots_in_columns(needs, width, gap, columns, false)) return *slots;
  }
  return *slots_in_columns(needs, width, gap, fewest_columns, true);
}

namespace {

struct ScreenLayoutRow {
  Screen screen;
  void (*layout)(LayoutKit& kit);
};
// One row per screen, in the order of Screen: a new screen adds its layout here.
constexpr ScreenLayoutRow kScreenLayouts[] = {
    {Screen::Home, layout_home},
    {Screen::LinkQueue, layout_link_queue},
    {Screen::PasswordGenerator, layout_generator},
    {Screen::MouseEntropy, layout_mouse_entropy},
    {Screen::Pack, layout_pack},
    {Screen::AdvancedOptions, layout_advanced_options},
    {Screen::NewProfile, layout_new_profile},
    {Screen::ProfileManager, layout_profile_manager},
    {Screen::OpenPassword, layout_open_prompt},
    {Screen::Progress, layout_progress},
    {Screen::Contents, layout_contents},
    {Screen::PdfPreview, layout_preview},
    {Screen::Result, layout_result},
    {Screen::SendWizard, layout_send_wizard},
    {Screen::SendSummary, layout_send_summary},
    {Screen::PasswordVault, layout_vault},
    {Screen::About, layout_about},
    {Screen::Identity, layout_identity},
    {Screen::PdfProtect, layout_pdf_protect},
};
static_assert(std::size(kScreenLayouts) == kScreenCount);
// layout_screen uses the enum value as the table index, so a row out of order would lay out the
// wrong screen. This stops the build instead.
static_assert([] {
  for (std::size_t k = 0; k < std::size(kScreenLayouts); ++k) {
    if (static_cast<std::size_t>(kScreenLayouts[k].screen) != k) return false;
  }
  return true;
}());

}  // namespace

ScreenLayout layout_screen(const ScreenLayoutInput& input) {
  LayoutKit kit(input);
  // Home for any value past the last screen.
  const auto index = static_cast<std::size_t>(input.screen);
  kScreenLayouts[index < std::size(kScreenLayouts) ? index : 0].layout(kit);
  // kit.out is a member and would be copied without the explicit move.
  return std::move(kit.out);
}

}  // namespace kovra::gui
