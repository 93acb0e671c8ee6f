/*
 * Turns rectangles that are already laid out, plus a dpi, into the places of the texts and glyphs
 * drawn in them, and chooses those texts. The functions keep no state, so the same input gives the
 * same places. On scrolled screens the band is computed first, and cards and titles are then
 * tested against it. The entropy functions share the two wanted amounts, so the percentage and the
 * finished state agree. The preview checks the image size before either placement divides by it.
 */
#include "gui/shell/screen_paint.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/i18n.hpp"
#include "gui/widgets/scale.hpp"

namespace kovra::gui {

// At 96 dpi a zone from 0 to 100 with a one-line hint has a group of 32 + 2 + 26 = 60, so the
// title takes rows 20 to 52 and the hint 54 to 80.
DropZonePlaces drop_zone_places(const Rect& zone, std::int32_t control_left, std::int32_t hint_height,
                                std::uint32_t dpi) {
  const auto s = [dpi](std::int32_t v) { return dpi_scale(v, dpi); };
  const std::int32_t title_height = s(32);
  const std::int32_t gap = s(2);
  // The upper bound is raised to one line as well, because std::clamp needs its low bound not to
  // exceed the high one. A zone 50 high leaves 16 for the hint, so both bounds become 26.
  const std::int32_t hint = std::clamp(hint_height, s(kDropHintLine), std::max(zone.height() - title_height - gap, s(kDropHintLine)));
  // A group taller than the zone would start above it; it starts at the zone's top instead.
  const std::int32_t top = std::max((zone.top + zone.bottom - title_height - gap - hint) / 2, zone.top);
  const std::int32_t text_left = zone.left + s(72) + s(12);
  const std::int32_t text_right = control_left - s(16);
  return {{zone.left + s(20), zone.top, zone.left + s(72), zone.bottom},
          {text_left, top, text_right, top + title_height},
          {text_left, top + title_height + gap, text_right, top + title_height + gap + hint}};
}

std::string home_panel_title(std::size_t panel, std::uint64_t entries) {
  if (panel == 0) return tr_format("Pliki i foldery — {0}", {std::to_string(entries)});
  return std::string(tr(panel == 1 ? "Analiza linków" : "Opcje tworzonego archiwum"));
}

// At 96 dpi the box of a panel from 0 to 300 runs from 16 to 284, or to 202 on the last panel
// while the arrows are shown.
Rect home_panel_title_box(const Rect& panel, std::size_t index, bool arrows_shown, std::uint32_t dpi) {
  const auto s = [dpi](std::int32_t v) { return dpi_scale(v, dpi); };
  const bool short_of_arrows = index == kHomePanelCount - 1 && arrows_shown;
  return {panel.left + s(16), panel.top + s(8), panel.right - s(16) - (short_of_arrows ? s(82) : 0),
          panel.top + s(40)};
}

// The line stands 2 below the title box. Its thickness and side insets are unscaled, so it stays
// one pixel thick at any dpi and leaves the panel's outermost columns alone.
Rect home_panel_separator(const Rect& panel, std::uint32_t dpi) {
  const std::int32_t y = panel.top + dpi_scale(42, dpi);
  return {panel.left + 1, y, panel.right - 1, y + 1};
}

PaintBand scroll_viewport_band(const Rect& scroll_track, std::uint32_t dpi) {
  return {scroll_track.top - dpi_scale(12, dpi), scroll_track.bottom + dpi_scale(8, dpi)};
}

// Cuts only the rows; the card's left and right sides stay. A card from 520 to 600 against a band
// ending at 508 would come out upside down, so an empty rectangle is returned.
Rect visible_card_part(const Rect& card, const PaintBand& band) {
  const Rect part{card.left, std::max(card.top, band.top), card.right, std::min(card.bottom, band.bottom)};
  return part.empty() ? Rect{} : part;
}

std::string pack_card_title(std::size_t card, std::uint64_t files) {
  static constexpr std::string_view kTitles[] = {"", "Miejsce zapisu", "Ochrona", "Opcje zaawansowane"};
  if (card == 0) return tr_format("Pliki · {0}", {std::to_string(files)});
  // Card 0 has returned above, so the empty first entry is just a placeholder that keeps the
  // indexes aligned; an index past the last card takes the last title.
  return std::string(tr(kTitles[std::min(card, kPackCardTitles - 1)]));
}

Rect pack_card_title_box(const Rect& card, std::size_t index, std::uint32_t dpi, const Rect& add) {
  const auto s = [dpi](std::int32_t v) { return dpi_scale(v, dpi); };
  const Rect box{card.left + s(18), card.top + s(8), card.right - s(18), card.top + s(44)};
  // The button is beside the title when their rows overlap and it starts right of the box's left
  // side. With title rows 8 to 44, a button whose top is 44 is already below and the title keeps
  // its full width.
  const bool beside = index == 0 && add.top < box.bottom && add.bottom > box.top && add.left > box.left;
  return beside ? Rect{box.left, box.top, add.left - s(12), box.bottom} : box;
}

// Touching the band's edge still counts as inside; one row beyond it hides the whole title.
bool pack_card_title_shown(const Rect& title_box, const PaintBand& band) {
  return title_box.top >= band.top && title_box.bottom <= band.bottom;
}

NoticeStripPlaces notice_strip_places(const Rect& strip, std::uint32_t dpi) {
  const auto s = [dpi](std::int32_t v) { return dpi_scale(v, dpi); };
  return {{strip.left + s(8), strip.top, strip.left + s(30), strip.bottom},
          {strip.left + s(32), strip.top, strip.right - s(8), strip.bottom}};
}

EntropyPadPlaces entropy_pad_places(const Rect& pad, std::uint32_t dpi) {
  const auto s = [dpi](std::int32_t v) { return dpi_scale(v, dpi); };
  // The heading and the explanation stand inside the card, the status in its middle unless the
  // card is too short for that, then just below the explanation.
  const Rect description{pad.left + s(24), pad.top + s(58), pad.right - s(24), pad.top + s(114)};
  // At 96 dpi a pad 300 high puts the status at 150 - 18 = 132. One 200 high would give 82, inside
  // the explanation, so 114 + 8 = 122 is used. The meter and label hang below the pad, down to 68
  // under its bottom.
  const std::int32_t status_top = std::max((pad.top + pad.bottom) / 2 - s(18), description.bottom + s(8));
  return {{pad.left + s(24), pad.top + s(16), pad.right - s(24), pad.top + s(54)},
          description,
          {pad.left + s(24), status_top, pad.right - s(24), status_top + s(44)},
          {pad.left, pad.bottom + s(22), pad.right, pad.bottom + s(28)},
          {pad.left, pad.bottom + s(38), pad.right, pad.bottom + s(68)}};
}

bool entropy_collected(std::uint64_t samples, std::chrono::nanoseconds elapsed) {
  // Both conditions must hold: 200 samples after 2.999 seconds floor to 2 seconds and are not
  // enough, and entropy_percent then shows 99.
  return samples >= kEntropySamplesWanted && std::chrono::floor<std::chrono::seconds>(elapsed) >= kEntropyTimeWanted;
}

// Whole percents by integers, so that exactly half of either share shows 50.
std::uint32_t entropy_percent(std::uint64_t samples, std::chrono::nanoseconds elapsed) {
  // Capping the samples before multiplying keeps the product from overflowing and the share at 100
  // or less; 199 samples give 99.
  const std::uint64_t by_samples = std::min(samples, kEntropySamplesWanted) * 100 / kEntropySamplesWanted;
  const std::chrono::nanoseconds wanted = kEntropyTimeWanted;
  // A negative time counts as none, and the cap at the wanted time keeps the multiplication by 100
  // within range.
  const auto time = std::clamp(elapsed, std::chrono::nanoseconds{0}, wanted);
  const auto by_time = static_cast<std::uint64_t>(time.count() * 100 / wanted.count());
  return static_cast<std::uint32_t>(std::min(by_samples, by_time));
}

std::string entropy_status_text(bool collected) {
  return std::string(tr(collected ? "Próbki zebrane — możesz kontynuować" : "Poruszaj myszą w różnych kierunkach"));
}

std::string entropy_progress_label(std::uint32_t percent) {
  return std::string(tr("Zbieranie próbek")) + ": " + std::to_string(percent) + "%";
}

namespace {

// Truncation keeps a shrunk side from being rounded up past the space it was fitted to; a product
// below 1 becomes 0.
std::int32_t shrunk(std::int32_t length, double scale) {
  return static_cast<std::int32_t>(std::trunc(static_cast<double>(length) * scale));
}

// Only the width decides the scale. At 96 dpi an area of 616 by 416 has an inner part of 600 by
// 400, so a page of 1200 by 1600 is shown as 600 by 800 and scrolls by at most 400.
PreviewImagePlace page_place(const PreviewImageInput& in) {
  const std::int32_t margin = dpi_scale(8, in.dpi);
  const std::int32_t left = in.area.left + margin;
  const std::int32_t top = in.area.top + margin;
  const std::int32_t width = std::max(in.area.width() - 2 * margin, 1);
  const std::int32_t height = std::max(in.area.height() - 2 * margin, 1);
  const double scale = std::min(static_cast<double>(width) / in.image_width, 1.0);
  const std::int32_t shown_width = shrunk(in.image_width, scale);
  const std::int32_t shown_height = shrunk(in.image_height, scale);
  const std::int32_t maximum = std::max(shown_height - height, 0);
  // An offset left from a larger page or smaller area is cut to the new maximum, and the cut value
  // is returned for the caller to keep.
  const std::int32_t offset = std::clamp(in.scroll_offset, 0, maximum);
  const std::int32_t x = left + (width - shown_width) / 2;
  // The two shifts exclude each other: a page shorter than the view has a maximum of 0, hence no
  // offset, and is centred.
  const std::int32_t y = top - offset + (shown_height < height ? (height - shown_height) / 2 : 0);
  return {{x, y, shown_width, shown_height}, Rect{left, top, left + width, top + height}, maximum, offset};
}

// Here the margin is the total for both sides. At 96 dpi an image of 800 by 300 in an area of 416
// by 316 has fits of 0.5 and 1, so it becomes 400 by 150, placed 8 from the left and 83 from the
// top.
PreviewImagePlace single_image_place(const PreviewImageInput& in) {
  const std::int32_t margin = dpi_scale(16, in.dpi);
  const double fit_width = static_cast<double>(std::max(in.area.width() - margin, 1)) / in.image_width;
  const double fit_height = static_cast<double>(std::max(in.area.height() - margin, 1)) / in.image_height;
  const double scale = std::min({fit_width, fit_height, 1.0});
  const std::int32_t shown_width = shrunk(in.image_width, scale);
  const std::int32_t shown_height = shrunk(in.image_height, scale);
  const std::int32_t x = in.area.left + (in.area.width() - shown_width) / 2;
  const std::int32_t y = in.area.top + (in.area.height() - shown_height) / 2;
  return {{x, y, shown_width, shown_height}, std::nullopt, 0, 0};
}

}  // namespace

std::optional<PreviewImagePlace> preview_image_place(const PreviewImageInput& input) {
  // Both placements divide by the image's width or height, so this check must come first.
  if (input.image_width <= 0 || input.image_height <= 0) return std::nullopt;
  return input.pages ? page_place(input) : single_image_place(input);
}

}  // namespace kovra::gui
