// The controls of the password prompt, progress and contents screens: their names, their rows
// (everything about a control that never changes: class, style, caption, look), which of them each
// screen shows in its present state and every id each screen answers. control_ids.hpp joins the
// names of all screen folders, control_catalogue.cpp their rows in creation order,
// control_lists.cpp their screens.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gui/base/control_names.hpp"
#include "gui/base/control_traits.hpp"

// X(screen, name, number)
#define KOVRA_PROMPT_CONTROLS(X)                                                                 \
  X(prompt, heading, 301) X(prompt, subject, 302) X(prompt, password_label, 303)                  \
  X(prompt, password, 304) X(prompt, eye, 305) X(prompt, show_password, 306)                      \
  X(prompt, message, 307) X(prompt, back, 308) X(prompt, open, 309) X(prompt, key_file, 310)      \
  X(prompt, key_file_path, 311) X(prompt, remember, 312)

#define KOVRA_PROGRESS_CONTROLS(X)                                                               \
  X(progress, title, 401) X(progress, line, 402) X(progress, item, 403) X(progress, cancel, 404)

#define KOVRA_CONTENTS_CONTROLS(X)                                                               \
  X(contents, archive_name, 501) X(contents, summary, 502) X(contents, entries, 503)               \
  X(contents, target_label, 504) X(contents, target, 505) X(contents, choose_target, 506)         \
  X(contents, verify, 507) X(contents, extract, 508) X(contents, back, 509)                       \
  X(contents, checksum, 510) X(contents, copy_checksum, 511) X(contents, preview, 512)            \
  X(contents, notes, 513)

namespace kovra::gui {

namespace ctl {
KOVRA_CONTROL_ENUM(prompt, KOVRA_PROMPT_CONTROLS)
KOVRA_CONTROL_ENUM(progress, KOVRA_PROGRESS_CONTROLS)
KOVRA_CONTROL_ENUM(contents, KOVRA_CONTENTS_CONTROLS)
}  // namespace ctl

struct ScreenState;
struct CheckBoxRow;

// The folder's rows in the batches they are created in; the batches of all folders interleave.
struct OpenRows {
  std::span<const ControlTraits> prompt;
  std::span<const ControlTraits> progress;
  std::span<const ControlTraits> contents;
};
OpenRows open_control_rows();

// Which controls each screen shows in its present state, in the screen's order (without the
// top bar), and every id the screen answers.
std::vector<ControlId> prompt_shown_controls(const ScreenState& state);
std::span<const ControlId> prompt_handled_ids();
std::vector<ControlId> progress_shown_controls(const ScreenState& state);
std::span<const ControlId> progress_handled_ids();
std::vector<ControlId> contents_shown_controls(const ScreenState& state);
std::span<const ControlId> contents_handled_ids();
// The check boxes this folder's flow answers, each with the flag it shows.
std::span<const CheckBoxRow> open_check_boxes();

// Who the password screen asks for, and which of its controls that asker needs. The screen is
// shared: opening an archive offers the archive's second factor (a key file, or the identity for
// an archive made for recipients) and keeping the password in the vault; a PDF's password, asked
// by the safe preview or by the link analysis, has neither, so those controls are not shown.
//
//   const auto kind = password_prompt_kind(state.prompt_for_pdf_password, state.prompt_for_link_pdf_password);
//   for (ControlId id : password_prompt_controls(kind)) show(id);
enum class PasswordPromptKind : std::uint8_t { Archive, PreviewPdf, LinkPdf };

// The preview's question wins over the link analysis's, which wins over an archive's.
PasswordPromptKind password_prompt_kind(bool preview_pdf, bool link_pdf);
// The key-file (or identity) button with its label and "Zapamiętaj w sejfie haseł".
bool prompt_offers_archive_factors(PasswordPromptKind kind);
// The screen's controls for that asker, in the screen's order.
std::vector<ControlId> password_prompt_controls(PasswordPromptKind kind);

}  // namespace kovra::gui
