// Painting of the main window's own surface and of the owner-drawn buttons. Every colour is a
// palette slot of the theme; where things go and which slot they take is decided by the pure
// functions of frame_paint.hpp and owner_draw.hpp, so this file only draws.
// windows.h first: the system headers below depend on it.
#include "gui/shell/app_windows.hpp"
#include <commctrl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <utility>

#include "core/base/i18n.hpp"
#include "gui/base/control_ids.hpp"
#include "gui/flows/text_colours.hpp"
#include "gui/screens/screen_layout.hpp"
#include "gui/shell/frame_paint.hpp"
#include "gui/shell/screen_paint.hpp"
#include "gui/widgets/logo.hpp"
#include "gui/widgets/owner_draw.hpp"
#include "gui/widgets/scale.hpp"

namespace kovra::gui {

namespace {

// Vertical centring works just for single-line text, so the two flags belong together. Text too
// long for its box ends in an ellipsis.
constexpr UINT kSingleLine = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;

COLORREF slot(const App& app, std::size_t index) { return app.theme.palette[index]; }

RECT win_rect(const Rect& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }
Rect our_rect(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

// Shrinks the rectangle on all four sides. Nothing stops a small rectangle from turning inside
// out, so the caller has to keep the step below half of its size.
Rect inset(const Rect& rect, std::int32_t by) {
  return {rect.left + by, rect.top + by, rect.right - by, rect.bottom - by};
}

// Uses the stock DC brush, so no brush is created or deleted. The DC's brush colour stays changed,
// and the right and bottom edges are not painted, as usual with FillRect.
void fill(HDC dc, const Rect& rect, COLORREF colour) {
  SetDCBrushColor(dc, colour);
  const RECT area = win_rect(rect);
  FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

// A rounded rectangle outlined with the given pen; no fill when face is none.
void rounded_with(HDC dc, const Rect& rect, HPEN pen, std::optional<COLORREF> face, int corner) {
  // The previous pen and brush are selected again before returning. Callers depend on that: they
  // delete their pen right after this call, and a pen still selected must not be deleted.
  HGDIOBJ old_pen = SelectObject(dc, pen);
  if (face) SetDCBrushColor(dc, *face);
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(face ? DC_BRUSH : NULL_BRUSH));
  RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, corner, corner);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_pen);
}

// Equal colours for face and outline give a plain rounded shape without a visible border, which
// the meters, the scroll bar and the badge use.
void card(HDC dc, const Rect& rect, COLORREF face, COLORREF outline, int corner) {
  HPEN pen = CreatePen(PS_SOLID, 1, outline);
  rounded_with(dc, rect, pen, face, corner);
  DeleteObject(pen);
}

// A card in the fill colour, outlined by dashes: where files can be dropped.
void draw_drop_zone(HDC dc, const Rect& rect, int corner, COLORREF face, COLORREF dashes, int dash_width) {
  // The card is outlined in its own fill colour first, so the gaps between the dashes drawn over
  // it show the face and not what lies behind.
  card(dc, rect, face, face, corner);
  const LOGBRUSH brush{BS_SOLID, dashes, 0};
  // A pen from CreatePen is dashed just at a width of 1. The geometric pen keeps its dashes at the
  // 2 or 3 scaled units that paint_drop_zone asks for.
  HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_DASH, static_cast<DWORD>(std::max(dash_width, 1)), &brush,
                          0, nullptr);
  rounded_with(dc, rect, pen, std::nullopt, corner);
  DeleteObject(pen);
}

void draw_meter(HDC dc, const Rect& rect, double fraction, COLORREF bar, COLORREF track) {
  // The track is painted over its full length and the bar on top of it, so the rest of the track
  // shows through. Without a bar shape, the empty track remains.
  const MeterShapes shapes = meter_shapes(rect, fraction);
  card(dc, shapes.track, track, track, shapes.corner);
  if (shapes.bar) card(dc, *shapes.bar, bar, bar, shapes.corner);
}

void ring(HDC dc, const Rect& rect, COLORREF colour, int width, int corner) {
  HPEN pen = CreatePen(PS_SOLID, width, colour);
  rounded_with(dc, rect, pen, std::nullopt, corner);
  DeleteObject(pen);
}

void dotted_ring(HDC dc, const Rect& rect, COLORREF colour, int corner) {
  HPEN pen = CreatePen(PS_DOT, 1, colour);
  // In opaque mode the gaps of a dotted pen are filled with the DC's background colour, which
  // would make the ring look solid.
  SetBkMode(dc, TRANSPARENT);
  rounded_with(dc, rect, pen, std::nullopt, corner);
  DeleteObject(pen);
}

void draw_text_in_rect(HDC dc, std::string_view content, const Rect& rect, HFONT font, COLORREF colour,
                       UINT format) {
  // Ampersands are drawn as they are, because captions and file names may contain them; code that
  // measures such text has to add DT_NOPREFIX too. The font is restored, but the text colour and
  // the transparent mode stay set.
  const std::wstring text = wide(content);
  RECT area = win_rect(rect);
  HGDIOBJ old = SelectObject(dc, font);
  SetTextColor(dc, colour);
  SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, text.data(), static_cast<int>(text.size()), &area, format | DT_NOPREFIX);
  SelectObject(dc, old);
}

SIZE measured(HDC dc, HFONT font, std::string_view text, std::int32_t width, UINT format) {
  const std::wstring wide_text = wide(text);
  RECT area{0, 0, width, 0};
  HGDIOBJ old = SelectObject(dc, font);
  // The size is read from the right and bottom edges, which is right while the rectangle starts at
  // 0, 0. Flags that place or shorten the text are therefore removed. A single line widens the
  // rectangle to its full length, so a width of 0 is enough for it.
  const UINT placing = DT_END_ELLIPSIS | DT_VCENTER | DT_CENTER | DT_RIGHT;
  DrawTextW(dc, wide_text.data(), static_cast<int>(wide_text.size()), &area, DT_CALCRECT | (format & ~placing));
  SelectObject(dc, old);
  return {area.right, area.bottom};
}

// The width of the text on one line, with no ampersand or tab handling, which agrees with how
// draw_text_in_rect draws a single line.
std::int32_t text_width(HDC dc, std::string_view content, HFONT font) {
  const std::wstring text = wide(content);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  return size.cx;
}

// A logo blended with its own alpha; the pixels are premultiplied already.
void draw_logo(HDC dc, const LogoBitmap& logo, std::int32_t x, std::int32_t y) {
  BITMAPINFO info{};
  // The negative height makes a top-down bitmap, so the logo's rows can be copied in their own
  // order.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), logo.width, -logo.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section == nullptr) return;
  // The section holds width x height x 4 bytes, and the pixel vector must not be longer than that,
  // since the copy is bounded by the vector alone.
  std::copy(logo.pixels.begin(), logo.pixels.end(), static_cast<std::uint8_t*>(bits));
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, section);
  // A constant alpha of 255 leaves the blending entirely to each pixel's own alpha.
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, x, y, logo.width, logo.height, memory, 0, 0, logo.width, logo.height, blend);
  // The bitmap must leave the memory DC before it can be deleted, and the DC goes before the
  // section.
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(section);
}

// The palette decides between the light and the dark variant, so the result has to be asked for
// again after a theme change. It can be empty, and size_of and draw_artwork both accept that.
SharedLogo artwork(const App& app, const LogoImage& image, std::int32_t height) {
  return logo_image(image, height, is_dark(app.theme.palette));
}

// An image that could not be decoded takes no room: the texts close up.
Size size_of(const SharedLogo& logo) { return logo ? Size{logo->width, logo->height} : Size{0, 0}; }

void draw_artwork(HDC dc, const SharedLogo& logo, const Rect& place) {
  if (logo) draw_logo(dc, *logo, place.left, place.top);
}

// A control listed in app.clipped gets no frame, since a frame around a partly shown field would
// stand out beyond the visible part.
bool shown_and_whole(const App& app, ControlId id) {
  HWND control = control_window(app, id);
  return control != nullptr && IsWindowVisible(control) && std::ranges::find(app.clipped, id) == app.clipped.end();
}

// The window paints the frames around the edit fields, so a change of focus needs a repaint of the
// window and not just of the field. A wide box keeps the muted outline even with the focus; other
// fields get the accent outline and a bar.
void paint_edit_frames(const App& app, HDC dc) {
  HWND focus = GetFocus();
  for (ControlId id : framed_fields()) {
    if (!shown_and_whole(app, id)) continue;
    const bool wide_box = is_wide_box(id);
    const bool focused = !wide_box && control_window(app, id) == focus;
    const Rect frame = edit_frame(control_rect(app, id), wide_box, app.theme.dpi);
    card(dc, frame, slot(app, kSlotInput), slot(app, focused ? kSlotAccent : kSlotMutedOutline), scale(app, 8));
    if (focused) fill(dc, focus_bar(frame, app.theme.dpi), slot(app, kSlotAccent));
  }
}

// The bottom edge of a rectangle lies just outside it, so the line is the first pixel row below
// the box.
void underline(HDC dc, const Rect& box, COLORREF colour) { fill(dc, {box.left, box.bottom, box.right, box.bottom + 1}, colour); }

// Besides drawing, this stores where the two links are in app.first_link and app.second_link. The
// home status line takes its right limit from the first, so paint_frame has to paint the footer
// before it.
void paint_footer(App& app, HDC dc, const Rect& client) {
  const SharedLogo mark = artwork(app, product_mark_image(), footer_mark_height(app.theme.dpi));
  const SharedLogo maker = artwork(app, maker_logo_image(), maker_logo_height(app.theme.dpi));
  const std::string text = footer_text();
  HFONT font = theme_font(app, FontRole::Small);
  // Without a decoded maker logo the size is none, no place is given for it, and the second link
  // becomes an empty rectangle.
  const std::optional<Size> maker_size = maker ? std::optional<Size>(size_of(maker)) : std::nullopt;
  const FooterPlaces places =
      footer_places({client, app.theme.dpi, size_of(mark), text_width(dc, text, font), maker_size});
  const bool hovered = app.link_hover == LinkHover::First;
  draw_artwork(dc, mark, places.mark);
  if (places.maker) draw_artwork(dc, maker, *places.maker);
  draw_text_in_rect(dc, text, places.text, font, slot(app, hovered ? kSlotAccent : kSlotSecondaryText), kSingleLine);
  if (hovered) underline(dc, places.text, slot(app, kSlotAccent));
  if (app.link_hover == LinkHover::Second && places.maker) underline(dc, *places.maker, slot(app, kSlotAccent));
  app.first_link = places.first_link;
  app.second_link = places.second_link.value_or(Rect{});
}

void paint_header(const App& app, HDC dc, const Rect& client) {
  const SharedLogo mark = artwork(app, product_mark_image(), header_mark_height(app.theme.dpi));
  HFONT font = theme_font(app, FontRole::Title);
  // The left edge of the text-smaller button limits the title on the right, so the controls must
  // be laid out before the header is painted.
  const HeaderPlaces places = header_places(client.width(), size_of(mark), text_width(dc, "Kovra", font),
                                            control_rect(app, ctl::top_bar::text_smaller).left, app.theme.dpi);
  draw_artwork(dc, mark, places.mark);
  draw_text_in_rect(dc, "Kovra", places.text, font, slot(app, kSlotText), DT_SINGLELINE | DT_VCENTER);
}

// A title the window paints itself: the text, the box it is drawn in, its font and whether it
// wraps its words (else it is one line). The painters draw these and the caption check
// measures the same ones.
struct PaintedTitle {
  std::string text;
  Rect box;
  FontRole font = FontRole::Title;
  bool wraps = false;
};

// Painting and title_fit both take the format from here, so what is measured wraps or stays on one
// line exactly as drawn.
UINT title_format(const PaintedTitle& title) { return title.wraps ? DT_WORDBREAK : kSingleLine; }

void draw_title(const App& app, HDC dc, const PaintedTitle& title, std::size_t ink) {
  draw_text_in_rect(dc, title.text, title.box, theme_font(app, title.font), slot(app, ink), title_format(title));
}

PaintedTitle title_line(const App& app, const Rect& client) {
  const Screen screen = app.state.screen;
  std::optional<std::int32_t> back_right;
  // The back button limits the title just while it exists on this screen and is visible; otherwise
  // the box is placed without it.
  if (const auto back = back_button(screen); back && IsWindowVisible(control_window(app, *back))) {
    back_right = control_rect(app, *back).right;
  }
  const std::int32_t column_left = frame_measures(client.right, client.bottom, app.theme.dpi, screen).column_left;
  return {title_line_text(screen, app.state.prompt_for_pdf_password || app.links.pdf_pending.has_value()),
          title_line_box(client.right, back_right, column_left, app.theme.dpi), FontRole::Body};
}

void paint_title_line(const App& app, HDC dc, const Rect& client) {
  draw_title(app, dc, title_line(app, client), kSlotSecondaryText);
}

void paint_scroll_bar(App& app, HDC dc) {
  const auto bar = scroll_bar_shapes(app.scroll_track, app.scroll_offset, app.scroll_maximum, app.theme.dpi);
  if (!bar) return;
  card(dc, bar->track, slot(app, kSlotInputPressed), slot(app, kSlotInputPressed), scale(app, 4));
  card(dc, bar->thumb, slot(app, kSlotAccent), slot(app, kSlotAccent), scale(app, 4));
  // Keeps the thumb as it was drawn, so its stored place matches what is on the screen.
  app.scroll_thumb = bar->thumb;
}

// The home status label joins the status line only when it is too narrow for its own text.
std::string overflowing_label(const App& app, HDC dc) {
  // The label's text is compared with the label's present width in the body font. An empty result
  // means that the label shows it all, and the status line then does not repeat it.
  const std::string text = control_text(app, ctl::home::status);
  const bool overflows =
      text_width(dc, text, theme_font(app, FontRole::Body)) > control_rect(app, ctl::home::status).width();
  return overflows ? text : std::string();
}

// The home status line: one line in the body font while it fits beside the footer's links, else
// wrapped in the small font into the room between the cards and the window's bottom.
PaintedTitle home_status_title(const App& app, HDC dc, const Rect& client) {
  // The list's count is a signed message result; raising it to at least 0 keeps a negative one
  // from turning into a huge unsigned number.
  const auto entries =
      static_cast<std::uint64_t>(std::max<LRESULT>(ListView_GetItemCount(control_window(app, ctl::home::files)), 0));
  const std::string label = overflowing_label(app, dc);
  PaintedTitle title{home_status_text({entries, label, app.state.home_mode}),
                     home_status_box(client, app.first_link.left, app.theme.dpi), FontRole::Body};
  // The small wrapped form below is tried after the body font has proved too wide for the box on
  // one line.
  if (text_width(dc, title.text, theme_font(app, FontRole::Body)) <= title.box.width()) return title;
  title.font = FontRole::Small;
  title.wraps = true;
  const SIZE needed =
      measured(dc, theme_font(app, FontRole::Small), title.text, title.box.width(), DT_WORDBREAK | DT_NOPREFIX);
  std::int32_t cards_bottom = 0;
  // The loop includes card 0, the drop zone, and then the kHomePanelCount panels, so the lowest
  // bottom of all the home cards is found.
  for (std::size_t k = 0; k <= kHomePanelCount; ++k) cards_bottom = std::max(cards_bottom, app.cards[k].bottom);
  // The needed height and the upper limit just below the cards are passed together, so the wrapped
  // text can grow upwards without running into a card.
  title.box = wrapped_status_box(title.box, needed.cy, cards_bottom + scale(app, 2));
  return title;
}

void paint_home_status(const App& app, HDC dc, const Rect& client) {
  draw_title(app, dc, home_status_title(app, dc, client), kSlotSecondaryText);
}

void paint_strength_meter(const App& app, HDC dc, const Rect& rect, std::uint8_t level) {
  // The level decides both how far the bar reaches and its palette slot. The pack, PDF and send
  // screens share this, so equal levels look the same on all of them.
  const StrengthMeter meter = strength_meter(level);
  draw_meter(dc, rect, meter.fraction, slot(app, meter.bar), slot(app, kSlotBorder));
}

// An icon-font glyph, or its stand-in where no icon font is installed (nothing for a picture).
void draw_glyph(const App& app, HDC dc, std::string_view glyph, const Rect& box, FontRole font, COLORREF colour,
                UINT format) {
  const std::string_view shown = app.theme.icon_font_missing ? glyph_stand_in(glyph) : glyph;
  if (!shown.empty()) draw_text_in_rect(dc, shown, box, theme_font(app, font), colour, format);
}

// A dashed card with the drop arrow, its title and a hint that wraps, all ending before the
// button on its right.
struct DropZoneTexts {
  std::string_view title;
  std::string_view hint;
};

// The zone's title and hint; the hint is as tall as its words wrapped at its width.
std::pair<PaintedTitle, PaintedTitle> drop_zone_titles(const App& app, HDC dc, const Rect& zone, ControlId button,
                                                       const DropZoneTexts& texts) {
  // The hint's height depends on its width, so the places are computed twice: first with height 0
  // to learn the width, then with the height the text needs at that width.
  const std::int32_t control_left = control_rect(app, button).left;
  const std::string hint(tr(texts.hint));
  const std::int32_t width = drop_zone_places(zone, control_left, 0, app.theme.dpi).hint.width();
  const SIZE needed = measured(dc, theme_font(app, FontRole::Body), hint, width, DT_WORDBREAK);
  const DropZonePlaces places = drop_zone_places(zone, control_left, needed.cy, app.theme.dpi);
  return {{std::string(tr(texts.title)), places.title}, {hint, places.hint, FontRole::Body, true}};
}

// While files hover over the window, the border turns to the accent colour and grows from 2 to 3
// scaled units. The texts come from drop_zone_titles, the same function the caption check uses.
void paint_drop_zone(const App& app, HDC dc, const Rect& zone, ControlId button, const DropZoneTexts& texts) {
  const bool hover = app.drop_hover;
  draw_drop_zone(dc, zone, scale(app, 12), slot(app, kSlotCard), slot(app, hover ? kSlotAccent : kSlotMutedOutline),
                 scale(app, hover ? 3 : 2));
  const Rect glyph = drop_zone_places(zone, control_rect(app, button).left, 0, app.theme.dpi).glyph;
  draw_glyph(app, dc, kDropGlyph, glyph, FontRole::LargeIcon, slot(app, kSlotAccent),
             DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  const auto [title, hint] = drop_zone_titles(app, dc, zone, button, texts);
  draw_title(app, dc, title, kSlotText);
  draw_title(app, dc, hint, kSlotSecondaryText);
}

// The texts are kept untranslated here and translated in drop_zone_titles at each use, so a change
// of language shows at the next paint.
constexpr DropZoneTexts kHomeDropTexts{
    tr_later("Przeciągnij tutaj pliki i foldery"),
    tr_later("Możesz dodawać je razem, z różnych miejsc, albo wkleić skopiowane pliki (Ctrl+V).")};

// The file card scrolls with the content and is drawn only while the viewport shows all of it.
bool pdf_drop_zone_shown(const App& app) {
  // The test for the whole card counts just while the content scrolls. With a track from 100 to
  // 600, a zone from 80 to 200 is left out; without scrolling the same zone is drawn.
  const Rect& zone = app.cards[kPdfDropZoneCard];
  const bool whole = zone.top >= app.scroll_track.top && zone.bottom <= app.scroll_track.bottom;
  return !zone.empty() && (app.scroll_maximum == 0 || whole);
}

DropZoneTexts pdf_drop_texts(const App& app) {
  return {tr_later("Przeciągnij tutaj plik PDF"), app.pdf_protect.pdf_file ? tr_later("Przeciągnij inny plik, aby go zamienić.")
                                                                 : tr_later("Jeden dokument, jedno hasło.")};
}

void paint_pdf_drop_zone(const App& app, HDC dc) {
  if (pdf_drop_zone_shown(app))
    paint_drop_zone(app, dc, app.cards[kPdfDropZoneCard], ctl::pdf_protect::choose, pdf_drop_texts(app));
}

// Panels are counted from 0 but their cards from 1, since card 0 is the drop zone: panel 2 lies on
// cards[3].
PaintedTitle home_panel(const App& app, std::size_t k) {
  const auto entries =
      static_cast<std::uint64_t>(std::max<LRESULT>(ListView_GetItemCount(control_window(app, ctl::home::files)), 0));
  // The arrows share the title's row only while the rows scroll right under it; otherwise they
  // stand in a row of their own and the title keeps its whole row.
  const bool arrows_beside =
      app.scroll_maximum > 0 && app.scroll_track.top <= app.cards[k + 1].top + dpi_scale(48, app.theme.dpi);
  return {home_panel_title(k, entries), home_panel_title_box(app.cards[k + 1], k, arrows_beside, app.theme.dpi)};
}

// The header card is the drop zone; the list, link and options panels are cards with a title.
void paint_home_cards(const App& app, HDC dc) {
  paint_drop_zone(app, dc, app.cards[0], ctl::home::add_files_and_folders, kHomeDropTexts);
  for (std::size_t k = 0; k < kHomePanelCount; ++k) {
    const Rect& panel = app.cards[k + 1];
    // A panel without an area is not shown at present; its title and separator are skipped with
    // it.
    if (panel.empty()) continue;
    card(dc, panel, slot(app, kSlotCard), slot(app, kSlotBorder), scale(app, 12));
    draw_title(app, dc, home_panel(app, k), kSlotText);
    fill(dc, home_panel_separator(panel, app.theme.dpi), slot(app, kSlotBorder));
  }
}

// A pack card's title only while all of its box is shown.
std::optional<PaintedTitle> pack_card(const App& app, std::size_t k) {
  // The title's place depends on control 1714, so that control must be laid out first. None is
  // returned when the card is out of view or its title is not fully shown, and painted_titles then
  // leaves it out as well.
  const Rect title = pack_card_title_box(app.cards[k], k, app.theme.dpi, control_rect(app, 1714));
  if (visible_card_part(app.cards[k], scroll_viewport_band(app.scroll_track, app.theme.dpi)).empty() ||
      !pack_card_title_shown(title, scroll_viewport_band(app.scroll_track, app.theme.dpi))) {
    return std::nullopt;
  }
  return PaintedTitle{pack_card_title(k, app.pack.sources.size()), title};
}

// Each card in the part the viewport shows.
void paint_pack_cards(const App& app, HDC dc) {
  const PaintBand band = scroll_viewport_band(app.scroll_track, app.theme.dpi);
  for (std::size_t k = 0; k < kPackCardTitles; ++k) {
    // The cards are drawn before paint_scrolled_items sets its clipping, so each one is cut to the
    // viewport by calculation. A card wholly outside it gives an empty part.
    const Rect part = visible_card_part(app.cards[k], band);
    if (part.empty()) continue;
    card(dc, part, slot(app, kSlotCard), slot(app, kSlotBorder), scale(app, 12));
    if (const auto title = pack_card(app, k)) draw_title(app, dc, *title, kSlotText);
  }
}

// A circle in the outcome's colour with a check mark or an exclamation mark.
void paint_result_badge(const App& app, HDC dc, const Rect& badge) {
  const COLORREF colour = slot(app, app.pack.result_success ? kSlotSuccess : kSlotError);
  // With the corner as large as the badge's width, a square badge becomes a circle.
  card(dc, badge, colour, colour, badge.width());
  constexpr UINT kCentred = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
  if (app.pack.result_success) return draw_glyph(app, dc, "\uE73E", badge, FontRole::Icon, slot(app, kSlotBackground), kCentred);
  // The failure mark is an ordinary character in the title font, so it does not depend on an icon
  // font.
  draw_text_in_rect(dc, "!", badge, theme_font(app, FontRole::Title), slot(app, kSlotBackground), kCentred);
}

// A light accent strip with the notice glyph and text under the profile chooser.
void paint_notice_strip(const App& app, HDC dc) {
  const Rect& strip = app.painted[kPackNoticeItem];
  // The layout must have given the strip a place and there must be a text; if either is missing,
  // nothing is drawn. A notice without a glyph of its own takes the usual one.
  if (strip.empty() || app.pack.notice.empty()) return;
  card(dc, strip, slot(app, kSlotSoftAccent), slot(app, kSlotSoftAccent), scale(app, 6));
  const NoticeStripPlaces places = notice_strip_places(strip, app.theme.dpi);
  const std::string_view glyph = app.pack.notice_glyph.empty() ? kNoticeGlyph : app.pack.notice_glyph;
  draw_glyph(app, dc, glyph, places.glyph, FontRole::Icon, slot(app, kSlotAccent), DT_SINGLELINE | DT_VCENTER);
  draw_text_in_rect(dc, app.pack.notice, places.text, theme_font(app, FontRole::Small), slot(app, kSlotAccent), kSingleLine);
}

// The last points the mouse crossed the pad at, joined.
void paint_trail(const App& app, HDC dc, const std::vector<TrailPoint>& trail) {
  // A line needs two points. Polyline uses the pen alone, so the brush in the DC does not matter.
  if (trail.size() < 2) return;
  std::vector<POINT> points;
  for (const TrailPoint& point : trail) points.push_back({point.x, point.y});
  HPEN pen = CreatePen(PS_SOLID, scale(app, 2), slot(app, kSlotAccent));
  HGDIOBJ old = SelectObject(dc, pen);
  Polyline(dc, points.data(), static_cast<int>(points.size()));
  SelectObject(dc, old);
  DeleteObject(pen);
}

// The whole mouse-entropy screen but its buttons: the pad card with its texts, the trail and
// the collection's progress under it.
void paint_entropy_pad(const App& app, HDC dc) {
  // The pad exists just while entropy is being collected, and its area stays empty until it is
  // laid out; in both cases there is nothing to paint.
  if (!app.secrets.entropy_pad || app.secrets.entropy_pad->area.empty()) return;
  const EntropyPad& pad = *app.secrets.entropy_pad;
  // The time is taken once, so the status text, the percentage and the meter of one frame describe
  // the same moment.
  const auto elapsed = std::chrono::steady_clock::now() - pad.started;
  const EntropyPadPlaces places = entropy_pad_places(pad.area, app.theme.dpi);
  card(dc, pad.area, slot(app, kSlotCard), slot(app, kSlotBorder), scale(app, 16));
  draw_title(app, dc, {std::string(tr(kEntropyPadTitle)), places.title}, kSlotText);
  draw_text_in_rect(dc, tr(kEntropyPadHint), places.description, theme_font(app, FontRole::Body),
                    slot(app, kSlotSecondaryText), DT_WORDBREAK);
  draw_text_in_rect(dc, entropy_status_text(entropy_collected(pad.samples, elapsed)), places.status,
                    theme_font(app, FontRole::Semibold), slot(app, kSlotText), DT_CENTER | DT_WORDBREAK);
  paint_trail(app, dc, pad.trail);
  const std::uint32_t percent = entropy_percent(pad.samples, elapsed);
  // The percentage is whole and the meter wants a fraction: 45 becomes 0.45.
  draw_meter(dc, places.meter, percent / 100.0, slot(app, kSlotAccent), slot(app, kSlotBorder));
  draw_text_in_rect(dc, entropy_progress_label(percent), places.label, theme_font(app, FontRole::Small),
                    slot(app, kSlotSecondaryText), DT_SINGLELINE | DT_TOP);
}

// Half-tone scaling keeps the text of a shrunk page readable.
void stretch_image(HDC dc, const PreviewImage& image, const Place& to, const std::optional<Rect>& clip) {
  // The saved state covers the clip region, the stretch mode and the brush origin, so one restore
  // undoes all three and later drawing is not clipped to the page.
  const int saved = SaveDC(dc);
  if (clip) IntersectClipRect(dc, clip->left, clip->top, clip->right, clip->bottom);
  SetStretchBltMode(dc, HALFTONE);
  // HALFTONE needs the brush origin to be set again after the mode, or the pattern may be
  // misaligned.
  SetBrushOrgEx(dc, 0, 0, nullptr);
  BITMAPINFO info{};
  // A negative height again means that the first row of pixels is the top one.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), image.width, -image.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  StretchDIBits(dc, to.x, to.y, to.width, to.height, 0, 0, image.width, image.height, image.pixels.data(), &info,
                DIB_RGB_COLORS, SRCCOPY);
  RestoreDC(dc, saved);
}

// StretchDIBits reads the pixels with no length to check, so paint_preview draws nothing unless
// the buffer has the exact size: a 200 x 100 image needs 80,000 bytes. Testing for positive sides
// first keeps a negative one from becoming a huge number in the multiplication.
bool holds_all_pixels(const PreviewImage& image) {
  return image.width > 0 && image.height > 0 &&
         image.pixels.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4;
}

// The page area as a card, and in it the image while there is one; the pages' scroll range is
// known only here, where the image meets the area. A text preview has its framed box there
// instead.
void paint_preview(App& app, HDC dc) {
  const Rect& area = app.painted[kPreviewPageItem];
  // The preview area is drawn just for pages or an image; with neither flag set the text box has
  // the place to itself.
  if (area.empty() || !(app.state.preview_shows_pages || app.state.preview_image_shown)) return;
  card(dc, area, slot(app, kSlotCard), slot(app, kSlotBorder), scale(app, 8));
  if (!app.preview.image || !holds_all_pixels(*app.preview.image)) return;
  const PreviewImage& image = *app.preview.image;
  const bool pages = app.state.preview_shows_pages;
  const auto place = preview_image_place({area, image.width, image.height, pages, app.preview.scroll_offset, app.theme.dpi});
  if (!place) return;
  if (pages) {
    // The corrected offset is stored along with the new maximum, so an offset left over from a
    // larger page or a smaller window comes back into range at the next paint.
    app.preview.scroll_maximum = place->scroll_maximum;
    app.preview.scroll_offset = place->scroll_offset;
  }
  stretch_image(dc, image, place->shown, place->clip);
}

void paint_pack_meter(const App& app, HDC dc) {
  const Rect& meter = app.painted[kPackMeterItem];
  // The meter belongs to the password, so it disappears with it. It must also have an area whose
  // right edge reaches past the window's left edge.
  if (app.state.password_on && meter.right >= 1 && !meter.empty()) paint_strength_meter(app, dc, meter, app.pack.meter_level);
}

// Paints what a single screen adds to the common frame, at the places the layout left in
// app.painted. An empty rectangle there means that the item is not shown, and a screen without a
// case adds nothing.
void paint_screen_items(App& app, HDC dc) {
  const Rect& meter = app.painted[kPackMeterItem];
  switch (app.state.screen) {
    case Screen::Home:
      paint_pack_meter(app, dc);
      return;
    case Screen::Pack:
      paint_notice_strip(app, dc);
      paint_pack_meter(app, dc);
      return;
    case Screen::PdfPreview:
      paint_preview(app, dc);
      return;
    case Screen::Progress:
      if (!app.painted[kProgressBarItem].empty()) {
        draw_meter(dc, app.painted[kProgressBarItem], app.progress_fraction, slot(app, kSlotAccent), slot(app, kSlotBorder));
      }
      return;
    case Screen::Result:
      if (!app.painted[kResultBadgeItem].empty()) paint_result_badge(app, dc, app.painted[kResultBadgeItem]);
      return;
    case Screen::PdfProtect:
      paint_pdf_drop_zone(app, dc);
      if (!meter.empty()) paint_strength_meter(app, dc, meter, app.pdf_protect.meter_level);
      return;
    case Screen::SendWizard:
      // Sending without a password leaves nothing to rate, so the meter is hidden even if the
      // layout gave it a place.
      if (!app.state.send_without_password && !app.painted[kSendMeterItem].empty()) {
        paint_strength_meter(app, dc, app.painted[kSendMeterItem], app.send.meter_level);
      }
      return;
    default: return;
  }
}

// What scrolls with the content (edit frames, meters, the notice strip) is painted only
// inside the viewport rows, never over the top bar, the action row or the footer.
void paint_scrolled_items(App& app, HDC dc) {
  const int saved = SaveDC(dc);
  if (app.scroll_maximum > 0) {
    const PaintBand band = scroll_viewport_band(app.scroll_track, app.theme.dpi);
    // The clipping limits the rows alone: the width runs from 0 to 32767, more than a window's
    // content uses.
    IntersectClipRect(dc, 0, band.top, std::numeric_limits<std::int16_t>::max(), band.bottom);
  }
  paint_edit_frames(app, dc);
  paint_screen_items(app, dc);
  RestoreDC(dc, saved);
}

// The order matters. Cards come first, as backgrounds. The scrolled items follow, clipped to the
// viewport, then the footer, header and status line around them. The footer must precede the home
// status, which reads app.first_link.
void paint_frame(App& app, HDC dc, const Rect& client) {
  if (app.state.screen == Screen::Home) {
    paint_home_cards(app, dc);
  } else if (app.state.screen == Screen::Pack) {
    paint_pack_cards(app, dc);
  } else if (!app.content_card.empty()) {
    card(dc, app.content_card, slot(app, kSlotCard), slot(app, kSlotBorder), scale(app, 12));
  }
  paint_scrolled_items(app, dc);
  paint_footer(app, dc, client);
  paint_header(app, dc, client);
  if (app.state.screen == Screen::Home) {
    paint_home_status(app, dc, client);
  } else {
    paint_title_line(app, dc, client);
  }
  // The scroll bar comes last, so that nothing else covers it.
  paint_scroll_bar(app, dc);
}

// The titles painted on the present screen, in the order they are painted.
std::vector<PaintedTitle> painted_titles(const App& app, HDC dc, const Rect& client) {
  // This list has to follow paint_frame and paint_entropy_pad: a title painted there and missing
  // here would escape the caption check. Conditions such as an empty panel or a hidden drop zone
  // are therefore repeated.
  std::vector<PaintedTitle> titles;
  const auto add_drop_zone = [&](const Rect& zone, ControlId button, const DropZoneTexts& texts) {
    const auto [title, hint] = drop_zone_titles(app, dc, zone, button, texts);
    titles.push_back(title);
    titles.push_back(hint);
  };
  switch (app.state.screen) {
    case Screen::Home:
      add_drop_zone(app.cards[0], ctl::home::add_files_and_folders, kHomeDropTexts);
      for (std::size_t k = 0; k < kHomePanelCount; ++k) {
        if (!app.cards[k + 1].empty()) titles.push_back(home_panel(app, k));
      }
      titles.push_back(home_status_title(app, dc, client));
      return titles;
    case Screen::MouseEntropy:
      if (app.secrets.entropy_pad && !app.secrets.entropy_pad->area.empty()) {
        titles.push_back({std::string(tr(kEntropyPadTitle)), entropy_pad_places(app.secrets.entropy_pad->area, app.theme.dpi).title});
      }
      return titles;
    case Screen::Pack:
      for (std::size_t k = 0; k < kPackCardTitles; ++k) {
        if (const auto title = pack_card(app, k)) titles.push_back(*title);
      }
      break;
    case Screen::PdfProtect:
      if (pdf_drop_zone_shown(app)) {
        add_drop_zone(app.cards[kPdfDropZoneCard], ctl::pdf_protect::choose, pdf_drop_texts(app));
      }
      break;
    default: break;
  }
  // Home and MouseEntropy have returned by now, since they have no title line; all other screens
  // end with it.
  titles.push_back(title_line(app, client));
  return titles;
}

// A header the system paints asks its list through custom draw, which the list answers by
// setting the DC's text colour for each column; this header asks the same way.
LRESULT ask_list_to_draw(HWND header, HDC dc, DWORD stage, const RECT& rect, int index) {
  // Builds the notification a system header would send to its parent. The returned flags matter at
  // the first stage, the text colour left in the DC at the later ones.
  NMCUSTOMDRAW draw{};
  draw.hdr = {header, static_cast<UINT_PTR>(GetDlgCtrlID(header)), static_cast<UINT>(NM_CUSTOMDRAW)};
  draw.dwDrawStage = stage;
  draw.hdc = dc;
  draw.rc = rect;
  draw.dwItemSpec = static_cast<DWORD_PTR>(index);
  return SendMessageW(GetParent(header), WM_NOTIFY, draw.hdr.idFrom, reinterpret_cast<LPARAM>(&draw));
}

}  // namespace

// Replaces the header's own painting, so it calls BeginPaint and EndPaint itself; without them the
// area would stay invalid and be painted again and again.
void paint_list_header(const App& app, HWND header) {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(header, &paint);
  RECT area{};
  GetClientRect(header, &area);
  const Rect whole = our_rect(area);
  fill(dc, whole, slot(app, kSlotCard));
  const auto font = reinterpret_cast<HFONT>(SendMessageW(header, WM_GETFONT, 0, 0));
  const int count = Header_GetItemCount(header);
  // Columns are offered to the list one by one just if it asks for that in answer to the first
  // stage, as the custom draw protocol requires.
  const bool ask_items = (ask_list_to_draw(header, dc, CDDS_PREPAINT, area, 0) & CDRF_NOTIFYITEMDRAW) != 0;
  for (int index = 0; index < count; ++index) {
    RECT item{};
    Header_GetItemRect(header, index, &item);
    // The buffer starts out zeroed, so a column whose text cannot be read is drawn empty. Texts
    // are cut at 255 units and the terminator.
    std::array<wchar_t, 256> text{};
    HDITEMW column{};
    column.mask = HDI_TEXT | HDI_FORMAT;
    column.pszText = text.data();
    column.cchTextMax = static_cast<int>(text.size());
    Header_GetItem(header, index, &column);
    const Rect box = our_rect(item);
    const UINT align = (column.fmt & HDF_RIGHT) != 0 ? DT_RIGHT : DT_LEFT;
    // The usual colour is set before the list is asked and read back afterwards. A list that
    // changes nothing thus gets the secondary text colour, and the previous column's colour cannot
    // carry over.
    SetTextColor(dc, slot(app, kSlotSecondaryText));
    if (ask_items) ask_list_to_draw(header, dc, CDDS_ITEMPREPAINT, item, index);
    const COLORREF color = GetTextColor(dc);
    draw_text_in_rect(dc, narrow(text.data()), {box.left + scale(app, 6), box.top, box.right - scale(app, 6), box.bottom},
                      font, color, kSingleLine | align);
    // A divider one pixel wide at the column's right edge, kept 4 scaled units away from the top
    // and the bottom.
    fill(dc, {box.right - 1, box.top + scale(app, 4), box.right, box.bottom - scale(app, 4)}, slot(app, kSlotBorder));
  }
  fill(dc, {whole.left, whole.bottom - 1, whole.right, whole.bottom}, slot(app, kSlotBorder));
  EndPaint(header, &paint);
}

// Takes app by non-const reference because painting stores places that are known here first: the
// footer links, the scroll thumb and the preview's scroll range.
void paint_main_window(App& app) {
  PAINTSTRUCT paint{};
  HDC target = BeginPaint(app.window, &paint);
  RECT client_area{};
  GetClientRect(app.window, &client_area);
  const Rect client = our_rect(client_area);
  // Painted off screen and copied in one go, so nothing flickers while the frame is drawn.
  HDC dc = CreateCompatibleDC(target);
  // The bitmap is made for the target and not for the memory DC, which starts out with a
  // monochrome bitmap and would give another one. The sides are at least 1, since the client area
  // can be empty while the window is minimised.
  HBITMAP surface = CreateCompatibleBitmap(target, std::max(client.width(), 1), std::max(client.height(), 1));
  HGDIOBJ old = SelectObject(dc, surface);
  fill(dc, client, slot(app, kSlotBackground));
  // The mouse-entropy screen takes the whole window, with no header, footer or title line.
  if (app.state.screen == Screen::MouseEntropy) {
    paint_entropy_pad(app, dc);
  } else {
    paint_frame(app, dc, client);
  }
  BitBlt(target, 0, 0, client.width(), client.height(), dc, 0, 0, SRCCOPY);
  // The bitmap is taken out of the DC before both are deleted.
  SelectObject(dc, old);
  DeleteObject(surface);
  DeleteDC(dc);
  EndPaint(app.window, &paint);
}

namespace {

// What the drawing of one button needs, gathered for a single call of draw_button. It refers to
// app and borrows the DC, so it must not be kept after the call.
struct ButtonCanvas {
  const App& app;
  HDC dc;
  Rect item;
  ButtonPaint paint;
  std::string caption;
};

void glyph_in(const ButtonCanvas& b, std::string_view glyph, const Rect& box, FontRole font) {
  draw_glyph(b.app, b.dc, glyph, box, font, slot(b.app, b.paint.glyph_ink), DT_SINGLELINE | DT_VCENTER | DT_CENTER);
}

void draw_eye(const ButtonCanvas& b) {
  if (!b.app.theme.icon_font_missing) return glyph_in(b, b.caption, b.item, FontRole::Icon);
  draw_text_in_rect(b.dc, eye_stand_in(b.caption), b.item, theme_font(b.app, FontRole::Body),
                    slot(b.app, b.paint.glyph_ink), DT_SINGLELINE | DT_VCENTER | DT_CENTER);
}

// Where a button of the kind draws its caption and in which format: the same place serves the
// painting and the measuring of a caption's room. None for the kinds that show only a glyph
// (and for the vault button while it is too narrow for more than its icon). The glyph button
// places its caption by the caption's width.
struct CaptionPlace {
  Rect box;
  UINT format = kSingleLine;
};

// Half of a 20-unit icon, rounded in one step: (20 x 96 + 48) / 192 gives 10 at 96 dpi, and (20 x
// 144 + 48) / 192 gives 15 at 144 dpi.
std::int32_t vault_icon_half(const App& app) { return static_cast<std::int32_t>((20 * app.theme.dpi + 48) / 192); }

std::optional<CaptionPlace> caption_place(const App& app, ButtonKind kind, const Rect& r, std::int32_t caption_width) {
  const auto s = [&app](std::int32_t v) { return scale(app, v); };
  switch (kind) {
    // The caption has the bottom 26 units of the tile; draw_content puts the large glyph above it.
    case ButtonKind::GlyphTile: return CaptionPlace{{r.left, r.bottom - s(26), r.right, r.bottom}, kSingleLine | DT_CENTER};
    case ButtonKind::AccentGlyph: return CaptionPlace{glyph_button_places(r, caption_width, app.theme.dpi).caption};
    // The 28 units kept free on the right are for the arrow, which draw_content places there.
    case ButtonKind::SideChooser: return CaptionPlace{{r.left + s(12), r.top, r.right - s(28), r.bottom}};
    case ButtonKind::VaultPicker:
      // draw_vault_button makes the same test with the same 70 units. The two have to change
      // together, or a caption would be measured that is not drawn.
      if (s(70) >= r.width()) return std::nullopt;
      // The caption starts after a gap of 10 units, the icon's two halves and 8 units more.
      return CaptionPlace{{r.left + s(10) + 2 * vault_icon_half(app) + s(8), r.top, r.right, r.bottom}};
    case ButtonKind::ScrollArrow:
    case ButtonKind::Eye: return std::nullopt;
    case ButtonKind::TextLink: return CaptionPlace{r};
    case ButtonKind::CheckBox: {
      const Rect square = check_box_square(r, app.theme.dpi);
      // A check box caption has no ellipsis format, unlike the other kinds: text too long for its
      // room is simply cut off at the edge.
      return CaptionPlace{{square.right + s(8), r.top, r.right, r.bottom}, DT_SINGLELINE | DT_VCENTER};
    }
    default: break;
  }
  // Centred in the button, kept off its rounded outline.
  return CaptionPlace{{r.left + s(6), r.top, r.right - s(6), r.bottom}, kSingleLine | DT_CENTER};
}

// The text a button draws as its caption: a checked option shows a tick before it.
std::string shown_caption(const ButtonPaint& paint, const std::string& caption) {
  // The tick widens the text, so button_fit measures this form too and not the bare caption.
  return paint.check_prefix ? "\u2713 " + caption : caption;
}

// Draws nothing for a kind without a caption place. The width matters just for AccentGlyph, whose
// glyph and caption are placed as a pair; the other kinds pass 0.
void caption_at(const ButtonCanvas& b, ButtonKind kind, std::int32_t caption_width) {
  if (const auto place = caption_place(b.app, kind, b.item, caption_width)) {
    draw_text_in_rect(b.dc, shown_caption(b.paint, b.caption), place->box, theme_font(b.app, b.paint.font),
                      slot(b.app, b.paint.ink), place->format);
  }
}

// The card colours describe the small square here, not the whole button. They are read without a
// test, so button_paint has to supply a card for this kind.
void draw_check_box(const ButtonCanvas& b, bool checked) {
  const Rect square = check_box_square(b.item, b.app.theme.dpi);
  card(b.dc, square, slot(b.app, b.paint.card->fill), slot(b.app, b.paint.card->outline), scale(b.app, b.paint.corner));
  if (checked) glyph_in(b, button_glyph(ButtonKind::CheckBox, 0, true), square, FontRole::Icon);
  caption_at(b, ButtonKind::CheckBox, 0);
}

// Drawn from the back to the front around the given centre: the filled body, its outline, the
// solid parts, then the dial. The body's fill is the button's own card colour, which must be
// present for this kind.
void draw_vault_icon(const ButtonCanvas& b, std::int32_t cx, std::int32_t cy) {
  const VaultIconShapes s = vault_icon_shapes(cx, cy, scale(b.app, 20));
  const COLORREF stroke = slot(b.app, b.paint.glyph_ink);
  card(b.dc, s.body, slot(b.app, b.paint.card->fill), slot(b.app, b.paint.card->fill), s.body_corner);
  ring(b.dc, s.body, stroke, s.pen, s.body_corner);
  for (const Rect& part : {s.left_foot, s.right_foot, s.needle, s.upper_bolt, s.lower_bolt}) fill(b.dc, part, stroke);
  HPEN pen = CreatePen(PS_SOLID, s.pen, stroke);
  HGDIOBJ old_pen = SelectObject(b.dc, pen);
  // With the null brush the dial is just a circle line, and the needle painted before it stays
  // visible.
  HGDIOBJ old_brush = SelectObject(b.dc, GetStockObject(NULL_BRUSH));
  Ellipse(b.dc, s.dial.left, s.dial.top, s.dial.right, s.dial.bottom);
  SelectObject(b.dc, old_brush);
  SelectObject(b.dc, old_pen);
  DeleteObject(pen);
}

void draw_vault_button(const ButtonCanvas& b) {
  const std::int32_t cy = (b.item.top + b.item.bottom) / 2;
  // A button of 70 scaled units or less shows the icon alone, centred; a wider one has it on the
  // left with the caption beside it.
  if (scale(b.app, 70) >= b.item.width()) return draw_vault_icon(b, (b.item.left + b.item.right) / 2, cy);
  draw_vault_icon(b, b.item.left + scale(b.app, 10) + vault_icon_half(b.app), cy);
  caption_at(b, ButtonKind::VaultPicker, 0);
}

// A kind that breaks out of the switch gets its caption from the last line. The kinds that return
// have drawn their caption already or have none.
void draw_content(const ButtonCanvas& b, const ButtonLook& look, bool checked) {
  const Rect& r = b.item;
  const auto s = [&b](std::int32_t v) { return scale(b.app, v); };
  switch (look.kind) {
    case ButtonKind::GlyphTile:
      glyph_in(b, button_glyph(look.kind, look.glyph, checked), {r.left, r.top + s(5), r.right, r.bottom - s(25)},
               FontRole::LargeIcon);
      break;
    case ButtonKind::AccentGlyph: {
      // The glyph and the caption are centred together, so the caption's width is needed before
      // either can be placed. button_fit passes the same width.
      const std::int32_t width = text_width(b.dc, b.caption, theme_font(b.app, b.paint.font));
      const GlyphButtonPlaces places = glyph_button_places(r, width, b.app.theme.dpi);
      glyph_in(b, button_glyph(look.kind, look.glyph, checked), places.glyph, FontRole::Icon);
      return caption_at(b, look.kind, width);
    }
    case ButtonKind::SideChooser:
      glyph_in(b, button_glyph(look.kind, look.glyph, checked), {r.right - s(32), r.top, r.right - s(4), r.bottom},
               FontRole::Icon);
      break;
    case ButtonKind::VaultPicker: return draw_vault_button(b);
    case ButtonKind::ScrollArrow: return glyph_in(b, button_glyph(look.kind, look.glyph, checked), r, FontRole::Icon);
    case ButtonKind::Eye: return draw_eye(b);
    default: break;
  }
  caption_at(b, look.kind, 0);
}

// The rings go inwards: the outline on the edge, then insets of 1, 3 and 4. The pressed ring is a
// filled card that covers what is inside it, so it has to come before the checked ring.
void draw_shape(const ButtonCanvas& b) {
  const int corner = scale(b.app, b.paint.corner);
  if (!b.paint.card) return;
  card(b.dc, b.item, slot(b.app, b.paint.card->fill), slot(b.app, b.paint.card->outline), corner);
  if (b.paint.inner_outline) ring(b.dc, inset(b.item, 1), slot(b.app, *b.paint.inner_outline), 1, corner);
  if (b.paint.pressed_ring) card(b.dc, inset(b.item, 3), slot(b.app, b.paint.card->fill), slot(b.app, *b.paint.pressed_ring), corner);
  if (b.paint.checked_ring) ring(b.dc, inset(b.item, 4), slot(b.app, *b.paint.checked_ring), 2, corner);
}

// Called after the content, so that the rings lie over the glyph and caption and cannot be covered
// by them.
void draw_focus(const ButtonCanvas& b) {
  const int corner = scale(b.app, 12);
  if (b.paint.option_ring) ring(b.dc, inset(b.item, 3), slot(b.app, *b.paint.option_ring), 2, corner);
  if (b.paint.focus_dots) dotted_ring(b.dc, inset(b.item, 1), slot(b.app, *b.paint.focus_dots), corner);
}

// For any other kind the checked state stays false whatever the application state says. Painting
// and measuring share this test, so a tick is counted in the width exactly when it is drawn.
bool checkable(ButtonKind kind) {
  return kind == ButtonKind::Option || kind == ButtonKind::CheckBox || kind == ButtonKind::AccentGlyph ||
         kind == ButtonKind::SideChooser;
}

bool on_content_card(const App& app, HWND control) {
  // A control lent to the security window stands on that window's own background.
  if (GetParent(control) != app.window) return false;
  RECT rect{};
  GetWindowRect(control, &rect);
  // The window rectangle is in screen coordinates, the cards in those of the client area. The
  // control's centre then decides, so a control that overlaps a card's edge a little still counts
  // as standing on it.
  MapWindowPoints(HWND_DESKTOP, app.window, reinterpret_cast<POINT*>(&rect), 2);
  const std::int32_t x = (rect.left + rect.right) / 2;
  const std::int32_t y = (rect.top + rect.bottom) / 2;
  // The home screen and the PDF protection screen put controls on cards of their own.
  return app.content_card.contains(x, y) || std::ranges::any_of(app.cards, [x, y](const Rect& c) { return c.contains(x, y); });
}

std::string window_text(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // GetWindowTextW writes a terminator as well, so the buffer has one unit more than the text and
  // is cut back to the text afterwards.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return narrow(text);
}

}  // namespace

void draw_button(App& app, const DRAWITEMSTRUCT& item) {
  const auto id = static_cast<ControlId>(item.CtlID);
  const ButtonLook look = button_kind(id, app.settings.pdf_mode);
  // Pressed, disabled and focused come from the system. Checked comes from the application state,
  // since an owner-drawn button keeps no check mark of its own.
  const ButtonState state{(item.itemState & ODS_SELECTED) != 0, (item.itemState & ODS_DISABLED) != 0,
                          (item.itemState & ODS_FOCUS) != 0, checkable(look.kind) && is_control_checked(app.state, id)};
  const ButtonCanvas canvas{app, item.hDC, our_rect(item.rcItem), button_paint(look.kind, state), window_text(item.hwndItem)};
  // The rectangle is first filled with the colour behind the button, or the corners outside the
  // rounded shape would show old pixels.
  fill(canvas.dc, canvas.item, slot(app, on_content_card(app, item.hwndItem) ? kSlotCard : kSlotBackground));
  // A check box leaves here: draw_shape would turn its card, meant for the square, into a frame
  // around the whole button.
  if (look.kind == ButtonKind::CheckBox) return draw_check_box(canvas, state.checked);
  draw_shape(canvas);
  draw_content(canvas, look, state.checked);
  draw_focus(canvas);
}

namespace {

// DT_CALCRECT of the text: a single line gives its whole width (the ellipsis and the centring
// only place it), a word-wrapped text the height it takes in the width.
// The caption's room when the button is the size of `item`.
std::optional<CaptionFit> button_fit(const App& app, HWND control, HDC dc, const Rect& item) {
  // Buttons the system draws itself have no caption place known here and are not judged.
  if ((GetWindowLongPtrW(control, GWL_STYLE) & BS_TYPEMASK) != BS_OWNERDRAW) return std::nullopt;
  const auto id = static_cast<ControlId>(GetDlgCtrlID(control));
  const ButtonLook look = button_kind(id, app.settings.pdf_mode);
  // Just the checked state is passed on, because it can add the tick; pressed, disabled and
  // focused are left at false for measuring.
  const ButtonPaint paint = button_paint(look.kind, {.checked = checkable(look.kind) && is_control_checked(app.state, id)});
  const std::string caption = window_text(control);
  HFONT font = theme_font(app, paint.font);
  const auto place = caption_place(app, look.kind, item, text_width(dc, caption, font));
  if (!place || caption.empty()) return std::nullopt;
  // The width of 0 does not limit a single line; the result is the full width the caption would
  // like, to be compared with the width its box offers.
  const SIZE needed = measured(dc, font, shown_caption(paint, caption), 0, place->format | DT_NOPREFIX);
  return CaptionFit{needed.cx, place->box.width(), needed.cy, place->box.height()};
}

Rect client_of(HWND control) {
  RECT client{};
  GetClientRect(control, &client);
  return our_rect(client);
}

// The narrowest width at which the button's caption fits its box. A glyph button centres its
// glyph and caption, so the room beside the caption grows with the button: what the present
// width leaves beside it would overstate the need of a wide button.
std::int32_t button_width_needed(const App& app, HWND control, HDC dc) {
  // Measures once at the present size. Without a caption the need is 0.
  const Rect client = client_of(control);
  const auto fit = button_fit(app, control, dc, client);
  if (!fit) return 0;
  const auto fits_at = [&](std::int32_t width) {
    const auto at = button_fit(app, control, dc, {0, 0, width, client.bottom});
    return at && at->needed_width <= at->given_width;
  };
  // A box is never wider than its button, so the text's own width is the lower bound. The upper
  // bound adds the present margins: an 80-pixel caption in a 200-pixel button with a 188-pixel box
  // gives 80 + 12 = 92.
  std::int32_t low = fit->needed_width;
  std::int32_t high = fit->needed_width + client.width() - fit->given_width;
  // If even the upper bound is too narrow, it is returned as the best estimate and no search is
  // made.
  if (!fits_at(high)) return high;
  // Halves the range until one width remains. This relies on the caption still fitting at every
  // width above one where it fits; high is always a width that has been found to fit.
  while (low < high) {
    const std::int32_t middle = low + (high - low) / 2;
    if (fits_at(middle)) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return high;
}

// A label wraps its words into its width (the ones with an ellipsis are cut on purpose, and
// those of no text style draw no caption).
std::optional<CaptionFit> static_fit(HWND control, HDC dc) {
  // The label's style decides how it is measured: wrapped, on one line, or not at all.
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
  const DWORD kind = style & SS_TYPEMASK;
  const bool wraps = kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT;
  const bool one_line = kind == SS_SIMPLE || kind == SS_LEFTNOWORDWRAP;
  const std::string caption = window_text(control);
  if ((style & SS_ELLIPSISMASK) != 0 || !(wraps || one_line) || caption.empty()) return std::nullopt;
  RECT client{};
  GetClientRect(control, &client);
  // The system treats an ampersand in a label as a prefix unless the style forbids it, so the
  // measuring follows the style to get the width that is really drawn.
  const UINT format = DT_EXPANDTABS | (wraps ? DT_WORDBREAK : DT_SINGLELINE) | ((style & SS_NOPREFIX) != 0 ? DT_NOPREFIX : 0);
  const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  // A single word wider than the label makes the measured width exceed the given one, so an
  // unbreakable word is noticed as well as too many lines.
  const SIZE needed = measured(dc, font, caption, client.right, format);
  return CaptionFit{needed.cx, client.right, needed.cy, client.bottom};
}

CaptionFit title_fit(const App& app, HDC dc, const PaintedTitle& title) {
  // A wrapped title is measured at its box's width to get its height; a single line starts from 0
  // and gets its full width.
  const std::int32_t width = title.wraps ? title.box.width() : 0;
  const SIZE needed = measured(dc, theme_font(app, title.font), title.text, width, title_format(title) | DT_NOPREFIX);
  return CaptionFit{needed.cx, title.box.width(), needed.cy, title.box.height()};
}

// Accepts the program's own window class and the system's, without regard to case, since window
// class names ignore it.
bool of_class(HWND control, const wchar_t* own_class, const wchar_t* system_class) {
  std::array<wchar_t, 64> name{};
  GetClassNameW(control, name.data(), static_cast<int>(name.size()));
  return lstrcmpiW(name.data(), own_class) == 0 || lstrcmpiW(name.data(), system_class) == 0;
}

}  // namespace

// Gives none for a window that is neither a button nor a label, and for one whose caption is not
// judged. The DC is released on the one way out.
std::optional<CaptionFit> caption_fit(const App& app, HWND control) {
  HDC dc = GetDC(control);
  std::optional<CaptionFit> fit;
  if (of_class(control, kButtonClass, L"Button")) fit = button_fit(app, control, dc, client_of(control));
  if (of_class(control, kStaticClass, L"Static")) fit = static_fit(control, dc);
  ReleaseDC(control, dc);
  return fit;
}

// Measures without painting, at the places left by the last layout. The home status also uses the
// footer link stored by the last paint, so the window should have been painted before.
std::vector<CaptionFit> painted_title_fits(const App& app) {
  RECT client{};
  GetClientRect(app.window, &client);
  HDC dc = GetDC(app.window);
  std::vector<CaptionFit> fits;
  for (const PaintedTitle& title : painted_titles(app, dc, our_rect(client))) {
    if (!title.text.empty()) fits.push_back(title_fit(app, dc, title));
  }
  ReleaseDC(app.window, dc);
  return fits;
}

// Pack cards are reported in the part the viewport shows, as they are painted, and empty ones are
// left out. The PDF drop zone is added after the content card because it is a card of its own on
// that screen.
std::vector<Rect> painted_cards(const App& app) {
  std::vector<Rect> cards;
  const auto add = [&cards](const Rect& card) {
    if (!card.empty()) cards.push_back(card);
  };
  if (app.state.screen == Screen::Home) {
    for (std::size_t k = 0; k <= kHomePanelCount; ++k) add(app.cards[k]);
  } else if (app.state.screen == Screen::Pack) {
    const PaintBand band = scroll_viewport_band(app.scroll_track, app.theme.dpi);
    for (std::size_t k = 0; k < kPackCardTitles; ++k) add(visible_card_part(app.cards[k], band));
  } else {
    add(app.content_card);
  }
  if (app.state.screen == Screen::PdfProtect && pdf_drop_zone_shown(app)) add(app.cards[kPdfDropZoneCard]);
  return cards;
}

// Gives the width a card needs for its title on one line, or 0 where the card sets no such demand:
// on other screens, and for the home drop zone.
std::int32_t card_width_for_title(const App& app, std::size_t card) {
  if (app.state.screen == Screen::Pack && card == 0) {
    HDC dc = GetDC(app.window);
    const std::int32_t width = text_width(dc, pack_card_title(0, app.pack.sources.size()), theme_font(app, FontRole::Title));
    ReleaseDC(app.window, dc);
    return width + 2 * scale(app, 18);
  }
  if (app.state.screen != Screen::Home || card < 1 || card > kHomePanelCount) return 0;
  const std::size_t panel = card - 1;
  // Measured as if the arrows had a row of their own, so the need does not change with the scroll
  // position.
  const Rect box = home_panel_title_box(app.cards[card], panel, false, app.theme.dpi);
  HDC dc = GetDC(app.window);
  const std::int32_t width = text_width(dc, home_panel(app, panel).text, theme_font(app, FontRole::Title));
  ReleaseDC(app.window, dc);
  // The title's width plus what the card keeps around its title box. A 300-pixel card with a
  // 264-pixel box and a 290-pixel title needs 290 + 36 = 326.
  return width + app.cards[card].width() - box.width();
}

// For a label this is its text on one line, in the label's own font; for a button, the result of
// the search in button_width_needed. Any other control gives 0.
std::int32_t caption_width_needed(const App& app, HWND control) {
  if (of_class(control, kStaticClass, L"Static")) {
    HDC dc = GetDC(control);
    const std::int32_t width =
        text_width(dc, window_text(control), reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    ReleaseDC(control, dc);
    return width;
  }
  if (!of_class(control, kButtonClass, L"Button")) return 0;
  HDC dc = GetDC(control);
  const std::int32_t width = button_width_needed(app, control, dc);
  ReleaseDC(control, dc);
  return width;
}

namespace {

// One profile of the chooser: its glyph and its name, on what the caller filled.
void draw_profile_row(const App& app, HDC dc, const Rect& area, std::size_t index) {
  const std::vector<ProfileItem> items = profile_combo_items(app.profiles.profiles);
  // The rows are rebuilt from the current profiles at each drawing, so the combo box may briefly
  // ask for an index that no longer exists; nothing is drawn for it.
  if (index >= items.size()) return;
  const Rect glyph{area.left + scale(app, 8), area.top, area.left + scale(app, 30), area.bottom};
  const Rect text{area.left + scale(app, 32), area.top, area.right - scale(app, 6), area.bottom};
  draw_glyph(app, dc, items[index].glyph, glyph, FontRole::Icon, slot(app, kSlotAccent), DT_SINGLELINE | DT_VCENTER);
  draw_text_in_rect(dc, items[index].text, text, theme_font(app, FontRole::Body), slot(app, kSlotText), kSingleLine);
}

}  // namespace

void draw_profile_item(App& app, const DRAWITEMSTRUCT& item) {
  // The closed box is painted whole by paint_profile_combo: the system's own drawing of its
  // field would cover the arrow there.
  if ((item.itemState & ODS_COMBOBOXEDIT) != 0) {
    // Asks for a repaint without erasing the background first, as paint_profile_combo fills the
    // whole box anyway.
    InvalidateRect(item.hwndItem, nullptr, FALSE);
    return;
  }
  const Rect area = our_rect(item.rcItem);
  // The system sends -1 as the item when the list is empty or nothing is chosen; the row is then
  // just cleared.
  if (static_cast<int>(item.itemID) < 0) return fill(item.hDC, area, slot(app, kSlotInput));
  fill(item.hDC, area, slot(app, (item.itemState & ODS_SELECTED) != 0 ? kSlotSoftAccent : kSlotInput));
  draw_profile_row(app, item.hDC, area, item.itemID);
}

void paint_profile_combo(const App& app, HWND combo, HDC dc) {
  const Rect box = client_of(combo);
  // An open list counts as focus too, so the box keeps its focused look while the user chooses
  // from the list.
  const bool focused = GetFocus() == combo || SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0;
  const ButtonPaint paint = button_paint(ButtonKind::SideChooser, {.disabled = IsWindowEnabled(combo) == FALSE, .focused = focused});
  fill(dc, box, slot(app, on_content_card(app, combo) ? kSlotCard : kSlotBackground));
  card(dc, box, slot(app, paint.card->fill), slot(app, paint.card->outline), scale(app, paint.corner));
  const Rect arrow{box.right - scale(app, 32), box.top, box.right - scale(app, 4), box.bottom};
  const LRESULT chosen = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives a negative number when nothing is chosen, and the box stays empty. The row
  // ends where the arrow begins, so a long name is shortened before it.
  if (chosen >= 0) draw_profile_row(app, dc, {box.left, box.top, arrow.left, box.bottom}, static_cast<std::size_t>(chosen));
  draw_glyph(app, dc, button_glyph(ButtonKind::SideChooser, 0, false), arrow, FontRole::Icon, slot(app, paint.glyph_ink),
             DT_SINGLELINE | DT_VCENTER | DT_CENTER);
}

void paint_profile_list_frame(const App& app, HWND list) {
  RECT window{};
  GetWindowRect(list, &window);
  // The window DC includes the border, which the client DC would not reach; the frame's
  // coordinates therefore start at the window's corner.
  HDC dc = GetWindowDC(list);
  const Rect frame{0, 0, window.right - window.left, window.bottom - window.top};
  HPEN pen = CreatePen(PS_SOLID, 1, slot(app, kSlotBorder));
  rounded_with(dc, frame, pen, std::nullopt, 0);
  DeleteObject(pen);
  ReleaseDC(list, dc);
}

LRESULT draw_slider(const App& app, const NMCUSTOMDRAW& draw) {
  // Asking for item notifications at the first stage is what makes the thumb and the channel
  // arrive here; without it the system would draw both itself.
  if (draw.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (draw.dwDrawStage != CDDS_ITEMPREPAINT) return CDRF_DODEFAULT;
  const Rect part = our_rect(draw.rc);
  if (draw.dwItemSpec == TBCD_THUMB) {
    card(draw.hdc, part, slot(app, kSlotAccent), slot(app, kSlotAccent), scale(app, kSliderThumbCorner));
  } else if (draw.dwItemSpec == TBCD_CHANNEL) {
    const COLORREF muted = slot(app, kSlotMutedOutline);
    card(draw.hdc, slider_channel_bar(part, app.theme.dpi), muted, muted, scale(app, kSliderChannelCorner));
  }
  return CDRF_SKIPDEFAULT;  // the ticks too: the slider has none
}

void draw_item(App& app, const DRAWITEMSTRUCT& item) {
  // Menu items arrive through the same message as controls but have a menu where a control has its
  // window, so they must be sorted out before anything treats the item as a button.
  if (item.CtlType == ODT_MENU) return draw_menu_item(app, item);
  if (item.CtlType == ODT_COMBOBOX) return draw_profile_item(app, item);
  draw_button(app, item);
}

namespace {

// Collects just the facts the role needs and leaves the rest at their defaults. The send screen's
// strength label has a level of its own; any other meter label takes the pack screen's.
TextColourFacts text_colour_facts(const App& app, ControlId id, ColourRole role) {
  switch (role) {
    case ColourRole::Meter:
      if (id == ctl::send::strength) return {.meter_level = app.send.meter_level, .meter_too_short = app.send.meter_too_short};
      return {.meter_level = app.pack.meter_level, .meter_too_short = app.pack.meter_too_short};
    case ColourRole::StatusLine: return {.status_shown = is_status_message_shown(app, id)};
    case ColourRole::PanelWarning: return {.panel_warns = app.pack.home_panel_warns};
    default: return {};
  }
}

}  // namespace

// Answers the system's question about a control's colours. The text background and the returned
// brush must be the same colour, or the letters would stand on visible boxes. The brush belongs to
// the theme, so the caller must not delete it.
LRESULT control_colours(App& app, HDC dc, HWND control, bool edit) {
  const auto id = static_cast<ControlId>(GetDlgCtrlID(control));
  const ColourRole role = colour_role(id);
  SetTextColor(dc, slot(app, text_colour_slot(role, text_colour_facts(app, id, role))));
  // A value field is coloured like an edit field even when the system asks about it as a label, so
  // both look alike.
  if (edit || role == ColourRole::ValueField) {
    SetBkColor(dc, slot(app, kSlotInput));
    return reinterpret_cast<LRESULT>(app.theme.input);
  }
  // The pack message line stands in the action row, below the cards: on a card's colour it
  // showed as a strip even while empty.
  const bool on_card = id != ctl::pack::status && on_content_card(app, control);
  SetBkColor(dc, slot(app, on_card ? kSlotCard : kSlotBackground));
  return reinterpret_cast<LRESULT>(on_card ? app.theme.card : app.theme.background);
}

}  // namespace kovra::gui
