// The home screen: a header card with the big add button, four mode tiles, the file list with
// its buttons in a card, the bottom card's three buttons and, on the right, the side panel of
// quick pack options. The side panel scrolls by itself (two arrow buttons) when it is taller
// than its card; nothing else on home scrolls.
#include <algorithm>

#include "gui/screens/layout_kit.hpp"

#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

constexpr std::size_t kHomeSideCard = 3;

struct HomeFrame {
  std::int32_t margin = 0;
  std::int32_t inner_width = 0;
  std::int32_t cards_top = 0;     // YC
  std::int32_t cards_bottom = 0;  // YB
  Rect side;
  // The scroll arrows stand in a row of their own under the title, where the title would not
  // fit beside them; the rows start that much lower.
  std::int32_t arrows_row = 0;
};

// A side-panel row before the panel's scrolling moves it.
struct PanelRow {
  ControlId id = 0;
  Place place;
};

class SidePanel {
 public:
  SidePanel(LayoutKit& kit, const HomeFrame& frame)
      : kit_(kit), x0_(frame.side.left + frame.margin), width_(frame.side.width() - kit.s(32)) {}

  void add(ControlId id, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    rows_.push_back({id, {x, y, std::max(width, 0), std::max(height, 0)}});
  }
  void add_centred(ControlId id, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    rows_.push_back({id, centred_in_row(x, y, width, height, kit_.in.dpi)});
  }
  std::int32_t x0() const { return x0_; }
  std::int32_t width() const { return width_; }
  const std::vector<PanelRow>& rows() const { return rows_; }

 private:
  LayoutKit& kit_;
  std::int32_t x0_;
  std::int32_t width_;
  std::vector<PanelRow> rows_;
};

// The scroll arrows stand at the right end of the side panel's title row: s(12) from the card's
// edge, two buttons of s(32) with s(6) between them.
std::int32_t arrows_room(const LayoutKit& kit) { return kit.s(12) + 2 * kit.s(32) + kit.s(6); }

HomeFrame home_frame(LayoutKit& kit, std::int32_t tiles_bottom, bool arrows) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  HomeFrame f;
  f.margin = s(16);
  f.inner_width = kit.in.client_width - 2 * f.margin;
  f.cards_top = tiles_bottom + f.margin;
  f.cards_bottom = kit.in.client_height - s(44);
  // The side card widens to its title where a language makes it longer, up to its own limit and
  // two fifths of the window, so the list keeps the rest. Where the panel scrolls, its arrows
  // share the title's row, and the card may take up to half the window for both; where even
  // that is short, the arrows take a row of their own and the title its whole row.
  const auto width_for = [&](std::int32_t need, std::int32_t cap) {
    return std::clamp(std::max(f.inner_width * 34 / 100, std::min(need, cap)), s(280), s(380));
  };
  const std::int32_t title_need = kit.card_title_need(kHomeSideCard);
  std::int32_t side_width = width_for(title_need, f.inner_width * 40 / 100);
  if (arrows) {
    const std::int32_t beside = width_for(title_need + arrows_room(kit), f.inner_width / 2);
    if (beside >= title_need + arrows_room(kit)) {
      side_width = beside;
    } else {
      f.arrows_row = s(38);
    }
  }
  f.side = {kit.in.client_width - f.margin - side_width, f.cards_top, kit.in.client_width - f.margin, f.cards_bottom};
  return f;
}

// The header card, the add button, the four tiles and the status line beside them; returns the
// tiles' bottom.
std::int32_t place_header_and_tiles(LayoutKit& kit, bool compact) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t cw = kit.in.client_width;
  const std::int32_t margin = s(16);
  const std::int32_t inner = cw - 2 * margin;
  const std::int32_t top = s(8) + s(34) + s(10);
  const std::int32_t header_height = compact ? s(80) : s(104);
  kit.out.cards[0] = {margin, top, cw - margin, top + header_height};
  const std::int32_t add_width = std::min(inner / 2 - s(24), s(330));
  const std::int32_t add_height = compact ? s(48) : s(56);
  kit.place(ctl::home::add_files_and_folders, cw - margin - s(24) - add_width, top + (header_height - add_height) / 2,
            add_width, add_height);
  const std::int32_t tile_width = std::min(s(250), (inner - 3 * s(12)) / 4);
  const std::int32_t tile_height = compact ? s(46) : s(52);
  const std::int32_t tile_top = top + header_height + s(14);
  const ControlId tiles[] = {ctl::home::pack_tile, ctl::home::open_tile, ctl::home::links_tile, ctl::pdf_protect::tile};
  const std::vector<std::int32_t> widths = kit.shared_widths(tiles, tile_width);
  std::int32_t x = margin;
  for (std::size_t k = 0; k < widths.size(); ++k) {
    kit.place(tiles[k], x, tile_top, widths[k], tile_height);
    x += widths[k] + s(12);
  }
  // The status line shows only where it has 330 pixels beside the tiles.
  const std::int32_t status_x = margin + 4 * tile_width + 3 * s(12) + margin;
  const std::int32_t status_width = cw - margin - status_x;
  kit.place(ctl::home::status, status_x, tile_top + (tile_height - s(22)) / 2, status_width < s(330) ? 0 : status_width,
            s(22));
  return tile_top + tile_height;
}

// The link buttons of the bottom card share its row; where a language makes their captions too
// long for one row they wrap, and the card grows upwards by the rows added, as far as the list
// card above keeps the height of its title, a list of s(40) and its buttons.
constexpr ControlId kLinkButtons[] = {ctl::home::add_files, ctl::home::show_all_links, ctl::home::link_report};

void place_list_cards(LayoutKit& kit, const HomeFrame& f) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t right = f.side.left - s(12);
  const std::int32_t lw = right - f.margin;
  const std::int32_t li = lw - 2 * s(14);
  const std::int32_t list_left = f.margin + s(14);
  const std::int32_t row_step = s(44) + s(8);
  const std::int32_t list_card_spare = f.cards_bottom - s(104) - s(12) - f.cards_top - s(148);
  const std::vector<RowSlot> links =
      wrapped_row(kit.needs(kLinkButtons), li, s(10), 1 + std::max(list_card_spare, 0) / row_step);
  const std::int32_t bottom_top = f.cards_bottom - s(104) - (links.empty() ? 0 : links.back().row) * row_step;
  const Rect list_card{f.margin, f.cards_top, right, bottom_top - s(12)};
  kit.out.cards[1] = list_card;
  kit.out.cards[2] = {f.margin, bottom_top, right, f.cards_bottom};
  kit.out.cards[kHomeSideCard] = f.side;
  const std::int32_t list_top = f.cards_top + s(46);
  const std::int32_t list_height = std::max(list_card.bottom - list_top - s(40) - s(22), s(40));
  kit.place(ctl::home::files, list_left, list_top, li, list_height);
  const std::int32_t columns = li - s(24);
  kit.out.columns.push_back({ctl::home::files, {columns * 40 / 100, columns * 42 / 100, columns * 18 / 100}});
  const std::int32_t under = list_top + list_height + s(10);
  // "Wyczyść listę" follows its neighbour, so a narrow card keeps both inside it.
  const std::int32_t clear_width = std::min(lw / 2 - s(14) - s(12), s(170));
  const std::int32_t remove_width = kit.grown(ctl::home::remove_from_list, std::min(lw / 2 - s(14), s(200)),
                                              li - s(12) - kit.grown(ctl::home::clear_list, 0, clear_width));
  kit.place(ctl::home::remove_from_list, list_left, under, remove_width, s(40));
  kit.place(ctl::home::clear_list, list_left + remove_width + s(12), under,
            std::min(clear_width, li - s(12) - remove_width), s(40));
  for (std::size_t k = 0; k < links.size(); ++k) {
    kit.place(kLinkButtons[k], list_left + links[k].x, bottom_top + s(48) + links[k].row * row_step, links[k].width, s(44));
  }
}

// The password rows of the pack screen, shown in the panel while the password is on; returns
// the y after them and stores the strength bar's unscrolled rectangle.
std::int32_t add_password_rows(LayoutKit& kit, SidePanel& panel, std::int32_t y, std::int32_t rh, bool two_columns,
                               Rect& bar) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const std::int32_t x0 = panel.x0();
  const std::int32_t pw = panel.width();
  // The labels stand beside the fields, or above them where the language's label needs more
  // than their column ("Mot de passe", "Wiederholen").
  constexpr ControlId kLabels[] = {ctl::pack::password_label, ctl::pack::repeat_label};
  const bool above = std::ranges::max(kit.needs(kLabels)) + s(8) > s(72);
  const std::int32_t fx = above ? x0 : x0 + s(72);
  const std::int32_t fw = pw - (fx - x0);
  const std::int32_t field = fw - 2 * s(38) - 2 * s(6);
  // Returns the top of the label's field row.
  const auto label = [&](ControlId id, std::int32_t top) {
    if (!above) {
      panel.add(id, x0, top + s(9), s(72), s(22));
      return top;
    }
    panel.add(id, x0, top, pw, s(22));
    return top + s(24);
  };
  const std::int32_t y1 = label(ctl::pack::password_label, y);
  panel.add_centred(ctl::pack::password, fx, y1, field, rh);
  panel.add(ctl::pack::eye, fx + field + s(6), y1, s(38), rh);
  panel.add(ctl::pack::from_vault, fx + fw - s(38), y1, s(38), rh);
  const std::int32_t y2 = label(ctl::pack::repeat_label, y1 + rh + s(8));
  panel.add_centred(ctl::pack::repeat, fx, y2, fw, rh);
  const std::int32_t y3 = y2 + rh + s(8);
  panel.add(ctl::pack::generate, x0, y3, s(110), s(34));
  const std::int32_t bar_left = x0 + s(110) + s(12);
  // The strength word takes the room its text needs from the bar.
  const std::int32_t word = kit.grown(ctl::pack::strength, s(102), pw - s(110) - s(12) - s(20) - s(8));
  const std::int32_t bar_right = std::max(bar_left + s(20), x0 + pw - word - s(8));
  bar = {bar_left, y3 + s(15), bar_right, y3 + s(19)};
  panel.add(ctl::pack::strength, bar_right + s(8), y3 + s(7), word, s(20));
  panel.add(ctl::pack::remember_password, x0, y3 + s(40), pw, s(28));
  return y3 + s(40) + (two_columns ? s(30) : s(34));
}

// Collects the panel's rows in order; returns the content bottom.
std::int32_t add_panel_rows(LayoutKit& kit, const HomeFrame& f, SidePanel& panel, Rect& bar) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  const bool password = kit.in.state.password_on;
  const bool two_columns = password && f.cards_bottom - f.cards_top < s(536);
  const std::int32_t rh = two_columns ? s(34) : s(38);
  const std::int32_t x0 = panel.x0();
  const std::int32_t pw = panel.width();
  std::int32_t y = f.cards_top + s(54) + f.arrows_row;
  if (two_columns) {
    const std::int32_t half = (pw - s(10)) / 2;
    panel.add(ctl::home::format_label, x0, y, half, s(22));
    panel.add(ctl::home::level_label, x0 + s(10) + half, y, half, s(22));
    panel.add(ctl::home::format_chooser, x0, y + s(24), half, rh);
    panel.add(ctl::home::level_chooser, x0 + s(10) + half, y + s(24), half, rh);
    y += s(8) + s(24) + rh;
  } else {
    for (const auto& [label, chooser] :
         {std::pair<ControlId, ControlId>{ctl::home::format_label, ctl::home::format_chooser},
          {ctl::home::level_label, ctl::home::level_chooser}}) {
      panel.add(label, x0, y, pw, s(22));
      panel.add(chooser, x0, y + s(24), pw, rh);
      y += s(24) + rh + s(10);
    }
  }
  panel.add(ctl::home::password_on, x0, y, pw, s(30));
  y += s(36);
  if (password) y = add_password_rows(kit, panel, y, rh, two_columns, bar);
  std::int32_t chooser_top = y;
  // The cipher chooser stands beside its label only where its caption fits there.
  const ControlId chooser[] = {ctl::home::cipher_chooser};
  if (two_columns && kit.needs(chooser).front() <= pw - s(110)) {
    panel.add(ctl::home::cipher_label, x0, y + (rh - s(22)) / 2, s(110), s(22));
    panel.add(ctl::home::cipher_chooser, x0 + s(110), y, pw - s(110), rh);
  } else {
    panel.add(ctl::home::cipher_label, x0, y, pw, s(22));
    chooser_top = y + s(24);
    panel.add(ctl::home::cipher_chooser, x0, chooser_top, pw, rh);
  }
  y = chooser_top + rh + s(8);
  if (password) {
    const std::int32_t note = kit.wrapped_height(ctl::home::password_note, pw);
    panel.add(ctl::home::password_note, x0, y, pw, note);
    y += note + s(6);
  } else {
    const std::int32_t note = std::max(kit.wrapped_height(ctl::home::password_off_note, pw), s(38));
    panel.add(ctl::home::password_off_note, x0, y, pw, note);
    y += note + s(4);
  }
  panel.add(ctl::home::advanced_options, x0, y, pw, s(44));
  y += s(50);
  if (!password) {
    panel.add(ctl::home::advanced_note, x0, y, pw, s(38));
    y += s(40);
  }
  return y;
}

void scroll_panel(LayoutKit& kit, const HomeFrame& f, const SidePanel& panel, std::int32_t content_bottom, Rect bar) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  HomeScroll scroll;
  const std::int32_t top = f.cards_top + s(48) + f.arrows_row;
  const std::int32_t bottom = f.cards_bottom - s(8);
  scroll.maximum = std::max(content_bottom - bottom, 0);
  scroll.offset = std::clamp(kit.in.scroll_offset, 0, scroll.maximum);
  scroll.track = {f.side.left, top, kit.in.client_width - f.margin, bottom};
  for (const PanelRow& row : panel.rows()) {
    Place place = row.place;
    scroll.positions.push_back({place.y, row.id, place.height});
    place.y -= scroll.offset;
    kit.out.moves.push_back({row.id, place, clip_rows(place.y, place.height, top, bottom)});
  }
  if (kit.in.state.password_on) {
    bar.top -= scroll.offset;
    bar.bottom -= scroll.offset;
    if (bar.top >= top && bar.bottom <= bottom) kit.out.painted[kPackMeterItem] = bar;
  }
  scroll.arrows_shown = scroll.maximum > 0;
  scroll.up_enabled = scroll.offset > 0;
  scroll.down_enabled = scroll.offset < scroll.maximum;
  const std::int32_t down_x = kit.in.client_width - f.margin - s(12) - s(32);
  const std::int32_t arrows_y = f.arrows_row > 0 ? f.cards_top + s(48) : f.cards_top + s(6);
  kit.place(ctl::home::scroll_down, down_x, arrows_y, s(32), s(32));
  kit.place(ctl::home::scroll_up, down_x - s(32) - s(6), arrows_y, s(32), s(32));
  kit.out.home = std::move(scroll);
}

}  // namespace

void layout_home(LayoutKit& kit) {
  const bool compact = kit.in.client_height < kit.s(720);
  const std::int32_t tiles_bottom = place_header_and_tiles(kit, compact);
  HomeFrame f = home_frame(kit, tiles_bottom, false);
  // Rows that overflow the card show the arrows: the card is measured again with their room.
  SidePanel trial(kit, f);
  Rect trial_bar;
  if (add_panel_rows(kit, f, trial, trial_bar) > f.cards_bottom - kit.s(8)) f = home_frame(kit, tiles_bottom, true);
  SidePanel panel(kit, f);
  Rect bar;
  const std::int32_t content_bottom = add_panel_rows(kit, f, panel, bar);
  place_list_cards(kit, f);
  scroll_panel(kit, f, panel, content_bottom, bar);
}

}  // namespace kovra::gui
