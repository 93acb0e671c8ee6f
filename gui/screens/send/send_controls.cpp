/*
 * Holds the constant tables behind the send wizard and its summary and hands them out as spans,
 * along with the list of controls to show for a given state. The row tables describe how controls
 * are created, the handled tables name the ids a screen answers, and the shown lists are rebuilt
 * from ScreenState on request. The wizard's list depends on two flags, send_without_password and
 * send_more_shown, while the summary's is fixed. Nothing here touches a window or changes state,
 * so a flag must be set before the list is asked for.
 */
#include "gui/screens/send/send_controls.hpp"

#include <iterator>

#include "gui/base/control_lists.hpp"

namespace kovra::gui {

namespace {

using namespace control_style;

// The column order is a contract with on_send_list_notify, which answers sub-item 0 with the name,
// 1 with the size and any other with the folder. Moving a column here without changing that choice
// puts texts under the wrong heading.
constexpr ListColumn kSendFiles[] = {{"Nazwa"}, {"Rozmiar", true}, {"Folder"}};

// Rows stand in creation order, which is not the order of the id numbers: generate (721) comes
// before repeat_label (719). Several empty captions are filled at run time, files_summary by
// refresh_send_list and channel_hint by choose_channel. The caption of the details link is its
// closed form, matching send_more_shown being false; toggle_details swaps the arrow.
constexpr ControlTraits kSendRows[] = {
    {ctl::send::heading, Static, kEndEllipsisLabel, "Przygotuj do wysyłki", true, {.font = Title}},
    {ctl::send::files, ListView, kReportList, "", false, {.columns = kSendFiles}},
    {ctl::send::add, Button, kOwnerDrawn, "Dodaj pliki i foldery…", true, {.look = {AccentGlyph, 3}}},
    {ctl::send::remove, Button, kOwnerDrawn, "Usuń z listy", true, {.look = {AccentGlyph, 4}}},
    {ctl::send::files_summary, Static, kLabel, "", false, {.font = Small, .colour = ColourRole::Secondary}},
    {ctl::send::channel_label, Static, kLabel, "Wyślę przez", true},
    {ctl::send::channel_email, Button, kOwnerDrawn, "E-mail", false, {.look = {Option}}},
    {ctl::send::channel_cloud, Button, kOwnerDrawn, "Chmura / link", true, {.look = {Option}}},
    {ctl::send::channel_medium, Button, kOwnerDrawn, "Pendrive / płyta", true, {.look = {Option}}},
    {ctl::send::channel_hint, Static, kLabel, "", false, {.font = Small, .colour = ColourRole::Secondary}},
    {ctl::send::name_label, Static, kLabel, "Nazwa", true},
    {ctl::send::name, Edit, kField, "", false, {.frame = framed(15)}},
    {ctl::send::without_password, Button, kOwnerDrawn, "Bez hasła", true, {.look = {CheckBox}}},
    {ctl::send::no_password_warning, Static, kLabel,
     "Przesyłka nie będzie zaszyfrowana. Każdy, kto przechwyci plik, zobaczy jego zawartość.",
     true, {.font = Small, .colour = ColourRole::Error}},
    {ctl::send::password_label, Static, kLabel, "Hasło", true},
    {ctl::send::password, Edit, kPasswordField, "", false, {.frame = framed(16)}},
    {ctl::send::eye, Button, kOwnerDrawn, "\uE7B3", false, {.look = {Eye}}},
    {ctl::send::generate, Button, kOwnerDrawn, "Generuj hasło", true},
    {ctl::send::repeat_label, Static, kLabel, "Powtórz", true},
    {ctl::send::repeat, Edit, kPasswordField, "", false, {.frame = framed(17)}},
    {ctl::send::strength, Static, kLabel, "", false, {.font = Small, .colour = ColourRole::Meter}},
    {ctl::send::more, Button, kOwnerDrawn, "Dane do potwierdzenia (opcjonalne) ▸", true, {.look = {TextLink}}},
    {ctl::send::case_label, Static, kLabel, "Sygnatura", true},
    {ctl::send::case_reference, Edit, kField, "", false, {.frame = framed(18)}},
    {ctl::send::sender_label, Static, kLabel, "Nadawca", true},
    {ctl::send::sender, Edit, kField, "", false, {.frame = framed(19)}},
    {ctl::send::recipient_label, Static, kLabel, "Odbiorca", true},
    {ctl::send::recipient, Edit, kField, "", false, {.frame = framed(20)}},
    {ctl::send::message, Static, kLabel, "", false, {.colour = ColourRole::Error}},
    {ctl::send::back, Button, kOwnerDrawn, "Wstecz", true},
    {ctl::send::next, Button, kOwnerDrawn, "Dalej →", true, {.look = {Primary}}},
};

// The text field starts empty and is written by build_send_summary, which also replaces the
// caption of the prepare button when the parcel has no password. The target field is more than
// display: start_send_task reads the output folder back from it.
constexpr ControlTraits kSendSummaryRows[] = {
    {ctl::send_summary::heading, Static, kEndEllipsisLabel, "Podsumowanie przesyłki", true, {.font = Title}},
    {ctl::send_summary::text, Edit, kReadOnlyText, "", false,
     {.font = Mono, .colour = ColourRole::ValueField, .frame = wide_box(31)}},
    {ctl::send_summary::target_label, Static, kLabel, "Zapis do", true, {.footer = true}},
    {ctl::send_summary::target, Edit, kField, "", false, {.frame = framed(21), .footer = true}},
    {ctl::send_summary::change_target, Button, kOwnerDrawn, "Zmień…", true, {.footer = true}},
    {ctl::send_summary::back, Button, kOwnerDrawn, "Wstecz", true},
    {ctl::send_summary::prepare, Button, kOwnerDrawn, "Przygotuj", true, {.look = {Primary}}},
};

// The mouse_entropy option has no row in this folder's tables; the summary only borrows it, so it
// must be listed both here and among the handled ids.
constexpr ControlId kSendSummaryShown[] = {ctl::mouse_entropy::option, ctl::send_summary::heading,
                                           ctl::send_summary::text,    ctl::send_summary::target_label,
                                           ctl::send_summary::target,  ctl::send_summary::change_target,
                                           ctl::send_summary::back,    ctl::send_summary::prepare};

// Built from the same macro as the enum, so a control added there is answered without a second
// edit. Hidden controls are included too. Each expansion has to end with a comma, because the
// summary's table below puts one more id straight after it.
constexpr ControlId kSendWizardHandled[] = {KOVRA_SEND_CONTROLS(KOVRA_CONTROL_ID)};

// Its own controls and those it borrows from another screen.
constexpr ControlId kSendSummaryHandled[] = {
    KOVRA_SEND_SUMMARY_CONTROLS(KOVRA_CONTROL_ID)
    ctl::mouse_entropy::option};

// Ties a check box to the ScreenState member it shows. toggle_no_password passes this table to
// toggle_check_box instead of naming the flag itself.
constexpr CheckBoxRow kSendCheckBoxes[] = {
    {ctl::send::without_password, &ScreenState::send_without_password},
};

}  // namespace

std::span<const CheckBoxRow> send_check_boxes() { return kSendCheckBoxes; }

// The initialiser follows the member order of SendRows: wizard first, summary second. Both spans
// point at arrays with static storage, so they stay valid for the whole run.
SendRows send_control_rows() { return {kSendRows, kSendSummaryRows}; }

// Starts with the 17 controls that do not depend on state and appends the conditional ones at the
// end. With a password and closed details the result has 17 + 7 = 24 ids, and opening the details
// makes it 30.
std::vector<ControlId> send_wizard_shown_controls(const ScreenState& s) {
  std::vector<ControlId> ids = {ctl::send::heading,
                                ctl::send::files,
                                ctl::send::add,
                                ctl::send::remove,
                                ctl::send::files_summary,
                                ctl::send::channel_label,
                                ctl::send::channel_email,
                                ctl::send::channel_cloud,
                                ctl::send::channel_medium,
                                ctl::send::channel_hint,
                                ctl::send::name_label,
                                ctl::send::name,
                                ctl::send::without_password,
                                ctl::send::more,
                                ctl::send::message,
                                ctl::send::back,
                                ctl::send::next};
  // The warning and the seven password controls exclude each other, so the two branches must never
  // both run.
  if (s.send_without_password) {
    ids.push_back(ctl::send::no_password_warning);
  } else {
    add_controls(ids, {ctl::send::password_label, ctl::send::password, ctl::send::eye, ctl::send::generate,
                       ctl::send::repeat_label, ctl::send::repeat, ctl::send::strength});
  }
  // Closing the details only hides these fields. Their text stays, and both the summary and the
  // send task still read it.
  if (s.send_more_shown) {
    add_controls(ids, {ctl::send::case_label, ctl::send::case_reference, ctl::send::sender_label, ctl::send::sender,
                       ctl::send::recipient_label, ctl::send::recipient});
  }
  return ids;
}

// The state parameter is unused because no summary control depends on it; it keeps the signature
// equal to the wizard's function.
std::vector<ControlId> send_summary_shown_controls(const ScreenState&) {
  return {std::begin(kSendSummaryShown), std::end(kSendSummaryShown)};
}

std::span<const ControlId> send_wizard_handled_ids() { return kSendWizardHandled; }

std::span<const ControlId> send_summary_handled_ids() { return kSendSummaryHandled; }

}  // namespace kovra::gui
