// Who the password screen asks for, and which of its controls that asker needs. The screen is
// shared: opening an archive offers the archive's second factor (a key file, or the identity for
// an archive made for recipients) and keeping the password in the vault; a PDF's password, asked
// by the safe preview or by the link analysis, has neither, so those controls are not shown.
//
//   const auto kind = password_prompt_kind(state.prompt_for_pdf_password, state.prompt_for_link_pdf_password);
//   for (ControlId id : password_prompt_controls(kind)) show(id);
#pragma once

#include <cstdint>
#include <vector>

#include "gui/base/geometry.hpp"

namespace kovra::gui {

enum class PasswordPromptKind : std::uint8_t { Archive, PreviewPdf, LinkPdf };

// The preview's question wins over the link analysis's, which wins over an archive's.
PasswordPromptKind password_prompt_kind(bool preview_pdf, bool link_pdf);
// The key-file (or identity) button with its label and "Zapamiętaj w sejfie haseł".
bool prompt_offers_archive_factors(PasswordPromptKind kind);
// The screen's controls for that asker, in the screen's order.
std::vector<ControlId> password_prompt_controls(PasswordPromptKind kind);

}  // namespace kovra::gui
