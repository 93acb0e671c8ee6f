/*
 * Holds the fixed tables behind the prompt, progress and contents screens and the functions that
 * hand them out. Rows, handled ids and check boxes are returned as spans over constant arrays that
 * live as long as the program; the shown controls are returned as fresh vectors. Only the prompt's
 * set depends on the state: two flags give a PasswordPromptKind, and the kind decides whether the
 * archive-only controls appear. layout_open_prompt asks the same functions, which keeps placing
 * and showing in step.
 */
#include "gui/screens/open/open_controls.hpp"

#include <iterator>

#include "gui/base/control_lists.hpp"

namespace kovra::gui {

namespace {

using namespace control_style;

// The order is shared with two other places: the four widths in layout_contents and the cell
// pointers in on_contents_list_notify. Moving a column here alone would put the wrong text and
// width under its heading.
constexpr ListColumn kContents[] = {{"Nazwa"}, {"Rozmiar", true}, {"Zmodyfikowano"}, {"SHA-256", false, false}};

// Some captions are only starting values. show_open_prompt fills the subject and the message, and
// show_prompt_factor rewrites the key_file button and its path line, since an archive made for
// recipients asks for an identity file instead.
constexpr ControlTraits kPromptRows[] = {
    {ctl::prompt::heading, Static, kEndEllipsisLabel, "Archiwum jest zaszyfrowane", true, {.font = Title}},
    {ctl::prompt::subject, Static, kPathEllipsisLabel, "", false, {.font = Small, .colour = ColourRole::Secondary}},
    {ctl::prompt::password_label, Static, kLabel, "Hasło", true},
    {ctl::prompt::password, Edit, kPasswordField, "", false, {.frame = framed(12)}},
    {ctl::prompt::eye, Button, kOwnerDrawn, "\uE7B3", false, {.look = {Eye}}},
    {ctl::prompt::show_password, Button, kOwnerDrawn, "Pokaż hasło", true, {.look = {CheckBox}}},
    {ctl::prompt::remember, Button, kOwnerDrawn, "Zapamiętaj w sejfie haseł", true, {.look = {CheckBox}}},
    {ctl::prompt::key_file, Button, kOwnerDrawn, "Plik-klucz…", true},
    {ctl::prompt::key_file_path, Static, kPathEllipsisLabel, "", false,
     {.font = Small, .colour = ColourRole::Secondary}},
    {ctl::prompt::message, Static, kLabel, "", false, {.colour = ColourRole::Error}},
    {ctl::prompt::back, Button, kOwnerDrawn, "Wstecz", true},
    {ctl::prompt::open, Button, kOwnerDrawn, "Otwórz", true, {.look = {Primary}}},
};

// The progress bar has no row because it is not a control: layout_progress records its rectangle
// among the painted items.
constexpr ControlTraits kProgressRows[] = {
    {ctl::progress::title, Static, kEndEllipsisLabel, "", false, {.font = Title}},
    {ctl::progress::line, Static, kEndEllipsisLabel, "", false, {.colour = ColourRole::Secondary}},
    {ctl::progress::item, Static, kPathEllipsisLabel, "", false, {.font = Small, .colour = ColourRole::Secondary}},
    {ctl::progress::cancel, Button, kOwnerDrawn, "Anuluj", true},
};

// The three rows marked footer are the target folder's label, field and button, which
// layout_contents keeps just above the action row. The entries list gets its cell text on demand
// from contents_rows.
constexpr ControlTraits kContentsRows[] = {
    {ctl::contents::archive_name, Static, kEndEllipsisLabel, "", false, {.font = Title}},
    {ctl::contents::summary, Static, kEndEllipsisLabel, "", false, {.font = Small, .colour = ColourRole::Secondary}},
    {ctl::contents::checksum, Static, kEndEllipsisLabel, "", false, {.font = Mono, .colour = ColourRole::Secondary}},
    {ctl::contents::copy_checksum, Button, kOwnerDrawn, "Kopiuj sumę", true},
    {ctl::contents::notes, Static, kEndEllipsisLabel, "", false, {.font = Small, .colour = ColourRole::Warning}},
    {ctl::contents::entries, ListView, kReportList, "", false, {.columns = kContents}},
    {ctl::contents::target_label, Static, kLabel, "Rozpakuj do", true, {.footer = true}},
    {ctl::contents::target, Edit, kField, "", false, {.frame = framed(13), .footer = true}},
    {ctl::contents::choose_target, Button, kOwnerDrawn, "…", false, {.footer = true}},
    {ctl::contents::preview, Button, kOwnerDrawn, "Podgląd", true},
    {ctl::contents::verify, Button, kOwnerDrawn, "Sprawdź integralność", true},
    {ctl::contents::extract, Button, kOwnerDrawn, "Rozpakuj", true, {.look = {Primary}}},
    {ctl::contents::back, Button, kOwnerDrawn, "Wstecz", true},
};

// Kept by hand, unlike the handled ids below: a control added to the macro in the header also
// needs a row above and a place here to be seen.
constexpr ControlId kProgressShown[] = {ctl::progress::title, ctl::progress::line, ctl::progress::item,
                                        ctl::progress::cancel};

constexpr ControlId kContentsShown[] = {
    ctl::contents::archive_name,  ctl::contents::summary, ctl::contents::checksum,     ctl::contents::copy_checksum,
    ctl::contents::notes,         ctl::contents::entries, ctl::contents::target_label, ctl::contents::target,
    ctl::contents::choose_target, ctl::contents::preview, ctl::contents::verify,       ctl::contents::extract,
    ctl::contents::back};

// Expands the macro that also declares the ids, so a new control joins this list by itself. It
// covers the archive-only controls even while a PDF's prompt hides them.
constexpr ControlId kPromptHandled[] = {KOVRA_PROMPT_CONTROLS(KOVRA_CONTROL_ID)};

constexpr ControlId kProgressHandled[] = {KOVRA_PROGRESS_CONTROLS(KOVRA_CONTROL_ID)};

constexpr ControlId kContentsHandled[] = {KOVRA_CONTENTS_CONTROLS(KOVRA_CONTROL_ID)};

// Each box is tied to its flag by a member pointer. open_flow_command flips the flag and has the
// box repainted; the eye button flips show_passwords too.
constexpr CheckBoxRow kOpenCheckBoxes[] = {
    {ctl::prompt::show_password, &ScreenState::show_passwords},
    {ctl::prompt::remember, &ScreenState::remember_open_password},
};

}  // namespace

std::span<const CheckBoxRow> open_check_boxes() { return kOpenCheckBoxes; }

// All three members have the same type, so swapping two of them would still compile; keep the
// order of OpenRows.
OpenRows open_control_rows() { return {kPromptRows, kProgressRows, kContentsRows}; }

std::vector<ControlId> prompt_shown_controls(const ScreenState& s) {
  return password_prompt_controls(password_prompt_kind(s.prompt_for_pdf_password, s.prompt_for_link_pdf_password));
}

// The state is ignored because this screen shows the same controls in every state.
std::vector<ControlId> progress_shown_controls(const ScreenState&) {
  return {std::begin(kProgressShown), std::end(kProgressShown)};
}

std::vector<ControlId> contents_shown_controls(const ScreenState&) {
  return {std::begin(kContentsShown), std::end(kContentsShown)};
}

std::span<const ControlId> prompt_handled_ids() { return kPromptHandled; }

std::span<const ControlId> progress_handled_ids() { return kProgressHandled; }

std::span<const ControlId> contents_handled_ids() { return kContentsHandled; }

// With both flags set the result is PreviewPdf; with only link_pdf set it is LinkPdf; with neither
// it is Archive.
PasswordPromptKind password_prompt_kind(bool preview_pdf, bool link_pdf) {
  if (preview_pdf) return PasswordPromptKind::PreviewPdf;
  return link_pdf ? PasswordPromptKind::LinkPdf : PasswordPromptKind::Archive;
}

// layout_open_prompt and password_prompt_controls both rely on this answer. If they decided
// separately, a control could be shown without having been placed.
bool prompt_offers_archive_factors(PasswordPromptKind kind) { return kind == PasswordPromptKind::Archive; }

std::vector<ControlId> password_prompt_controls(PasswordPromptKind kind) {
  // Nine controls for a PDF, twelve for an archive: the extra ones are remember, key_file and
  // key_file_path. A control meant for every asker must be added to both lists.
  if (!prompt_offers_archive_factors(kind))
    return {ctl::prompt::heading,  ctl::prompt::subject, ctl::prompt::password_label,
            ctl::prompt::password, ctl::prompt::eye,     ctl::prompt::show_password,
            ctl::prompt::message,  ctl::prompt::back,    ctl::prompt::open};
  return {ctl::prompt::heading,       ctl::prompt::subject,       ctl::prompt::password_label, ctl::prompt::password,
          ctl::prompt::eye,           ctl::prompt::show_password, ctl::prompt::remember,       ctl::prompt::key_file,
          ctl::prompt::key_file_path, ctl::prompt::message,       ctl::prompt::back,           ctl::prompt::open};
}

}  // namespace kovra::gui
