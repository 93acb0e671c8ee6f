/*
 * Turns the state of one timer tick into an action and a label text, checking first the label,
 * then our copy, and last how the copy went away.
 */
#include "gui/shell/clipboard_countdown.hpp"

#include <algorithm>
#include <string_view>

#include "core/base/i18n.hpp"

namespace kovra::gui {

namespace {

// After this long a changed clipboard is most likely our own clearing thread's work.
constexpr std::uint64_t kClearedAfterSeconds = 57;

}  // namespace

std::string countdown_text(std::uint64_t seconds_left) {
  const std::string n = std::to_string(std::max<std::uint64_t>(seconds_left, 1));
  return tr_format("Skopiowano - schowek wyczyści się za {0} s.", {std::string_view(n)});
}

CountdownStep countdown_tick(const CountdownTick& tick, const std::function<bool()>& clipboard_has_text) {
  if (!tick.label_set) return {CountdownAction::None, {}};
  if (!tick.started || !tick.label_unchanged) return {CountdownAction::Stop, {}};
  if (tick.our_copy_on_clipboard) {
    // The subtraction is unsigned, so 61 elapsed seconds would wrap; they give 0 instead, shown as
    // 1. At 48 elapsed, 12 remain.
    const std::uint64_t left =
        tick.elapsed_seconds > kClipboardClearSeconds ? 0 : kClipboardClearSeconds - tick.elapsed_seconds;
    return {CountdownAction::Show, countdown_text(left)};
  }
  if (tick.elapsed_seconds > kClearedAfterSeconds && !clipboard_has_text()) {
    return {CountdownAction::StopWith, std::string(tr("Schowek wyczyszczony."))};
  }
  // Our copy was replaced or went away early: the empty text blanks the label.
  return {CountdownAction::StopWith, {}};
}

}  // namespace kovra::gui
