/*
 * Holds the fixed description of one screen's controls and hands it out through small accessors.
 * The handled ids are expanded from the same macro list that declares the control names, so a name
 * added there is answered at once, while its row and its place among the shown controls must be
 * added here by hand. The spans view constant arrays that last as long as the program; the shown
 * list is built anew on each call.
 */
#include "gui/screens/tools/tools_controls.hpp"

#include <iterator>

#include "gui/base/control_lists.hpp"

namespace kovra::gui {

namespace {

using namespace control_style;

// The flag after the caption is false exactly where the caption is empty. The two edits take
// separate frame indexes, 0 and 1.
constexpr ControlTraits kPdfProtectRows[] = {
    {ctl::pdf_protect::finish, Button, kOwnerDrawn, "Zakończ", true},
    {ctl::pdf_protect::heading, Static, kEndEllipsisLabel, "Szyfruj PDF", true, {.font = Title}},
    {ctl::pdf_protect::explanation, Static, kLabel,
     "Kopia PDF z hasłem otworzy się w każdej przeglądarce PDF. Treść, czcionki i polskie znaki zostają bez zmian, a "
     "oryginał zostaje nietknięty.", true},
    {ctl::pdf_protect::choose, Button, kOwnerDrawn, "Wybierz plik PDF…", true},
    {ctl::pdf_protect::file, Static, kLabel, "", false},
    {ctl::pdf_protect::password_label, Static, kLabel, "Hasło", true},
    {ctl::pdf_protect::password, Edit, kPasswordField, "", false, {.frame = framed(0)}},
    {ctl::pdf_protect::generate, Button, kOwnerDrawn, "Generuj hasło…", true},
    {ctl::pdf_protect::repeat_label, Static, kLabel, "Powtórz", true},
    {ctl::pdf_protect::repeat, Edit, kPasswordField, "", false, {.frame = framed(1)}},
    {ctl::pdf_protect::show_password, Button, kOwnerDrawn, "Pokaż hasło", true, {.look = {CheckBox}}},
    {ctl::pdf_protect::strength, Static, kLabel, "", false},
    {ctl::pdf_protect::advice, Static, kLabel,
     "Hasło: co najmniej 8 znaków - najłatwiej zapamiętać polską frazę z „Generuj hasło…”. Hasło przekaż odbiorcy "
     "innym kanałem niż plik (np. telefonicznie).", true},
    {ctl::pdf_protect::message, Static, kLabel, "", false},
    {ctl::pdf_protect::save, Button, kOwnerDrawn, "Pobierz PDF z Twoim hasłem", true, {.look = {Primary}}},
    {ctl::pdf_protect::copy_password, Button, kOwnerDrawn, "Kopiuj hasło", true},
    {ctl::pdf_protect::tile, Button, kOwnerDrawn, "Szyfruj PDF", true, {.look = {AccentGlyph, 8}}},
};

// Expands to all 17 ids, 1830 to 1846, labels included, and also the tile, which this screen's
// shown list leaves out.
constexpr ControlId kPdfProtectHandled[] = {KOVRA_PDF_PROTECT_CONTROLS(KOVRA_CONTROL_ID)};

// The flag is a pointer to a ScreenState member, so code walking these rows can reach it in any
// state object without knowing this screen.
constexpr CheckBoxRow kPdfProtectCheckBoxes[] = {
    {ctl::pdf_protect::show_password, &ScreenState::show_pdf_password},
};

}  // namespace

std::span<const CheckBoxRow> pdf_protect_check_boxes() { return kPdfProtectCheckBoxes; }

std::span<const ControlTraits> pdf_protect_control_rows() { return kPdfProtectRows; }

// The state is ignored: the same fifteen controls are listed every time, beginning with the finish
// button.
std::vector<ControlId> pdf_protect_shown_controls(const ScreenState&) {
  std::vector<ControlId> ids = {ctl::pdf_protect::finish};
  add_controls(ids, {ctl::pdf_protect::heading, ctl::pdf_protect::explanation, ctl::pdf_protect::choose,
                     ctl::pdf_protect::file, ctl::pdf_protect::password_label, ctl::pdf_protect::password,
                     ctl::pdf_protect::generate, ctl::pdf_protect::repeat_label, ctl::pdf_protect::repeat,
                     ctl::pdf_protect::show_password, ctl::pdf_protect::strength, ctl::pdf_protect::advice,
                     ctl::pdf_protect::message, ctl::pdf_protect::save, ctl::pdf_protect::copy_password});
  return ids;
}

std::span<const ControlId> pdf_protect_handled_ids() { return kPdfProtectHandled; }

}  // namespace kovra::gui
