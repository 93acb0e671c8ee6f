// What the secret tools of the window keep between messages: the unlocked vault and its screen's
// marks, the generator's result and target, the mouse-entropy pad with its pending secret action
// and its trail, and the running clipboard countdown. Each secret lives in a SecretBuffer;
// dropping the record wipes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/crypto/primitives.hpp"
#include "core/crypto/secret.hpp"
#include "core/services/vault.hpp"
#include "gui/base/geometry.hpp"
#include "gui/base/screens.hpp"

namespace kovra::gui {

// The actions that make a secret; the mouse-entropy pad may run before them.
enum class SecretAction : std::uint8_t { KeyFile = 0, KeyFileForPack = 1, PackPassword = 2, SendPassphrase = 3,
                                         Generator = 4 };

struct VaultSession {
  std::optional<Vault> vault;
  std::optional<std::string> edited_label;
  bool preview = false;  // the password field shows the selected entry's password, not a typed one
  std::optional<Screen> return_screen;
  // Passwords other flows asked to remember, stored once the vault is open.
  std::vector<std::pair<std::string, SecretBuffer>> pending;
};

struct GeneratorSession {
  std::optional<SecretBuffer> result;
  std::optional<ControlId> target;  // a password field of another screen
  Screen return_screen = Screen::Home;
  bool slider_sync = false;
  bool phrase_requested = false;  // the next opening starts in the Polish phrase mode
};

// The entropy pad's part that the painter does not read.
struct PadSession {
  Hasher hasher{HashFunction::sha256};
  SecretAction action = SecretAction::Generator;
  Screen return_screen = Screen::Home;
};

struct ClipboardCountdownState {
  ControlId label = 0;  // 0 while none runs
  std::chrono::steady_clock::time_point start;
  std::string shown;  // the text the countdown wrote last
};

struct TrailPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The mouse-entropy pad while it collects, as far as it is shown: the secret actions open it
// before the screen shows and take it out when they go on.
struct EntropyPad {
  Rect area;                     // stored by the layout while the pad is open
  std::vector<TrailPoint> trail;  // at most 40 points inside the area, oldest first
  std::uint64_t samples = 0;
  std::chrono::steady_clock::time_point started;
};

struct SecretTools {
  VaultSession vault;
  GeneratorSession generator;
  std::optional<PadSession> pad;
  std::optional<EntropyPad> entropy_pad;
  ClipboardCountdownState countdown;
};

}  // namespace kovra::gui
