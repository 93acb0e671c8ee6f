// The screens that have no arrangement of their own yet are laid out by one rule: the back
// button and the main (accent) buttons in the action row, the controls that never scroll in
// rows just above it, and everything else in rows down the content column, where a label and
// its field share a row, options form a row of equal widths, check boxes go two to a row and
// neighbouring buttons share a row. The frame scrolls whatever is taller than the viewport.
#include <algorithm>

#include "gui/screens/control_catalogue.hpp"
#include "gui/screens/layout_kit.hpp"

namespace kovra::gui {

namespace {

enum class RowKind : std::uint8_t { Single, Field, Options, Checks, Buttons };

struct Row {
  RowKind kind = RowKind::Single;
  std::vector<ControlId> ids;
};

constexpr std::size_t kOptionsPerRow = 4;
constexpr std::size_t kChecksPerRow = 2;
constexpr std::size_t kButtonsPerRow = 3;

ControlClass class_of(ControlId id) {
  const auto traits = control_traits(id);
  return traits ? traits->window_class : ControlClass::Static;
}

bool is_field(ControlId id) {
  const ControlClass c = class_of(id);
  return c == ControlClass::Edit || c == ControlClass::ComboBox || c == ControlClass::Trackbar;
}

bool is_tall(ControlId id) {
  const auto traits = control_traits(id);
  constexpr std::uint32_t kMultiLine = 0x4;
  return traits && (traits->window_class == ControlClass::ListView ||
                    (traits->window_class == ControlClass::Edit && (traits->style & kMultiLine) != 0));
}

// The eye, the vault picker and "…" sit at the end of their field's row.
bool is_field_button(ControlId id, bool pdf_mode) {
  const ButtonKind kind = button_kind(id, pdf_mode).kind;
  const auto traits = control_traits(id);
  return kind == ButtonKind::Eye || kind == ButtonKind::VaultPicker || (traits && traits->caption == "…");
}

RowKind kind_of(ControlId id, bool pdf_mode) {
  if (class_of(id) != ControlClass::Button) return is_field(id) && !is_tall(id) ? RowKind::Field : RowKind::Single;
  switch (button_kind(id, pdf_mode).kind) {
    case ButtonKind::Option: return RowKind::Options;
    case ButtonKind::CheckBox: return RowKind::Checks;
    default: return RowKind::Buttons;
  }
}

std::size_t row_capacity(RowKind kind) {
  switch (kind) {
    case RowKind::Options: return kOptionsPerRow;
    case RowKind::Checks: return kChecksPerRow;
    case RowKind::Buttons: return kButtonsPerRow;
    default: return 1;
  }
}

// A label directly before a one-line field joins its row, and so does a field button after it.
std::vector<Row> group_rows(const std::vector<ControlId>& ids, bool pdf_mode) {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const ControlId id = ids[i];
    const bool labels_field = class_of(id) == ControlClass::Static && i + 1 < ids.size() &&
                              kind_of(ids[i + 1], pdf_mode) == RowKind::Field;
    if (labels_field || kind_of(id, pdf_mode) == RowKind::Field) {
      Row row{RowKind::Field, {id}};
      if (labels_field) row.ids.push_back(ids[++i]);
      if (i + 1 < ids.size() && is_field_button(ids[i + 1], pdf_mode)) row.ids.push_back(ids[++i]);
      rows.push_back(std::move(row));
      continue;
    }
    const RowKind kind = kind_of(id, pdf_mode);
    const bool joins = !rows.empty() && rows.back().kind == kind && kind != RowKind::Single &&
                       kind != RowKind::Field && rows.back().ids.size() < row_capacity(kind);
    if (joins) {
      rows.back().ids.push_back(id);
    } else {
      rows.push_back({kind, {id}});
    }
  }
  return rows;
}

class Stacker {
 public:
  explicit Stacker(LayoutKit& kit) : kit_(kit), left_(kit.m.column_left), width_(kit.m.column_width) {}

  std::int32_t height_of(const Row& row) const {
    if (row.kind == RowKind::Checks) return kit_.s(28);
    if (row.kind == RowKind::Single) {
      const ControlId id = row.ids.front();
      if (is_tall(id)) return kit_.s(200);
      return class_of(id) == ControlClass::Static ? kit_.s(24) : kit_.s(34);
    }
    return kit_.s(34);
  }

  void place(const Row& row, std::int32_t y) {
    if (row.kind == RowKind::Field) return place_field(row, y);
    if (row.kind == RowKind::Single) return kit_.place(row.ids.front(), left_, y, width_, height_of(row));
    if (row.kind == RowKind::Buttons) return place_buttons(row, y);
    place_equal(row, y);
  }

 private:
  void place_field(const Row& row, std::int32_t y) {
    const auto s = [this](std::int32_t v) { return kit_.s(v); };
    std::size_t i = 0;
    std::int32_t x = left_;
    std::int32_t right = left_ + width_;
    if (class_of(row.ids.front()) == ControlClass::Static) {
      kit_.place(row.ids[i++], left_, y + s(8), s(110), s(20));
      x += s(110);
    }
    const ControlId field = row.ids[i++];
    if (i < row.ids.size()) {
      kit_.place(row.ids[i], right - s(40), y, s(40), s(34));
      right -= s(44);
    }
    if (class_of(field) == ControlClass::Edit) return kit_.centre(field, x, y, right - x, s(34));
    kit_.place(field, x, y, right - x, class_of(field) == ControlClass::ComboBox ? s(300) : s(34));
  }

  void place_equal(const Row& row, std::int32_t y) {
    const auto count = static_cast<std::int32_t>(row_capacity(row.kind));
    const std::int32_t gap = kit_.s(8);
    const std::int32_t width = (width_ - (count - 1) * gap) / count;
    for (std::size_t k = 0; k < row.ids.size(); ++k) {
      kit_.place(row.ids[k], left_ + static_cast<std::int32_t>(k) * (width + gap), y, width, height_of(row));
    }
  }

  void place_buttons(const Row& row, std::int32_t y) {
    const auto count = static_cast<std::int32_t>(kButtonsPerRow);
    const std::int32_t gap = kit_.s(10);
    const std::int32_t width = std::min(kit_.s(220), (width_ - (count - 1) * gap) / count);
    for (std::size_t k = 0; k < row.ids.size(); ++k) {
      kit_.place(row.ids[k], left_ + static_cast<std::int32_t>(k) * (width + gap), y, width, kit_.s(34));
    }
  }

  LayoutKit& kit_;
  std::int32_t left_;
  std::int32_t width_;
};

bool in_action_row(ControlId id, Screen screen, bool pdf_mode) {
  if (back_button(screen) == id) return true;
  return class_of(id) == ControlClass::Button && button_kind(id, pdf_mode).kind == ButtonKind::Primary;
}

// The back button at the left (the frame moves it into the title band), the main buttons from
// the right.
void place_action_row(LayoutKit& kit, const std::vector<ControlId>& ids) {
  const auto s = [&kit](std::int32_t v) { return kit.s(v); };
  std::int32_t right = kit.m.column_right;
  for (ControlId id : ids) {
    if (back_button(kit.in.screen) == id) {
      kit.place(id, kit.m.column_left, kit.m.action_row, s(120), s(34));
      continue;
    }
    kit.place(id, right - s(170), kit.m.action_row, s(170), s(34));
    right -= s(170) + s(10);
  }
}

}  // namespace

void layout_stacked(LayoutKit& kit) {
  const bool pdf_mode = kit.in.state.pdf_mode;
  std::vector<ControlId> content, footer, action;
  for (ControlId id : screen_control_ids(kit.in.state, kit.in.screen)) {
    if (in_action_row(id, kit.in.screen, pdf_mode)) {
      action.push_back(id);
    } else {
      (is_footer_control(id) ? footer : content).push_back(id);
    }
  }
  place_action_row(kit, action);
  Stacker stacker(kit);
  std::int32_t y = kit.m.content_top;
  for (const Row& row : group_rows(content, pdf_mode)) {
    // The frame takes a short control standing exactly where the action row is for one of its
    // buttons and would leave it out of the scrolled content.
    if (y == kit.m.action_row || y == kit.m.action_row - kit.s(8)) ++y;
    stacker.place(row, y);
    y += stacker.height_of(row) + kit.s(8);
  }
  // The fixed rows end s(8) above the action row, the last one lowest.
  const std::vector<Row> footer_rows = group_rows(footer, pdf_mode);
  std::int32_t bottom = kit.m.action_row - kit.s(8);
  for (auto row = footer_rows.rbegin(); row != footer_rows.rend(); ++row) {
    bottom -= stacker.height_of(*row);
    stacker.place(*row, bottom);
    bottom -= kit.s(8);
  }
}

}  // namespace kovra::gui
