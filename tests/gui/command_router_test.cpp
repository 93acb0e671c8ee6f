/*
 * Registers handlers with a CommandRouter that note what they ran, then dispatches control ids and
 * checks both the outcome and who took the id. The context, a screen and a flag for a running
 * task, decides which handlers may see the command. Further tests cover dispatching from inside a
 * handler and ids claimed twice, and the last one checks the separate BorrowGuard.
 */
#include "gui/flows/command_router.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kovra::gui {
namespace {

struct RouterFixture : ::testing::Test {
  RouterFixture() {
    // Registered without an id list, this handler decides by its return value whether it took the
    // command.
    router.on_screen(Screen::About, [this](ControlId id) { return take("about", id, id == 1774); });
    router.any_time({1, 404, 1731}, [this](ControlId id) { take("any", id, true); });
    router.add_sub_handler([this](ControlId id) { return take("selection", id, id == 1717); });
    // A handler that returns false lets the id go on: 1206 is refused by "selection" and taken
    // here.
    router.add_sub_handler([this](ControlId id) { return take("tools", id, id == 1206); });
    router.on_final({101, 104, 221}, [this](ControlId id) { take("final", id, true); });
  }
  bool take(const char* stage, ControlId id, bool handled) {
    // Only handled ids are noted, so a handler that was asked and declined leaves no trace.
    if (handled) seen.push_back(std::string(stage) + ":" + std::to_string(id));
    return handled;
  }
  CommandRouter router;
  std::vector<std::string> seen;
};

TEST_F(RouterFixture, Stages) {
  struct Case {
    ControlId id;
    CommandContext context;
    CommandOutcome outcome;
    const char* taken;
  };
  // While a task runs, 404 and 1731 still get through but 1 does not, although all three are
  // any-time ids. An alias is replaced before the handlers see it: 1605 arrives as 1206, and 1603
  // as 104.
  const Case cases[] = {
      {1774, {Screen::About, false}, CommandOutcome::Handled, "about:1774"},
      {1774, {Screen::Home, false}, CommandOutcome::Unhandled, ""},
      {1731, {Screen::Progress, true}, CommandOutcome::Handled, "any:1731"},
      {404, {Screen::Progress, true}, CommandOutcome::Handled, "any:404"},
      {1, {Screen::Pack, true}, CommandOutcome::Ignored, ""},  // Enter waits for the task
      {1, {Screen::Pack, false}, CommandOutcome::Handled, "any:1"},
      {221, {Screen::Pack, true}, CommandOutcome::Ignored, ""},
      {221, {Screen::MouseEntropy, false}, CommandOutcome::Ignored, ""},
      {221, {Screen::Pack, false}, CommandOutcome::Handled, "final:221"},
      {1717, {Screen::Home, false}, CommandOutcome::Handled, "selection:1717"},
      {1605, {Screen::Home, false}, CommandOutcome::Handled, "tools:1206"},  // tile alias
      {1603, {Screen::Home, false}, CommandOutcome::Handled, "final:104"},
      {4242, {Screen::Home, false}, CommandOutcome::Unhandled, ""},
  };
  for (const Case& c : cases) {
    seen.clear();
    EXPECT_EQ(router.dispatch(c.id, c.context), c.outcome) << c.id;
    // Ignored and unhandled commands both leave the list empty; only the outcome above tells them
    // apart.
    EXPECT_EQ(seen.empty() ? std::string() : seen.front(), c.taken) << c.id;
  }
}

TEST(CommandRouter, ACommandFromANestedLoopIsIgnoredButAForwardRuns) {
  CommandRouter router;
  std::vector<ControlId> ran;
  // Starts as Handled, so the later check for Ignored fails if the nested dispatch never happens.
  CommandOutcome nested = CommandOutcome::Handled;
  router.on_final({221}, [&](ControlId id) {
    ran.push_back(id);
    // A message box's loop delivers a click meant for the window behind it.
    nested = router.dispatch(101, {});
    router.forward(101, {});
  });
  router.on_final({101}, [&](ControlId id) { ran.push_back(id); });
  EXPECT_EQ(router.dispatch(221, {}), CommandOutcome::Handled);
  EXPECT_EQ(nested, CommandOutcome::Ignored);
  // 101 appears once, from the forward; had the nested dispatch run it, it would appear twice.
  EXPECT_EQ(ran, (std::vector<ControlId>{221, 101}));
  EXPECT_FALSE(router.busy());
  EXPECT_EQ(router.dispatch(101, {}), CommandOutcome::Handled);
}

TEST(CommandRouter, EachScreenAndIdHasOneOwnerAndASecondClaimIsReported) {
  CommandRouter router;
  std::vector<std::string> ran;
  router.on_screen(Screen::Result, {603}, [&](ControlId) { ran.push_back("result"); });
  router.on_screen(Screen::Contents, {506}, [&](ControlId) { ran.push_back("contents"); });
  // A flow-wide handler that knows the id as well never sees it on the screen that owns it.
  router.add_sub_handler([&](ControlId id) {
    ran.push_back("flow");
    return id == 603;
  });
  EXPECT_EQ(router.dispatch(603, {Screen::Result, false}), CommandOutcome::Handled);
  // On Home no screen handler owns 603, so it falls through to the flow-wide one.
  EXPECT_EQ(router.dispatch(603, {Screen::Home, false}), CommandOutcome::Handled);
  EXPECT_EQ(ran, (std::vector<std::string>{"result", "flow"}));
  EXPECT_TRUE(router.double_claims().empty());

  // 601 is new here and 603 already belongs to Result, so only 603 is reported.
  router.on_screen(Screen::Result, {601, 603}, [](ControlId) {});
  router.on_final({221}, [](ControlId) {});
  router.on_final({221}, [](ControlId) {});
  router.any_time({404}, [](ControlId) {});
  router.any_time({404}, [](ControlId) {});
  using Claim = CommandRouter::Claim;
  // Claims made outside a screen carry no screen, and the order of the list matters to this
  // comparison.
  EXPECT_EQ(router.double_claims(),
            (std::vector<Claim>{{Screen::Result, 603}, {std::nullopt, 221}, {std::nullopt, 404}}));
}

TEST(BorrowGuard, ReadersShareAndAWriterIsAlone) {
  BorrowGuard guard;
  {
    // The results hold their access until the closing brace, so both readers are alive when the
    // writer is refused, and gone before the next block asks to write.
    auto first = guard.try_read();
    auto second = guard.try_read();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(guard.try_write());
  }
  {
    auto write = guard.try_write();
    ASSERT_TRUE(write);
    EXPECT_TRUE(guard.is_written());
    EXPECT_FALSE(guard.try_read());
    EXPECT_FALSE(guard.try_write());
  }
  EXPECT_TRUE(guard.is_free());
}

}  // namespace
}  // namespace kovra::gui
