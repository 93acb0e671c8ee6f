// The secrets the window keeps between messages and their one wipe. Every road that must leave
// no secret behind (a task cancelled, the installer ending the program, the window closing)
// reaches it through clear_pending_open, after the flows have taken back what they show of them:
//
//   wipe_every_secret({app.open, app.secrets, app.send, app.pdf_protect},
//                     [&app](ControlId id) { set_control_text(app, id, ""); });
#pragma once

#include <functional>
#include <span>

#include "gui/base/geometry.hpp"
#include "gui/screens/open/open_state.hpp"
#include "gui/screens/secrets/secret_state.hpp"
#include "gui/screens/send/send_state.hpp"
#include "gui/screens/tools/pdf_protect_state.hpp"

namespace kovra::gui {

// Where the flows keep secrets: the open prompt's password and key file; the generator's result,
// the entropy pad's samples and the open vault with its entries; the prepared parcel's password;
// the last PDF protection's password.
struct HeldSecrets {
  OpenFlowState& open;
  SecretTools& tools;
  SendFlowState& send;
  PdfProtectState& pdf_protect;
};

// The message lines that may quote a refused password rule.
std::span<const ControlId> password_message_lines();

// Drops every secret the flows hold (each SecretBuffer zeroes itself as it goes) and empties,
// through `empty_control`, every password field, the generator's shown result and the message
// lines above.
void wipe_every_secret(const HeldSecrets& held, const std::function<void(ControlId)>& empty_control);

}  // namespace kovra::gui
