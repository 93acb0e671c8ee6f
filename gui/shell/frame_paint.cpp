/*
 * Turns client sizes, measured widths and a dpi into rectangles, and the home screen's state into
 * text; the only thing kept between calls is one cached list of fields. Design lengths go through
 * dpi_scale, while measured sizes of texts and images are already device pixels and are added as
 * they come. The header, footer and status line share the small centring helpers and the top bar
 * constants, so a changed constant moves several parts together. The status line takes its right
 * limit from the left edge of the footer's first link, so the footer has to be placed before it.
 */
#include "gui/shell/frame_paint.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/base/i18n.hpp"
#include "core/base/product.hpp"
#include "gui/base/control_catalogue.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/widgets/scale.hpp"

namespace kovra::gui {

namespace {

// The top bar row: s(8) from the top, s(34) high, s(16) in from both sides.
constexpr std::int32_t kTopBarTop = 8;
constexpr std::int32_t kTopBarHeight = 34;
constexpr std::int32_t kSideInset = 16;

// Halving rounds down, so an odd height puts the spare pixel below the middle: middle 20 and
// height 5 give 18 to 23.
std::int32_t centred(std::int32_t middle, std::int32_t height) { return middle - height / 2; }

Rect box_at(std::int32_t left, std::int32_t top, Size size) {
  return {left, top, left + size.width, top + size.height};
}

}  // namespace

std::span<const ControlId> framed_fields() {
  // Built once, at the first call, and kept for the whole run, so the returned span never dangles.
  static const std::vector<ControlId> fields = [] {
    std::vector<const ControlTraits*> rows;
    for (const ControlTraits& row : control_catalogue()) {
      if (row.roles.frame.kind != FrameKind::None) rows.push_back(&row);
    }
    // The sort is not stable: two rows with the same paint rank would come out in no fixed order,
    // so ranks need to be distinct wherever painting order matters.
    std::ranges::sort(rows, {}, [](const ControlTraits* row) { return row->roles.frame.paint_rank; });
    std::vector<ControlId> ids;
    for (const ControlTraits* row : rows) ids.push_back(row->id);
    return ids;
  }();
  return fields;
}

bool is_wide_box(ControlId id) { return control_roles(id).frame.kind == FrameKind::WideBox; }

Rect slider_channel_bar(const Rect& channel, std::uint32_t dpi) {
  // The half height is scaled, not the full one, which keeps the bar symmetric: at 96 dpi a
  // channel from 10 to 20 has its middle at 15 and its bar from 13 to 17.
  const std::int32_t middle = (channel.top + channel.bottom) / 2;
  const std::int32_t half = dpi_scale(2, dpi);
  return {channel.left, middle - half, channel.right, middle + half};
}

Rect edit_frame(const Rect& field, bool wide, std::uint32_t dpi) {
  const std::int32_t dx = dpi_scale(wide ? 12 : 10, dpi);
  // A normal field is taken to be 20 units high and its frame 34, so 7 units go above and 7 below:
  // at 96 dpi a field from 100 to 120 is framed from 93 to 127. A wide box has no assumed height
  // and gets a plain margin.
  const std::int32_t dy = wide ? dpi_scale(10, dpi) : (dpi_scale(34, dpi) - dpi_scale(20, dpi)) / 2;
  return {field.left - dx, field.top - dy, field.right + dx, field.bottom + dy};
}

Rect focus_bar(const Rect& frame, std::uint32_t dpi) {
  return {frame.left + dpi_scale(4, dpi), frame.bottom - 2, frame.right - dpi_scale(4, dpi), frame.bottom};
}

std::optional<ScrollBarShapes> scroll_bar_shapes(const Rect& band, std::int32_t offset, std::int32_t maximum,
                                                 std::uint32_t dpi) {
  // This also keeps zero out of the division by maximum below.
  if (maximum <= 0 || band.empty()) return std::nullopt;
  const Rect track{band.right - dpi_scale(7, dpi), band.top, band.right - dpi_scale(3, dpi), band.bottom};
  const std::int64_t height = track.height();
  // maximum is the largest offset, so height + maximum is the whole content's height. With 400
  // visible rows and a maximum of 400 the thumb is 400 * 400 / 800 = 200 long, and offset 100 puts
  // it 200 * 100 / 400 = 50 below the track's top. The products are 64-bit so that tall content
  // cannot overflow them.
  const auto length = static_cast<std::int32_t>(
      std::max<std::int64_t>(dpi_scale(24, dpi), height * height / (height + maximum)));
  // In a band shorter than the minimum thumb the travel is zero and the thumb stays at the top for
  // every offset.
  const std::int64_t travel = std::max<std::int64_t>(height - length, 0);
  const auto top = static_cast<std::int32_t>(track.top + travel * std::clamp(offset, 0, maximum) / maximum);
  return ScrollBarShapes{track, {track.left, top, track.right, top + length}};
}

std::int32_t header_mark_height(std::uint32_t dpi) {
  return std::min(dpi_scale(32, dpi), dpi_scale(kTopBarHeight, dpi));
}

HeaderPlaces header_places(std::int32_t client_width, Size mark, std::int32_t text_width,
                           std::int32_t size_buttons_left, std::uint32_t dpi) {
  const std::int32_t top = dpi_scale(kTopBarTop, dpi);
  const std::int32_t bottom = top + dpi_scale(kTopBarHeight, dpi);
  const std::int32_t left = dpi_scale(kSideInset, dpi);
  std::int32_t right = client_width - dpi_scale(kSideInset, dpi);
  const std::int32_t limit = size_buttons_left - dpi_scale(12, dpi);
  // The test uses a fixed half width of 75 units, not the measured group. At 96 dpi, client width
  // 800 puts the centre at 400; with the buttons at 480 the limit is 468, 475 passes it, and the
  // group is centred between 16 and 468 instead.
  if ((left + right) / 2 + dpi_scale(75, dpi) >= limit) right = limit;
  // Without a mark the gap goes too, so the text alone is centred.
  const std::int32_t gap = mark.width > 0 ? dpi_scale(10, dpi) : 0;
  const std::int32_t text_box = text_width + dpi_scale(4, dpi);
  const std::int32_t x = left + (right - left - (mark.width + gap + text_box)) / 2;
  const std::int32_t middle = (top + bottom) / 2;
  return {box_at(x, centred(middle, mark.height), mark), {x + mark.width + gap, top, x + mark.width + gap + text_box, bottom}};
}

Rect title_line_box(std::int32_t client_width, std::optional<std::int32_t> back_button_right,
                    std::int32_t column_left, std::uint32_t dpi) {
  // The same two rounded values that make the header's bottom are added here, so the distance
  // below it stays the same at every dpi.
  const std::int32_t top = dpi_scale(kTopBarHeight, dpi) + dpi_scale(kTopBarTop, dpi) + dpi_scale(12, dpi);
  const std::int32_t left = back_button_right ? *back_button_right + dpi_scale(16, dpi) : column_left;
  return {left, top, client_width - dpi_scale(kSideInset, dpi), top + dpi_scale(40, dpi)};
}

std::string title_line_text(Screen screen, bool pdf_password_pending) {
  return "Kovra  \u203A  " + screen_title(screen, pdf_password_pending);
}

std::int32_t footer_mark_height(std::uint32_t dpi) { return dpi_scale(18, dpi); }
std::int32_t maker_logo_height(std::uint32_t dpi) { return dpi_scale(26, dpi); }

FooterPlaces footer_places(const FooterInput& in) {
  const auto s = [&in](std::int32_t v) { return dpi_scale(v, in.dpi); };
  // The middle of the strip from 32 to 5 units above the client's bottom, the strip
  // home_status_box uses as well: bottom 600 at 96 dpi gives 581.
  const std::int32_t middle = ((in.client.bottom - s(32)) + (in.client.bottom - s(5))) / 2;
  const std::int32_t right = in.client.right - s(24);
  FooterPlaces places;
  std::int32_t group_right = right;
  if (in.maker) {
    places.maker = box_at(right - in.maker->width, centred(middle, in.maker->height), *in.maker);
    places.second_link = places.maker;
    group_right = places.maker->left;
  }
  // With client right 800 and a logo 100 wide, the text ends at 656; without a logo it ends at
  // 756.
  group_right -= s(20);
  const std::int32_t text_left = group_right - in.text_width;
  const std::int32_t gap = in.mark.width > 0 ? s(7) : 0;
  places.text = {text_left, centred(middle, s(18)), group_right, centred(middle, s(18)) + s(18)};
  places.mark = box_at(text_left - gap - in.mark.width, centred(middle, in.mark.height), in.mark);
  // One rectangle around mark and text, so the gap between them belongs to the link too.
  places.first_link = {places.mark.left, std::min(places.mark.top, places.text.top), group_right,
                       std::max(places.mark.bottom, places.text.bottom)};
  return places;
}

LinkHover painted_link_at(const Rect& first, const Rect& second, std::int32_t x, std::int32_t y) {
  if (first.contains(x, y)) return LinkHover::First;
  if (second.contains(x, y)) return LinkHover::Second;
  return LinkHover::None;
}

std::string footer_text() { return "Kovra " + std::string(kProgramVersion); }

// Polish plural forms: 2 to 4 take "elementy" by their last digit, except 12 to 14. So 22 gives
// "elementy", while 0, 12, 21 and 112 give "elementów". The result is a key that home_status_text
// still translates.
std::string_view element_word(std::uint64_t count) {
  if (count == 1) return "element";
  const std::uint64_t last = count % 10;
  const std::uint64_t last_two = count % 100;
  if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) return "elementy";
  return "elementów";
}

std::string home_status_text(const HomeStatus& status) {
  constexpr std::string_view kSeparator = "   \u00B7   ";
  std::string text;
  if (status.entries == 0) {
    text = tr("Nie dodano jeszcze plików.");
  } else {
    // The count and its word together, the full stop after them: "Na liście: 14 elementów."
    const std::string count = std::to_string(status.entries) + " " + std::string(tr(element_word(status.entries)));
    text = tr_format("Na liście: {0}.", {count});
  }
  if (!status.overflowing_label.empty()) text += std::string(kSeparator) + std::string(status.overflowing_label);
  constexpr std::string_view kModes[] = {"Spakuj pliki", "Rozpakuj archiwum", "Sprawdź linki"};
  // The range check guards the array index; any other mode leaves this part out.
  if (status.home_mode >= 1 && status.home_mode <= 3) {
    text += std::string(kSeparator) + tr_format("Ostatnio: {0}", {tr(kModes[status.home_mode - 1])});
  }
  return text;
}

Rect home_status_box(const Rect& client, std::int32_t first_link_left, std::uint32_t dpi) {
  return {dpi_scale(16, dpi), client.bottom - dpi_scale(32, dpi), first_link_left - dpi_scale(16, dpi),
          client.bottom - dpi_scale(5, dpi)};
}

Rect wrapped_status_box(const Rect& line_box, std::int32_t text_height, std::int32_t room_top) {
  // With a line from 568 to 595, a text 54 high starts at 541, or at 550 if room_top is 550. A
  // text 18 high keeps 568, so a short text does not shrink the box.
  const std::int32_t top = std::max(room_top, std::min(line_box.top, line_box.bottom - text_height));
  return {line_box.left, top, line_box.right, line_box.bottom};
}

}  // namespace kovra::gui
