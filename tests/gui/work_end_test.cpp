#include "gui/flows/work_end.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "gui/base/control_ids.hpp"
#include "gui/flows/command_router.hpp"
#include "gui/flows/dialog_keys.hpp"

namespace kovra::gui {
namespace {

// The window registers each ending command as the one owner of its (screen, id); every way out
// of the result and contents screens, click or key, must reach it and nothing else.
TEST(WorkEnd, EveryWayOutOfTheResultAndContentsScreensReturnsToTheStartOfItsMode) {
  for (const bool pdf_mode : {false, true}) {
    CommandRouter router;
    std::vector<Screen> returned_to;
    for (const WorkEnd& end : work_ending_commands()) {
      router.on_screen(end.screen, {end.command}, [&](ControlId) { returned_to.push_back(start_screen(pdf_mode)); });
    }
    // The flows' own handlers run after the screen's owner, so none of them may see these.
    router.add_sub_handler([](ControlId id) {
      ADD_FAILURE() << "a flow handler saw " << id;
      return true;
    });
    EXPECT_TRUE(router.double_claims().empty());
    struct Way {
      Screen screen;
      KeyStep step;
    };
    const KeyStep click_done{KeyStep::Kind::Command, ctl::result::done};
    const KeyStep click_back{KeyStep::Kind::Command, ctl::contents::back};
    const Way ways[] = {
        {Screen::Result, click_done},
        {Screen::Result, enter_step(Screen::Result)},
        {Screen::Result, escape_step(Screen::Result)},
        {Screen::Contents, click_back},
        {Screen::Contents, escape_step(Screen::Contents)},
    };
    for (const Way& way : ways) {
      ASSERT_EQ(way.step.kind, KeyStep::Kind::Command);
      EXPECT_EQ(router.dispatch(way.step.command, {way.screen, false}), CommandOutcome::Handled);
    }
    const Screen start = pdf_mode ? Screen::PdfProtect : Screen::Home;
    EXPECT_EQ(returned_to, std::vector<Screen>(std::size(ways), start)) << pdf_mode;
  }
}

}  // namespace
}  // namespace kovra::gui
