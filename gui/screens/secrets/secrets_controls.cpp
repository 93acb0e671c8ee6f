/*
 * Describes the controls of the vault, the generator and the mouse-entropy pad in constant tables,
 * and works out from a ScreenState which of them are on show. The rows, the handled ids and the
 * check-box bindings are static arrays handed out as spans, so a caller may keep them without
 * copying. The functions for shown controls build a new vector on each call from flags such as
 * vault_form, generator_mode and vault_pick, and change nothing. A changed flag therefore takes
 * effect when the list is next asked for.
 */
#include "gui/screens/secrets/secrets_controls.hpp"

#include <iterator>

#include "gui/base/control_lists.hpp"

namespace kovra::gui {

namespace {

using namespace control_style;

constexpr ListColumn kVaultEntries[] = {{"Zapisane hasła"}};

// The option row is a footer check box and is absent from kMouseEntropyShown, so
// mouse_entropy_shown_controls does not return it, although its id is among the handled ones.
constexpr ControlTraits kMouseEntropyRows[] = {
    {ctl::mouse_entropy::option, Button, kOwnerDrawn,
     "Dodatkowa losowość z ruchu myszy przy losowaniu haseł i plików-kluczy",
     true, {.look = {CheckBox}, .footer = true}},
    {ctl::mouse_entropy::skip, Button, kOwnerDrawn, "Pomiń", true},
    {ctl::mouse_entropy::use, Button, kOwnerDrawn, "Użyj zebranych próbek", true, {.look = {Primary}}},
    {ctl::mouse_entropy::cancel, Button, kOwnerDrawn, "Anuluj", true},
};

// The captions of password_label, action and close are starting values: show_vault_screen
// overwrites them with the texts of the present form, so a change of wording has to be made in
// form_texts too. The same password field serves the locked form, the change of the master
// password and the entry list.
constexpr ControlTraits kVaultRows[] = {
    {ctl::vault::heading, Static, kEndEllipsisLabel, "Sejf haseł", true, {.font = Title}},
    {ctl::vault::entries, ListView, kReportList, "", false, {.columns = kVaultEntries, .single_selection = true}},
    {ctl::vault::description, Static, kLabel, "", false, {.font = Small, .colour = ColourRole::Secondary}},
    {ctl::vault::name_label, Static, kLabel, "Nazwa", true},
    {ctl::vault::name, Edit, kField, "", false, {.frame = framed(22)}},
    {ctl::vault::password_label, Static, kLabel, "Hasło", true},
    {ctl::vault::password, Edit, kPasswordField, "", false, {.frame = framed(23)}},
    {ctl::vault::eye, Button, kOwnerDrawn, "\uE7B3", false, {.look = {Eye}}},
    {ctl::vault::action, Button, kOwnerDrawn, "Zapisz hasło", true, {.look = {Primary}}},
    {ctl::vault::remove, Button, kOwnerDrawn, "Usuń", true},
    {ctl::vault::copy_password, Button, kOwnerDrawn, "Kopiuj hasło", true},
    {ctl::vault::reveal, Button, kOwnerDrawn, "Pokaż hasło", true},
    {ctl::vault::master_password, Button, kOwnerDrawn, "Hasło główne…", true},
    {ctl::vault::message, Static, kLabel, "", false, {.colour = ColourRole::StatusLine}},
    {ctl::vault::close, Button, kOwnerDrawn, "Zamknij", true},
    {ctl::vault::new_password_label, Static, kLabel, "Nowe hasło", true},
    {ctl::vault::new_password, Edit, kPasswordField, "", false, {.frame = framed(24)}},
    {ctl::vault::repeat_label, Static, kLabel, "Powtórz", true},
    {ctl::vault::repeat, Edit, kPasswordField, "", false, {.frame = framed(25)}},
    {ctl::vault::generate, Button, kOwnerDrawn, "Generuj…", true},
    {ctl::vault::forgotten, Button, kOwnerDrawn, "Nie pamiętam hasła - usuń sejf…", true, {.look = {TextLink}}},
    {ctl::vault::use_selected, Button, kOwnerDrawn, "Użyj wybranego hasła", true},
    {ctl::vault::lock, Button, kOwnerDrawn, "Zablokuj sejf", true},
    {ctl::vault::change, Button, kOwnerDrawn, "Zmień…", true},
    {ctl::vault::add_hint, Button, kOwnerDrawn, "Dodaj podpowiedź do hasła głównego", true, {.look = {CheckBox}}},
    {ctl::vault::hint_label, Static, kLabel, "Podpowiedź", true},
    {ctl::vault::hint, Edit, kField, "", false, {.frame = framed(26)}},
    {ctl::vault::stored_hint, Static, kLabel, "", false},
};

// The length field starts with "20", inside the 4–128 range printed beside it. phrase_length is a
// slider for the same screen and joins the length field in the phrase mode instead of replacing
// it.
constexpr ControlTraits kGeneratorRows[] = {
    {ctl::generator::heading, Static, kEndEllipsisLabel, "Generator haseł", true, {.font = Title}},
    {ctl::generator::mode_characters, Button, kOwnerDrawn, "Hasło ze znaków", true, {.look = {Option}}},
    {ctl::generator::mode_words, Button, kOwnerDrawn, "Hasło ze słów", true, {.look = {Option}}},
    {ctl::generator::mode_phrase, Button, kOwnerDrawn, "Fraza po polsku", true, {.look = {Option}}},
    {ctl::generator::length_label, Static, kLabel, "Długość hasła", true},
    {ctl::generator::length, Edit, kNumberField, "20", false, {.frame = framed(27)}},
    {ctl::generator::length_range, Static, kLabel, "znaków (4–128)", true},
    {ctl::generator::phrase_length, Trackbar, kSlider, "", false},
    {ctl::generator::lower, Button, kOwnerDrawn, "Małe litery (a–z)", true, {.look = {CheckBox}}},
    {ctl::generator::upper, Button, kOwnerDrawn, "Duże litery (A–Z)", true, {.look = {CheckBox}}},
    {ctl::generator::digits, Button, kOwnerDrawn, "Cyfry (0–9)", true, {.look = {CheckBox}}},
    {ctl::generator::special, Button, kOwnerDrawn, "Znaki specjalne (!@#…)", true, {.look = {CheckBox}}},
    {ctl::generator::result_label, Static, kLabel, "Wygenerowane hasło", true},
    {ctl::generator::result, Edit, kReadOnlyPasswordField, "", false, {.frame = framed(28)}},
    {ctl::generator::show, Button, kOwnerDrawn, "Pokaż hasło", true, {.look = {CheckBox}}},
    {ctl::generator::information, Static, kLabel, "", false},
    {ctl::generator::generate, Button, kOwnerDrawn, "Generuj hasło", true, {.look = {Primary}}},
    {ctl::generator::copy, Button, kOwnerDrawn, "Kopiuj hasło", true},
    {ctl::generator::close, Button, kOwnerDrawn, "Zamknij", true},
    {ctl::generator::use, Button, kOwnerDrawn, "Użyj tego hasła", true},
};

// Shared by the two forms that set a master password. The row follows vault_hint_wanted while the
// check box draws vault_hint, so both flags have to change together, as set_hint_option in the
// vault flow does.
void add_hint_rows(std::vector<ControlId>& ids, const ScreenState& s) {
  if (s.vault_hint_wanted) add_controls(ids, {ctl::vault::hint_label, ctl::vault::hint});
}

constexpr ControlId kMouseEntropyShown[] = {ctl::mouse_entropy::skip, ctl::mouse_entropy::use,
                                            ctl::mouse_entropy::cancel};

// Built from the same X-list as the names, so an id added there is handled without a second edit.
// The list also covers controls that the present form hides, unlike the shown lists.
constexpr ControlId kVaultHandled[] = {KOVRA_VAULT_CONTROLS(KOVRA_CONTROL_ID)};

constexpr ControlId kGeneratorHandled[] = {KOVRA_GENERATOR_CONTROLS(KOVRA_CONTROL_ID)};

constexpr ControlId kMouseEntropyHandled[] = {KOVRA_MOUSE_ENTROPY_CONTROLS(KOVRA_CONTROL_ID)};

// Each row pairs a check box with a pointer to a ScreenState member, so the flag is looked up in
// whichever state the reader has at hand. A new check box that flips a flag of this folder needs a
// row here.
constexpr CheckBoxRow kSecretsCheckBoxes[] = {
    {ctl::vault::add_hint, &ScreenState::vault_hint},
    {ctl::generator::lower, &ScreenState::lower},
    {ctl::generator::upper, &ScreenState::upper},
    {ctl::generator::digits, &ScreenState::digits},
    {ctl::generator::special, &ScreenState::special},
    {ctl::generator::show, &ScreenState::show_generated},
};

}  // namespace

std::span<const CheckBoxRow> secrets_check_boxes() { return kSecretsCheckBoxes; }

// The order has to match the members of SecretsRows: all three are spans of the same type, so
// swapped tables would still compile and would create the controls in the wrong batches.
SecretsRows secrets_control_rows() { return {kMouseEntropyRows, kVaultRows, kGeneratorRows}; }

// The case numbers are the codes of VaultForm. The five controls listed first are common to every
// form; each case adds its own after them.
std::vector<ControlId> vault_shown_controls(const ScreenState& s) {
  std::vector<ControlId> ids = {ctl::vault::heading, ctl::vault::description, ctl::vault::message, ctl::vault::close,
                                ctl::vault::action};
  switch (s.vault_form) {
    case 1:
      add_controls(ids, {ctl::vault::new_password_label, ctl::vault::new_password, ctl::vault::eye,
                         ctl::vault::generate, ctl::vault::repeat_label, ctl::vault::repeat, ctl::vault::add_hint});
      add_hint_rows(ids, s);
      break;
    // Changing the master password needs the current one as well, so this form has the password
    // field in front of the two fields for the new one.
    case 2:
      add_controls(ids, {ctl::vault::password_label, ctl::vault::password, ctl::vault::eye,
                         ctl::vault::new_password_label, ctl::vault::new_password, ctl::vault::generate,
                         ctl::vault::repeat_label, ctl::vault::repeat, ctl::vault::add_hint});
      add_hint_rows(ids, s);
      break;
    case 3:
      add_controls(ids, {ctl::vault::entries, ctl::vault::name_label, ctl::vault::name, ctl::vault::password_label,
                         ctl::vault::password, ctl::vault::eye, ctl::vault::generate, ctl::vault::change,
                         ctl::vault::remove, ctl::vault::copy_password, ctl::vault::reveal, ctl::vault::lock});
      // One place holds one of two buttons: while the vault was opened to pick a password the user
      // can take the selected one, otherwise the master password can be changed.
      ids.push_back(s.vault_pick ? ctl::vault::use_selected : ctl::vault::master_password);
      break;
    // Code 0, the locked form, and any unexpected code end here, so a wrong number shows the form
    // that asks for the password and not the entry list.
    default:
      add_controls(ids, {ctl::vault::password_label, ctl::vault::password, ctl::vault::eye, ctl::vault::forgotten});
      if (s.vault_has_hint) ids.push_back(ctl::vault::stored_hint);
  }
  return ids;
}

// The list grows in steps. In mode 2 without a waiting target it has 6 + 9 controls plus
// mode_phrase and phrase_length, 17 in all; in mode 0 with a target it has 6 + 2 + 9 plus use and
// mode_phrase, 19.
std::vector<ControlId> generator_shown_controls(const ScreenState& s) {
  const bool phrase = s.generator_mode == 2;
  std::vector<ControlId> ids = {ctl::generator::heading,      ctl::generator::mode_characters,
                                ctl::generator::mode_words,   ctl::generator::length_label,
                                ctl::generator::length,       ctl::generator::length_range};
  // The phrase mode leaves out the two letter-case boxes but keeps digits and special characters.
  if (!phrase) add_controls(ids, {ctl::generator::lower, ctl::generator::upper});
  add_controls(ids, {ctl::generator::digits, ctl::generator::special, ctl::generator::result_label,
                     ctl::generator::result, ctl::generator::show, ctl::generator::information,
                     ctl::generator::generate, ctl::generator::copy, ctl::generator::close});
  // Without a field waiting for the password there is nowhere to put it, so the button is left out
  // and copying remains.
  if (s.generator_target_waits) ids.push_back(ctl::generator::use);
  ids.push_back(ctl::generator::mode_phrase);
  if (phrase) ids.push_back(ctl::generator::phrase_length);
  return ids;
}

// The state is ignored because the pad looks the same in each state; the parameter keeps the
// signature in line with the other two functions.
std::vector<ControlId> mouse_entropy_shown_controls(const ScreenState&) {
  return {std::begin(kMouseEntropyShown), std::end(kMouseEntropyShown)};
}

std::span<const ControlId> vault_handled_ids() { return kVaultHandled; }

std::span<const ControlId> generator_handled_ids() { return kGeneratorHandled; }

std::span<const ControlId> mouse_entropy_handled_ids() { return kMouseEntropyHandled; }

}  // namespace kovra::gui
