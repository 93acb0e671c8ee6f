/*
 * Joins the rows that the screens supply with the top bar's own rows into one table, built on
 * first use and not changed afterwards. Each lookup by id ends in the same linear search, which
 * gives a pointer into that table; the public functions turn it into an optional copy, a roles
 * value or one field of the roles. An unknown id is an ordinary case and gives an empty or default
 * answer. The sequence of the batches is the sequence of the table, so position carries meaning
 * here as well as content.
 */
#include "gui/base/control_catalogue.hpp"

#include <algorithm>
#include <vector>

#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

using namespace control_style;

// The flag after each caption tells whether it is translated: the glyphs "A−" and "A+" carry
// false, the two Polish words true.
constexpr ControlTraits kTopBarRows[] = {
    {ctl::top_bar::text_smaller, Button, kOwnerDrawn, "A−", false},
    {ctl::top_bar::text_size, Static, kCentredLabel, "", false},
    {ctl::top_bar::text_larger, Button, kOwnerDrawn, "A+", false},
    {ctl::top_bar::contrast, Button, kOwnerDrawn, "Kontrast", true, {.look = {Option}}},
    {ctl::top_bar::help, Button, kOwnerDrawn, "Pomoc", true},
};

// The batches of rows in the order the controls are created, which is the z-order and so the
// keyboard order of every screen but the pack screen.
std::vector<ControlTraits> joined_rows() {
  // Each struct is fetched once and kept, because its parts are scattered over the order below:
  // `pack_rows` alone supplies batches from near the front to the very end.
  const PackRows pack_rows = pack_control_rows();
  const OpenRows open_rows = open_control_rows();
  const SendRows send_rows = send_control_rows();
  const SecretsRows secrets_rows = secrets_control_rows();
  const ProfilesRows profiles_rows = profiles_control_rows();
  // The spans only view the rows. Moving a line here changes where Tab goes, even though no row
  // itself has changed.
  const std::span<const ControlTraits> batches[] = {secrets_rows.mouse_entropy,
                                                    pack_rows.parcel_report,
                                                    pack_rows.icon_tiles,
                                                    pack_rows.tar_formats,
                                                    pack_rows.security_window,
                                                    pack_rows.home_panel,
                                                    kTopBarRows,
                                                    pack_rows.panel_arrows,
                                                    pack_rows.pack_add_buttons,
                                                    link_queue_control_rows(),
                                                    pack_rows.home_actions,
                                                    pack_rows.pack_form,
                                                    pack_rows.advanced_heading,
                                                    pack_rows.format_buttons,
                                                    pack_rows.advanced_options,
                                                    pack_rows.save_row,
                                                    pack_rows.advanced_back,
                                                    profiles_rows.new_profile,
                                                    profiles_rows.profiles,
                                                    open_rows.prompt,
                                                    open_rows.progress,
                                                    open_rows.contents,
                                                    preview_control_rows(),
                                                    pack_rows.result,
                                                    send_rows.send,
                                                    send_rows.send_summary,
                                                    secrets_rows.vault,
                                                    secrets_rows.generator,
                                                    about_control_rows(),
                                                    pack_rows.recipients,
                                                    identity_control_rows(),
                                                    pdf_protect_control_rows(),
                                                    pack_rows.custody,
                                                    pack_rows.result_custody};
  std::vector<ControlTraits> rows;
  // Copies the rows, so the result no longer depends on the structs above; an empty batch adds
  // nothing.
  for (std::span<const ControlTraits> batch : batches) rows.insert(rows.end(), batch.begin(), batch.end());
  return rows;
}

// The pointer stays good after the return because the table is static; null means that no row has
// the id. Were two rows to share an id, the earlier one in creation order would answer.
const ControlTraits* find_row(ControlId id) {
  const std::span<const ControlTraits> rows = control_catalogue();
  const auto found = std::ranges::find(rows, id, &ControlTraits::id);
  return found == rows.end() ? nullptr : &*found;
}

}  // namespace

std::span<const ControlTraits> control_catalogue() {
  // Runs `joined_rows` on the first call only. The row functions it calls must not come back here,
  // since re-entering the initialisation of a static is undefined.
  static const std::vector<ControlTraits> rows = joined_rows();
  return rows;
}

// Gives a copy of the row, so a caller may alter it without touching the catalogue.
std::optional<ControlTraits> control_traits(ControlId id) {
  const ControlTraits* row = find_row(id);
  if (row == nullptr) return std::nullopt;
  return *row;
}

// Falling back to default roles lets the one-field lookups below read a member without testing for
// an unknown id.
ControlRoles control_roles(ControlId id) {
  const ControlTraits* row = find_row(id);
  return row == nullptr ? ControlRoles{} : row->roles;
}

std::vector<ControlId> password_fields() {
  std::vector<ControlId> ids;
  for (const ControlTraits& row : control_catalogue()) {
    // Compares the whole style, not single bits: a password row whose style differed by even one
    // flag would be left out.
    if (row.style == control_style::kPasswordField) ids.push_back(row.id);
  }
  return ids;
}

std::span<const ListColumn> list_columns(ControlId id) { return control_roles(id).columns; }

bool list_single_selection(ControlId id) { return control_roles(id).single_selection; }

}  // namespace kovra::gui
