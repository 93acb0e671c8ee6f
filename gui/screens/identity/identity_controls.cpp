/*
 * Holds the identity screen's fixed data as tables and works out which of its controls are
 * visible. The tables are handed out as spans over static arrays, while the list of shown controls
 * is built anew from ScreenState on each call. The flags and the key count it reads are filled in
 * by show_identity_screen, so that must run before the list is asked for.
 */
#include "gui/screens/identity/identity_controls.hpp"

#include <iterator>

#include "gui/base/control_lists.hpp"

namespace kovra::gui {

namespace {

using namespace control_style;

// The captions of form_heading, password_label, create and fido2 are starting values:
// show_identity_screen replaces them to suit the form. The rows with an empty caption are fields
// or texts filled in at run time.
constexpr ControlTraits kIdentityRows[] = {
    {ctl::identity::heading, Static, kEndEllipsisLabel, "Moja tożsamość", true, {.font = Title}},
    {ctl::identity::explanation, Static, kLabel,
     "Tożsamość pozwala odbierać archiwa zaszyfrowane dla Ciebie - bez wspólnego hasła - i podpisywać archiwa. Klucz "
     "publiczny (.kvpub) przekaż nadawcom. Plik tożsamości (.kvid) i jego hasło zachowaj tylko dla siebie.",
     true, {.colour = ColourRole::Secondary}},
    {ctl::identity::current, Static, kLabel, "", false, {.font = Mono}},
    {ctl::identity::export_public_key, Button, kOwnerDrawn, "Zapisz klucz publiczny…", true},
    {ctl::identity::choose_file, Button, kOwnerDrawn, "Wskaż plik tożsamości…", true},
    {ctl::identity::form_heading, Static, kLabel, "Nowa tożsamość", true, {.font = Semibold}},
    {ctl::identity::name_label, Static, kLabel, "Nazwa", true},
    {ctl::identity::name, Edit, kField, "", false, {.frame = framed(6)}},
    {ctl::identity::password_label, Static, kLabel, "Hasło", true},
    {ctl::identity::password, Edit, kPasswordField, "", false, {.frame = framed(7)}},
    {ctl::identity::repeat_label, Static, kLabel, "Powtórz", true},
    {ctl::identity::repeat, Edit, kPasswordField, "", false, {.frame = framed(8)}},
    {ctl::identity::create, Button, kOwnerDrawn, "Utwórz i zapisz…", true, {.look = {Primary}}},
    {ctl::identity::message, Static, kLabel, "", false, {.colour = ColourRole::Error}},
    {ctl::identity::close, Button, kOwnerDrawn, "Zamknij", true},
    {ctl::identity::generate, Button, kOwnerDrawn, "Generuj hasło…", true},
    {ctl::identity::fido2, Button, kOwnerDrawn, "Chroń także kluczem FIDO2 (np. YubiKey)", true, {.look = {CheckBox}}},
    {ctl::identity::change, Button, kOwnerDrawn, "Zmień hasło lub ochronę…", true},
    {ctl::identity::current_password_label, Static, kLabel, "Obecne hasło", true},
    {ctl::identity::current_password, Edit, kPasswordField, "", false, {.frame = framed(2)}},
    {ctl::identity::remove_fido2, Button, kOwnerDrawn, "Usuń klucze FIDO2 (zostanie samo hasło)", true,
     {.look = {CheckBox}}},
    {ctl::identity::cancel, Button, kOwnerDrawn, "Anuluj", true},
    {ctl::identity::hint, Static, kLabel, "", false},
};

// Comes from the same macro as the enum, so a control added there enters this list without a
// change here.
constexpr ControlId kIdentityHandled[] = {KOVRA_IDENTITY_CONTROLS(KOVRA_CONTROL_ID)};

// The sign box sits with the advanced options but is listed here because identity_command answers
// its click. Each flag must be the one that its command toggles, or the box would show another
// state than the one used.
constexpr CheckBoxRow kIdentityCheckBoxes[] = {
    {ctl::advanced::sign, &ScreenState::sign_with_identity},
    {ctl::identity::fido2, &ScreenState::protect_with_fido2},
    {ctl::identity::remove_fido2, &ScreenState::remove_fido2},
};

}  // namespace

std::span<const CheckBoxRow> identity_check_boxes() { return kIdentityCheckBoxes; }

std::span<const ControlTraits> identity_control_rows() { return kIdentityRows; }

// Starts from the 16 controls common to both forms and adds the rest by state. The change form
// with FIDO2 keys present comes to 16 + 3 + 1 = 20 ids, the create form with an identity set to 16
// + 2 + 1 = 19.
std::vector<ControlId> identity_shown_controls(const ScreenState& s) {
  std::vector<ControlId> ids = {ctl::identity::close,
                                ctl::identity::heading,
                                ctl::identity::explanation,
                                ctl::identity::current,
                                ctl::identity::export_public_key,
                                ctl::identity::choose_file,
                                ctl::identity::form_heading,
                                ctl::identity::password_label,
                                ctl::identity::password,
                                ctl::identity::repeat_label,
                                ctl::identity::repeat,
                                ctl::identity::create,
                                ctl::identity::message,
                                ctl::identity::generate,
                                ctl::identity::fido2,
                                ctl::identity::hint};
  if (s.identity_change_form) {
    add_controls(ids, {ctl::identity::current_password_label, ctl::identity::current_password, ctl::identity::cancel});
    // Same condition as in layout_identity, which gives this box a place only then. Change both
    // together, or the box is shown without a position or leaves a gap.
    if (s.identity_fido2_keys != 0) ids.push_back(ctl::identity::remove_fido2);
  } else {
    add_controls(ids, {ctl::identity::name_label, ctl::identity::name});
    // place_identity_buttons tests the same two flags before it places this button.
    if (s.identity_path_set) ids.push_back(ctl::identity::change);
  }
  return ids;
}

std::span<const ControlId> identity_handled_ids() { return kIdentityHandled; }

}  // namespace kovra::gui
