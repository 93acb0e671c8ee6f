// Text to the clipboard: plain text, or a secret that stays out of clipboard history, cloud
// clipboard and clipboard monitors and is removed again after 60 seconds if still ours.
//
//   if (copy_secret_to_clipboard(app.window, password, app.tasks)) start_clipboard_countdown(app);
#pragma once

#include "gui/shell/app_windows.hpp"

#include <atomic>
#include <cstdint>
#include <string_view>

#include "core/crypto/secret.hpp"

namespace kovra::gui {

// The clipboard sequence number right after the last secret was copied; 0 = none yet.
extern std::atomic<std::uint32_t> copied_secret_sequence;

// True when the text was placed; every plain copy made on the way is wiped. The removal after
// the lifetime is a side job of the engine.
bool copy_secret_to_clipboard(HWND owner, const SecretBuffer& secret, TaskEngine& engine);
// How long a secret stays; tests shorten it.
void set_secret_clipboard_lifetime_ms(std::uint32_t milliseconds);
void copy_text_to_clipboard(HWND owner, std::string_view text);
// Empties the clipboard only while it still holds the secret we copied last.
void clear_clipboard_if_ours(HWND owner);
// Whether our copied secret is still what the clipboard holds.
bool secret_still_on_clipboard();

}  // namespace kovra::gui
