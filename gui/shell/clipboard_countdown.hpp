// The 60-second countdown shown after a secret was copied. The window's timer asks once a second
// what to show; the answer depends only on what the label shows, the time since the copy and
// whether the clipboard still holds our copy (its sequence number), so it is decided here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kovra::gui {

inline constexpr std::uint64_t kClipboardClearSeconds = 60;

// "Skopiowano - schowek wyczyści się za 12 s." in the active language; never below 1 s.
std::string countdown_text(std::uint64_t seconds_left);

struct CountdownTick {
  bool label_set = false;
  bool started = false;
  bool label_unchanged = false;  // the label still shows the text the countdown wrote last
  std::uint64_t elapsed_seconds = 0;
  bool our_copy_on_clipboard = false;
};

enum class CountdownAction : std::uint8_t {
  None,       // no countdown runs
  Show,       // keep counting: show `text`
  Stop,       // stop and leave the label as it is
  StopWith,   // stop and put `text` into the label
};

struct CountdownStep {
  CountdownAction action = CountdownAction::None;
  std::string text;
};

// `clipboard_has_text` is asked only near the end, when the clipboard was cleared or replaced.
CountdownStep countdown_tick(const CountdownTick& tick, const std::function<bool()>& clipboard_has_text);

}  // namespace kovra::gui
