/*
 * Holds the preview screen's fixed control table and picks the visible controls for its two modes,
 * a single archive entry or the pages of a PDF. The choice reads plain fields of ScreenState, not
 * the PDF slot, so the window code updates those fields before it calls show_screen.
 */
#include "gui/screens/preview/preview_controls.hpp"

#include <iterator>

#include "gui/base/control_lists.hpp"

namespace kovra::gui {

namespace {

using namespace control_style;

constexpr ControlTraits kPreviewRows[] = {
    {ctl::preview::heading, Static, kEndEllipsisLabel, "", false, {.font = Title}},
    {ctl::preview::information, Static, kEndEllipsisLabel, "", false, {.font = Small, .colour = ColourRole::Secondary}},
    {ctl::preview::text, Edit, kReadOnlyText, "", false,
     {.font = Mono, .colour = ColourRole::ValueField, .frame = wide_box(32)}},
    {ctl::preview::back, Button, kOwnerDrawn, "Wstecz", true},
    {ctl::preview::open_in_program, Button, kOwnerDrawn, "Otwórz w programie…", true},
    {ctl::preview::save_as, Button, kOwnerDrawn, "Zapisz jako…", true},
    {ctl::preview::previous_page, Button, kOwnerDrawn, "‹ Poprzednia", true},
    {ctl::preview::next_page, Button, kOwnerDrawn, "Następna ›", true},
    {ctl::preview::page_number, Static, kLabel, "", false},
    {ctl::preview::sandbox, Button, kOwnerDrawn, "Otwórz w piaskownicy Windows…", true},
    {ctl::preview::previous_file, Button, kOwnerDrawn, "Poprzedni plik", true},
    {ctl::preview::next_file, Button, kOwnerDrawn, "Następny plik", true},
};

// Expanded from the header's list, so an id added there is included here at once, while its row
// above must be written by hand.
constexpr ControlId kPreviewHandled[] = {KOVRA_PREVIEW_CONTROLS(KOVRA_CONTROL_ID)};

}  // namespace

std::span<const ControlTraits> preview_control_rows() { return kPreviewRows; }

std::vector<ControlId> preview_shown_controls(const ScreenState& s) {
  if (!s.preview_shows_pages) {
    std::vector<ControlId> ids = {ctl::preview::heading, ctl::preview::information, ctl::preview::back,
                                  ctl::preview::open_in_program, ctl::preview::save_as};
    // The picture takes the text field's place; when decoding fails the flag stays false and the
    // field shows the error.
    if (!s.preview_image_shown) ids.push_back(ctl::preview::text);
    return ids;
  }
  std::vector<ControlId> ids = {ctl::preview::heading,       ctl::preview::information, ctl::preview::back,
                                ctl::preview::previous_page, ctl::preview::next_page,   ctl::preview::page_number,
                                ctl::preview::sandbox};
  // With two files both buttons are listed even on the first one; show_pdf_page disables the step
  // that leads nowhere.
  if (s.preview_documents > 1) add_controls(ids, {ctl::preview::previous_file, ctl::preview::next_file});
  // Both buttons act on the stored archive entry, which a PDF from disk does not have.
  if (s.preview_current_in_memory) add_controls(ids, {ctl::preview::open_in_program, ctl::preview::save_as});
  return ids;
}

std::span<const ControlId> preview_handled_ids() { return kPreviewHandled; }

}  // namespace kovra::gui
