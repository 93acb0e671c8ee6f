/*
 * Resets the flows' stored secrets first, then blanks the controls that show or quote them through
 * the caller's callback, so this code touches no window itself.
 */
#include "gui/shell/held_secrets.hpp"

#include "gui/base/control_catalogue.hpp"
#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

constexpr ControlId kPasswordMessageLines[] = {ctl::pack::status, ctl::prompt::message, ctl::send::message,
                                                ctl::vault::message};

void wipe_secret_tools(SecretTools& tools) {
  tools.generator.result.reset();
  tools.pad.reset();
  tools.entropy_pad.reset();
  tools.vault.vault.reset();
  tools.vault.edited_label.reset();
  tools.vault.preview = false;
}

}  // namespace

std::span<const ControlId> password_message_lines() { return kPasswordMessageLines; }

// empty_control must hold a callable: an empty std::function would throw at the first control,
// with the stored secrets already reset but their texts still on display.
void wipe_every_secret(const HeldSecrets& held, const std::function<void(ControlId)>& empty_control) {
  held.open.password.reset();
  held.open.key_file.reset();
  wipe_secret_tools(held.tools);
  held.send.kept_password.reset();
  held.pdf_protect.used_password.reset();
  for (ControlId id : password_fields()) empty_control(id);
  empty_control(ctl::generator::result);
  for (ControlId id : kPasswordMessageLines) empty_control(id);
}

}  // namespace kovra::gui
