/*
 * Decides from two flags whom the shared password screen asks for, and from that which controls it
 * shows. The archive test picks between two fixed lists.
 */
#include "gui/base/password_prompt.hpp"

#include "gui/base/control_ids.hpp"

namespace kovra::gui {

PasswordPromptKind password_prompt_kind(bool preview_pdf, bool link_pdf) {
  if (preview_pdf) return PasswordPromptKind::PreviewPdf;
  return link_pdf ? PasswordPromptKind::LinkPdf : PasswordPromptKind::Archive;
}

bool prompt_offers_archive_factors(PasswordPromptKind kind) { return kind == PasswordPromptKind::Archive; }

std::vector<ControlId> password_prompt_controls(PasswordPromptKind kind) {
  // Both PDF kinds get nine controls; an archive gets twelve, with `remember`, `key_file` and
  // `key_file_path` between `show_password` and `message`. A control meant for every asker has to
  // go into both lists.
  if (!prompt_offers_archive_factors(kind))
    return {ctl::prompt::heading,  ctl::prompt::subject, ctl::prompt::password_label,
            ctl::prompt::password, ctl::prompt::eye,     ctl::prompt::show_password,
            ctl::prompt::message,  ctl::prompt::back,    ctl::prompt::open};
  return {ctl::prompt::heading,       ctl::prompt::subject,       ctl::prompt::password_label, ctl::prompt::password,
          ctl::prompt::eye,           ctl::prompt::show_password, ctl::prompt::remember,       ctl::prompt::key_file,
          ctl::prompt::key_file_path, ctl::prompt::message,       ctl::prompt::back,           ctl::prompt::open};
}

}  // namespace kovra::gui
