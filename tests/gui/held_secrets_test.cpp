/*
 * Checks that one call, wipe_every_secret, clears the secrets held in the window's state and the
 * texts shown in its controls. Window fills everything in, and a table of Piece entries asks
 * whether each part is still there. The test asks twice, before and after the wipe, so every entry
 * is shown to be held first and gone later.
 */
#include "gui/shell/held_secrets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "gui/base/control_catalogue.hpp"
#include "gui/base/control_ids.hpp"

namespace kovra::gui {
namespace {

SecretBuffer secret(std::string_view text) { return secret_from_slice(std::as_bytes(std::span(text))); }

// The window as a road that must leave no secret behind finds it: every secret held at once,
// every control that may show one filled in.
struct Window {
  OpenFlowState open;
  SecretTools tools;
  SendFlowState send;
  PdfProtectState pdf_protect;
  std::map<ControlId, std::string> texts;

  // Every piece in the table below needs something set here, so a new secret takes both a value in
  // this constructor and a row there.
  Window() {
    open.password = secret("haslo-archiwum");
    open.key_file = "C:\\klucze\\sprawa.key";
    tools.generator.result = secret("Zielony-Parasol-77");
    tools.pad.emplace();
    tools.entropy_pad = EntropyPad{{}, {{12, 40}, {13, 41}}, 2, {}};
    Vault vault;
    vault.entries.push_back({"bank", secret("haslo-banku")});
    vault.key = secret("klucz-sejfu-32-bajty");
    // The vault is filled first and then moved into the tools, so the local one must not be used
    // afterwards.
    tools.vault.vault = std::move(vault);
    tools.vault.edited_label = "bank";
    tools.vault.preview = true;
    send.kept_password = secret("haslo-przesylki");
    pdf_protect.used_password = secret("haslo-pdf-123");
    // The map gets an entry only for the listed controls. Every later lookup uses at, which throws
    // for an id that was never filled, so the open prompt's password field has to be among
    // password_fields.
    for (ControlId id : password_fields()) texts[id] = "wpisane-haslo";
    texts[ctl::generator::result] = "Zielony-Parasol-77";
    for (ControlId id : password_message_lines()) texts[id] = "Hasło musi mieć co najmniej 5 znaków.";
  }
};

struct Piece {
  std::string_view name;
  // Returns true while the piece is still held, either in the state or on screen.
  std::function<bool(const Window&)> left;
};

// One remaining text is enough for true, and an empty list of ids gives false.
bool any_text_left(const Window& window, std::span<const ControlId> ids) {
  return std::ranges::any_of(ids, [&](ControlId id) { return !window.texts.at(id).empty(); });
}

// Each of the three roads (a task cancelled, the installer ending the program, the window closing)
// ends in clear_pending_open, whatever screen it leaves from; none of them may leave any piece.
TEST(HeldSecrets, EveryRoadThatMustLeaveNoSecretWipesEveryPiece) {
  // Several secrets have two rows, one for the stored value and one for the text in the control,
  // because clearing one does not clear the other. Rows that join two conditions with "or" count
  // as wiped only when both parts are gone.
  const Piece pieces[] = {
      {"the open password", [](const Window& w) { return w.open.password.has_value(); }},
      {"the open password's field", [](const Window& w) { return !w.texts.at(ctl::prompt::password).empty(); }},
      {"the open prompt's key file", [](const Window& w) { return w.open.key_file.has_value(); }},
      {"the generator's secret", [](const Window& w) { return w.tools.generator.result.has_value(); }},
      {"the generator's shown result", [](const Window& w) { return !w.texts.at(ctl::generator::result).empty(); }},
      {"the pad's samples",
       [](const Window& w) { return w.tools.pad.has_value() || w.tools.entropy_pad.has_value(); }},
      {"the vault's open entries", [](const Window& w) { return w.tools.vault.vault.has_value(); }},
      {"the vault's entry in the edit form",
       [](const Window& w) { return w.tools.vault.edited_label.has_value() || w.tools.vault.preview; }},
      {"the parcel's kept password", [](const Window& w) { return w.send.kept_password.has_value(); }},
      {"the PDF protection's password", [](const Window& w) { return w.pdf_protect.used_password.has_value(); }},
      {"a password field", [](const Window& w) { return any_text_left(w, password_fields()); }},
      {"a message quoting a password rule", [](const Window& w) { return any_text_left(w, password_message_lines()); }},
  };
  for (const std::string_view road : {"a task cancelled", "the installer ending the program", "the window closing"}) {
    // A fresh window for each round, since the wipe empties the previous one.
    Window window;
    // Without this check a piece that was never filled in would pass the test after the wipe.
    // ASSERT stops the test at the first such piece.
    for (const Piece& piece : pieces) ASSERT_TRUE(piece.left(window)) << piece.name << " was not held to begin with";
    // The states are handed over together, while the controls are reached through the callback,
    // which here empties the matching text in the map.
    wipe_every_secret({window.open, window.tools, window.send, window.pdf_protect},
                      [&window](ControlId id) { window.texts.at(id).clear(); });
    for (const Piece& piece : pieces) EXPECT_FALSE(piece.left(window)) << road << " left " << piece.name;
  }
}

}  // namespace
}  // namespace kovra::gui
