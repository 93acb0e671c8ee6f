#include "gui/base/password_prompt.hpp"

namespace kovra::gui {

PasswordPromptKind password_prompt_kind(bool preview_pdf, bool link_pdf) {
  if (preview_pdf) return PasswordPromptKind::PreviewPdf;
  return link_pdf ? PasswordPromptKind::LinkPdf : PasswordPromptKind::Archive;
}

bool prompt_offers_archive_factors(PasswordPromptKind kind) { return kind == PasswordPromptKind::Archive; }

std::vector<ControlId> password_prompt_controls(PasswordPromptKind kind) {
  if (!prompt_offers_archive_factors(kind)) return {301, 302, 303, 304, 305, 306, 307, 308, 309};
  return {301, 302, 303, 304, 305, 306, 312, 310, 311, 307, 308, 309};
}

}  // namespace kovra::gui
