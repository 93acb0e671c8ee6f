#include "gui/screens/screen_layout.hpp"

#include <algorithm>
#include <cstdlib>

#include "gui/screens/layout_kit.hpp"
#include "gui/widgets/scale.hpp"

namespace kovra::gui {

LayoutKit::LayoutKit(const ScreenLayoutInput& input)
    : in(input), m(frame_measures(input.client_width, input.client_height, input.dpi, input.screen)) {}

std::int32_t LayoutKit::s(std::int32_t value) const { return dpi_scale(value, in.dpi); }

void LayoutKit::place(ControlId id, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  out.moves.push_back({id, {x, y, std::max(width, 0), std::max(height, 0)}, std::nullopt});
}

void LayoutKit::centre(ControlId id, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  out.moves.push_back({id, centred_in_row(x, y, width, height, in.dpi), std::nullopt});
}

std::int32_t LayoutKit::wrapped_height(ControlId id, std::int32_t width) const {
  return in.wrapped_height ? in.wrapped_height(id, width) : s(20) + 2;
}

std::int32_t LayoutKit::grown(ControlId id, std::int32_t width, std::int32_t limit) const {
  if (!in.caption_width) return width;
  return std::max(width, std::min(in.caption_width(id), limit));
}

std::vector<std::int32_t> LayoutKit::shared_widths(std::span<const ControlId> ids, std::int32_t each) const {
  std::vector<std::int32_t> widths(ids.size(), each);
  if (!in.caption_width) return widths;
  std::vector<std::int32_t> needs;
  std::int32_t short_by = 0;
  std::int32_t spare = 0;
  for (ControlId id : ids) {
    needs.push_back(in.caption_width(id));
    (needs.back() > each ? short_by : spare) += std::abs(needs.back() - each);
  }
  if (short_by == 0 || short_by > spare) return widths;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    widths[k] = needs[k] > each ? needs[k] : each - (each - needs[k]) * short_by / spare;
  }
  return widths;
}

void LayoutKit::place_row(std::initializer_list<ControlId> ids, std::int32_t x, std::int32_t y, std::int32_t width) {
  const auto count = static_cast<std::int32_t>(ids.size());
  const std::int32_t each = (width - (count - 1) * s(6)) / count;
  for (ControlId id : ids) {
    place(id, x, y, each, s(34));
    x += each + s(6);
  }
}

Place centred_in_row(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t dpi) {
  const std::int32_t inset = dpi_scale(10, dpi);
  const std::int32_t row = dpi_scale(20, dpi);
  return {x + inset, y + (height - row) / 2, std::max(width - 2 * inset, 0), row};
}

ScreenLayout layout_screen(const ScreenLayoutInput& input) {
  LayoutKit kit(input);
  switch (input.screen) {
    case Screen::LinkQueue: layout_link_queue(kit); break;
    case Screen::PasswordGenerator: layout_generator(kit); break;
    case Screen::MouseEntropy: layout_mouse_entropy(kit); break;
    case Screen::Pack: layout_pack(kit); break;
    case Screen::AdvancedOptions: layout_advanced_options(kit); break;
    case Screen::NewProfile: layout_new_profile(kit); break;
    case Screen::ProfileManager: layout_profile_manager(kit); break;
    case Screen::OpenPassword: layout_open_prompt(kit); break;
    case Screen::Progress: layout_progress(kit); break;
    case Screen::Contents: layout_contents(kit); break;
    case Screen::PdfPreview: layout_preview(kit); break;
    case Screen::Result: layout_result(kit); break;
    case Screen::SendWizard: layout_send_wizard(kit); break;
    case Screen::SendSummary: layout_send_summary(kit); break;
    case Screen::PasswordVault: layout_vault(kit); break;
    case Screen::About: layout_about(kit); break;
    case Screen::Identity: layout_identity(kit); break;
    case Screen::PdfProtect: layout_pdf_protect(kit); break;
    // Home, and any value past the last screen.
    default: layout_home(kit); break;
  }
  return std::move(kit.out);
}

}  // namespace kovra::gui
