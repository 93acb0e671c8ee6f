#include "gui/shell/screen_paint.hpp"

#include <algorithm>

#include "core/base/i18n.hpp"
#include "gui/widgets/scale.hpp"

namespace kovra::gui {

DropZonePlaces drop_zone_places(const Rect& zone, std::int32_t control_left, std::uint32_t dpi) {
  const auto s = [dpi](std::int32_t v) { return dpi_scale(v, dpi); };
  const std::int32_t middle = (zone.top + zone.bottom) / 2;
  const std::int32_t text_left = zone.left + s(72) + s(12);
  const std::int32_t text_right = control_left - s(16);
  return {{zone.left + s(20), zone.top, zone.left + s(72), zone.bottom},
          {text_left, middle - s(30), text_right, middle + s(2)},
          {text_left, middle + s(4), text_right, middle + s(30)}};
}

std::string home_panel_title(std::size_t panel, std::uint64_t entries) {
  if (panel == 0) return tr_format("Pliki i foldery — {0}", {std::to_string(entries)});
  return std::string(tr(panel == 1 ? "Analiza linków" : "Opcje tworzonego archiwum"));
}

Rect home_panel_title_box(const Rect& panel, std::size_t index, bool arrows_shown, std::uint32_t dpi) {
  const auto s = [dpi](std::int32_t v) { return dpi_scale(v, dpi); };
  const bool short_of_arrows = index == kHomePanelCount - 1 && arrows_shown;
  return {panel.left + s(16), panel.top + s(8), panel.right - s(16) - (short_of_arrows ? s(82) : 0),
          panel.top + s(40)};
}

Rect home_panel_separator(const Rect& panel, std::uint32_t dpi) {
  const std::int32_t y = panel.top + dpi_scale(42, dpi);
  return {panel.left + 1, y, panel.right - 1, y + 1};
}

PaintBand scroll_viewport_band(const Rect& scroll_track, std::uint32_t dpi) {
  return {scroll_track.top - dpi_scale(12, dpi), scroll_track.bottom + dpi_scale(8, dpi)};
}

Rect visible_card_part(const Rect& card, const PaintBand& band) {
  const Rect part{card.left, std::max(card.top, band.top), card.right, std::min(card.bottom, band.bottom)};
  return part.empty() ? Rect{} : part;
}

std::string pack_card_title(std::size_t card, std::uint64_t files) {
  static constexpr std::string_view kTitles[] = {"", "Miejsce zapisu", "Ochrona", "Opcje zaawansowane"};
  if (card == 0) return tr_format("Pliki · {0}", {std::to_string(files)});
  return std::string(tr(kTitles[std::min(card, kPackCardTitles - 1)]));
}

Rect pack_card_title_box(const Rect& card, std::size_t index, std::uint32_t dpi) {
  const auto s = [dpi](std::int32_t v) { return dpi_scale(v, dpi); };
  return {card.left + s(18), card.top + s(8), card.right - (index == 0 ? s(260) : s(18)), card.top + s(44)};
}

bool pack_card_title_shown(const Rect& title_box, const PaintBand& band) {
  return title_box.top >= band.top && title_box.bottom <= band.bottom;
}

}  // namespace kovra::gui
