// The password screen shows the archive's second factor and the vault option only to an archive;
// a PDF's password, for the preview or for the link analysis, is asked without them.
#include "gui/screens/open/open_controls.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "gui/base/control_lists.hpp"

namespace kovra::gui {
namespace {

TEST(PasswordPromptTest, EachAskerSeesOnlyItsControls) {
  const std::vector<ControlId> archive = {301, 302, 303, 304, 305, 306, 312, 310, 311, 307, 308, 309};
  const std::vector<ControlId> pdf = {301, 302, 303, 304, 305, 306, 307, 308, 309};
  struct Case {
    bool preview_pdf, link_pdf;
    PasswordPromptKind kind;
    bool factors;
    const std::vector<ControlId>& controls;
  };
  const Case cases[] = {
      {false, false, PasswordPromptKind::Archive, true, archive},
      {true, false, PasswordPromptKind::PreviewPdf, false, pdf},
      {false, true, PasswordPromptKind::LinkPdf, false, pdf},
      {true, true, PasswordPromptKind::PreviewPdf, false, pdf},
  };
  for (const Case& c : cases) {
    const PasswordPromptKind kind = password_prompt_kind(c.preview_pdf, c.link_pdf);
    EXPECT_EQ(kind, c.kind) << c.preview_pdf << c.link_pdf;
    EXPECT_EQ(prompt_offers_archive_factors(kind), c.factors);
    EXPECT_EQ(password_prompt_controls(kind), c.controls);
    // The screen shows what the decision gives, for the state the window keeps.
    ScreenState state;
    state.prompt_for_pdf_password = c.preview_pdf;
    state.prompt_for_link_pdf_password = c.link_pdf;
    EXPECT_EQ(screen_control_ids(state, Screen::OpenPassword), c.controls);
  }
}

}  // namespace
}  // namespace kovra::gui
