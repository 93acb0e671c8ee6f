/*
 * Feeds countdown_tick a table of label and clipboard states and checks the action and text it
 * returns for a copy that lasts 60 seconds. The clipboard question is passed as a callback, so the
 * test can also check when it gets asked.
 */
#include "gui/shell/clipboard_countdown.hpp"

#include <gtest/gtest.h>

#include "core/base/i18n.hpp"

namespace kovra::gui {
namespace {

TEST(ClipboardCountdown, Ticks) {
  set_language(Language::Polish);
  struct Case {
    const char* name;
    CountdownTick tick;
    bool clipboard_has_text;
    CountdownAction action;
    std::string text;
  };
  // The seconds left are 60 minus the elapsed ones, held at no less than 1: 59 gives 1, and 75
  // gives 1 as well. A copy that vanishes at 10 s ends the countdown with no message; at 58 s an
  // empty clipboard counts as cleared.
  const Case cases[] = {
      {"no countdown", {false, false, false, 0, false}, false, CountdownAction::None, ""},
      {"no start", {true, false, true, 0, true}, false, CountdownAction::Stop, ""},
      {"just started", {true, true, true, 0, true}, false, CountdownAction::Show,
       "Skopiowano - schowek wyczyści się za 60 s."},
      {"at 59 s", {true, true, true, 59, true}, false, CountdownAction::Show,
       "Skopiowano - schowek wyczyści się za 1 s."},
      {"past 60 s, still ours", {true, true, true, 75, true}, false, CountdownAction::Show,
       "Skopiowano - schowek wyczyści się za 1 s."},
      {"other message in the label", {true, true, false, 5, true}, false, CountdownAction::Stop, ""},
      {"user copied text at 10 s", {true, true, true, 10, false}, true, CountdownAction::StopWith, ""},
      {"cleared at 58 s", {true, true, true, 58, false}, false, CountdownAction::StopWith,
       "Schowek wyczyszczony."},
      {"replaced at 58 s", {true, true, true, 58, false}, true, CountdownAction::StopWith, ""},
  };
  for (const Case& c : cases) {
    bool asked = false;
    const CountdownStep step = countdown_tick(c.tick, [&] {
      asked = true;
      return c.clipboard_has_text;
    });
    EXPECT_EQ(step.action, c.action) << c.name;
    EXPECT_EQ(step.text, c.text) << c.name;
    // The clipboard is queried only when our copy is gone after second 57, in a started countdown
    // whose label is unchanged.
    EXPECT_EQ(asked, c.tick.elapsed_seconds > 57 && !c.tick.our_copy_on_clipboard &&
                         c.tick.label_unchanged && c.tick.started)
        << c.name;
  }
}

}  // namespace
}  // namespace kovra::gui
