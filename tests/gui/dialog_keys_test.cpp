/*
 * Pins the step that Escape and Enter lead to, screen by screen. escape_step needs only the
 * screen, while enter_step can also take a control id, which changes the answer on the Result
 * screen. Both return a KeyStep made of a kind, a command number and a screen, in that order, and
 * members left out of a row keep their defaults.
 */
#include "gui/flows/dialog_keys.hpp"

#include <gtest/gtest.h>

namespace kovra::gui {
namespace {

using Kind = KeyStep::Kind;

TEST(DialogKeys, EscapeByScreen) {
  // Home is the one row with an empty step. LinkQueue goes straight to another screen, so its
  // command slot holds 0 and the target comes third.
  const std::pair<Screen, KeyStep> cases[] = {
      {Screen::Home, {}},
      {Screen::LinkQueue, {Kind::ShowScreen, 0, Screen::Home}},
      {Screen::PasswordGenerator, {Kind::Command, 966}},
      {Screen::MouseEntropy, {Kind::Command, 1503}},
      {Screen::Pack, {Kind::Command, 220}},
      {Screen::NewProfile, {Kind::Command, 240}},
      {Screen::ProfileManager, {Kind::Command, 2401}},
      {Screen::Progress, {Kind::CancelTask}},
      {Screen::SendWizard, {Kind::Command, 731}},
      {Screen::SendSummary, {Kind::Command, 745}},
      {Screen::About, {Kind::Command, 1774}},
      {Screen::OpenPassword, {Kind::Command, 308}},
      {Screen::Contents, {Kind::Command, 509}},
      {Screen::PasswordVault, {Kind::Command, 913}},
      {Screen::AdvancedOptions, {Kind::Command, 275}},
      {Screen::Result, {Kind::Command, 605}},
      {Screen::Identity, {Kind::Command, 1804}},
      {Screen::PdfPreview, {Kind::FlowStep}},
      {Screen::PdfProtect, {Kind::FlowStep}},
  };
  // The failure message prints the screen as its enum number.
  for (const auto& [screen, step] : cases) EXPECT_EQ(escape_step(screen), step) << static_cast<int>(screen);
}

TEST(DialogKeys, EnterByScreen) {
  EXPECT_EQ(enter_step(Screen::Pack), (KeyStep{Kind::Command, 221}));
  EXPECT_EQ(enter_step(Screen::SendWizard), (KeyStep{Kind::Command, 732}));
  EXPECT_EQ(enter_step(Screen::SendSummary), (KeyStep{Kind::Command, 746}));
  EXPECT_EQ(enter_step(Screen::OpenPassword), (KeyStep{Kind::Command, 309}));
  EXPECT_EQ(enter_step(Screen::Contents), (KeyStep{Kind::Command, 508}));
  EXPECT_EQ(enter_step(Screen::PasswordVault), (KeyStep{Kind::Command, 908}));
  EXPECT_EQ(enter_step(Screen::Result, 1815), (KeyStep{Kind::Command, 1813}));  // the check report's case field
  EXPECT_EQ(enter_step(Screen::Result, 605), (KeyStep{Kind::Command, 605}));  // elsewhere "Gotowe"
  EXPECT_EQ(enter_step(Screen::Result), (KeyStep{Kind::Command, 605}));
  EXPECT_EQ(enter_step(Screen::PasswordGenerator), (KeyStep{Kind::Command, 964}));
  // Enter and Escape share a command here, 275, as they do on Result with 605.
  EXPECT_EQ(enter_step(Screen::AdvancedOptions), (KeyStep{Kind::Command, 275}));
  EXPECT_EQ(enter_step(Screen::PdfProtect), (KeyStep{Kind::Command, 1843}));
  // Enter gives the default step on these nine screens, even where Escape has a command, as on
  // About and Identity.
  for (Screen screen : {Screen::Home, Screen::Progress, Screen::About, Screen::LinkQueue, Screen::Identity,
                        Screen::MouseEntropy, Screen::NewProfile, Screen::ProfileManager, Screen::PdfPreview}) {
    EXPECT_EQ(enter_step(screen), KeyStep{}) << static_cast<int>(screen);
  }
}

}  // namespace
}  // namespace kovra::gui
