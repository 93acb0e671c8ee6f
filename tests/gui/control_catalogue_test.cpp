#include "gui/base/control_catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "gui/base/control_lists.hpp"
#include "gui/base/menu_bar.hpp"

namespace kovra::gui {
namespace {

// States that between them reach every conditional control of every screen.
std::vector<ScreenState> varied_states() {
  std::vector<ScreenState> states(6);
  states[1].password_on = true;
  states[1].save_row_open = true;
  states[1].delete_sources = true;
  states[1].sign_with_identity = true;
  states[1].custody_option = true;
  states[1].generator_mode = 2;
  states[1].generator_target_waits = true;
  states[1].send_more_shown = true;
  states[1].preview_shows_pages = true;
  states[1].preview_documents = 2;
  states[1].preview_current_in_memory = true;
  states[1].parcel_prepared = true;
  states[1].vault_form = 3;
  states[1].identity_change_form = true;
  states[1].identity_fido2_keys = 1;
  states[2] = states[1];
  states[2].format = ArchiveFormat::Zip;
  states[2].pdf_protected = true;
  states[2].parcel_prepared = false;
  states[2].vault_form = 1;
  states[2].vault_hint_wanted = true;
  states[2].send_without_password = true;
  states[3].custody_report_saveable = true;
  states[3].vault_has_hint = true;
  states[3].identity_path_set = true;
  for (std::uint8_t step = 0; step < 3; ++step) states[3 + step].wizard_step = std::uint8_t(step + 1);
  states[4].password_on = true;
  states[5].wizard_step = 4;
  return states;
}

TEST(ControlCatalogue, EachControlOnceAndEveryShownControlCreated) {
  std::set<ControlId> created;
  for (const ControlTraits& traits : control_catalogue()) {
    EXPECT_TRUE(created.insert(traits.id).second) << "created twice: " << traits.id;
  }
  for (const ScreenState& state : varied_states()) {
    for (std::uint8_t n = 0; n < kScreenCount; ++n) {
      for (ControlId id : shown_control_ids(state, static_cast<Screen>(n))) {
        EXPECT_TRUE(created.contains(id)) << "screen " << int(n) << " shows uncreated " << id;
      }
    }
  }
}

// A screen shows only what its folder says it answers (its own controls and those it borrows
// from another screen), the top bar's any-time controls or a menu command: a control that
// turns up on a screen nobody there handles is a row in the wrong screen's list.
TEST(ControlCatalogue, EveryShownControlIsAnsweredOnItsScreen) {
  const auto any_time = [](ControlId id) { return std::ranges::find(kTopBarControls, id) != std::end(kTopBarControls); };
  const auto menu_command = [](ControlId id) {
    return std::ranges::any_of(kNamedCommands, [id](const NamedCommand& row) { return row.command == id; });
  };
  for (std::uint8_t n = 0; n < kScreenCount; ++n) {
    const Screen screen = static_cast<Screen>(n);
    const auto handled = screen_handled_ids(screen);
    ASSERT_FALSE(handled.empty()) << "screen " << int(n);
    for (ControlId id : handled) EXPECT_TRUE(control_traits(id)) << "screen " << int(n) << " answers uncreated " << id;
    for (const ScreenState& state : varied_states()) {
      for (ControlId id : shown_control_ids(state, screen)) {
        const bool answered = std::ranges::find(handled, id) != handled.end();
        EXPECT_TRUE(answered || any_time(id) || menu_command(id)) << "screen " << int(n) << " shows " << id;
      }
    }
  }
}

TEST(ControlCatalogue, OrderClassesAndCaptions) {
  const auto catalogue = control_catalogue();
  EXPECT_EQ(catalogue.front().id, 1500);
  EXPECT_EQ(catalogue.back().id, 1813);
  struct Case {
    ControlId id;
    ControlClass window_class;
    std::uint32_t style;
    std::string_view caption;
    bool translated;
  };
  for (const Case& c : {Case{221, ControlClass::Button, 0x1000B, "Spakuj", true},
                        Case{252, ControlClass::Button, 0x1000B, "Kovra (.kvip)", false},
                        Case{211, ControlClass::Edit, 0x100A0, "", false},
                        Case{602, ControlClass::Edit, 0x210844, "", false},
                        Case{2408, ControlClass::Edit, 0x12080, "", false},
                        Case{403, ControlClass::Static, 0x8080, "", false},
                        Case{1732, ControlClass::Static, 0x81, "", false},
                        // A long entry name and size on the preview's line end in an ellipsis.
                        Case{802, ControlClass::Static, 0x4080, "", false},
                        Case{1731, ControlClass::Button, 0x1000B, "A\u2212", false},
                        Case{225, ControlClass::ComboBox, 0x210213, "", false},
                        Case{969, ControlClass::Trackbar, 0x10001, "", false},
                        Case{1716, ControlClass::ListView, 0x211009, "", false},
                        Case{907, ControlClass::Button, 0x1000B, "\uE7B3", false},
                        // The link queue reads the same in every language; so does the stepper glyph.
                        Case{1704, ControlClass::Button, 0x1000B, "Dodaj plik", false},
                        Case{1709, ControlClass::Button, 0x1000B, "Zakończ", false},
                        Case{2410, ControlClass::Button, 0x1000B, "\u2212", false}}) {
    const auto traits = control_traits(c.id);
    ASSERT_TRUE(traits) << c.id;
    EXPECT_EQ(traits->window_class, c.window_class) << c.id;
    EXPECT_EQ(traits->style, c.style) << c.id;
    EXPECT_EQ(traits->caption, c.caption) << c.id;
    EXPECT_EQ(traits->translated, c.translated) << c.id;
  }
  EXPECT_EQ(list_columns(503).size(), 4u);
  EXPECT_FALSE(list_columns(503)[3].translated);
  // Every list view has its columns: a report list without any paints nothing at all.
  for (const ControlTraits& traits : control_catalogue()) {
    if (traits.window_class == ControlClass::ListView) {
      EXPECT_FALSE(list_columns(traits.id).empty()) << traits.id;
    }
  }
  EXPECT_EQ(list_columns(702).size(), 3u);
  EXPECT_TRUE(list_columns(702)[1].right_aligned);
  EXPECT_TRUE(list_single_selection(245));
  EXPECT_TRUE(list_single_selection(902));
  EXPECT_FALSE(list_single_selection(1716));
}

// A trait the window's code never reads for the control's class is a mistake in the row: a
// label given a button look or a button given a frame would silently draw as before.
TEST(ControlCatalogue, EachRowsTraitsFitItsClass) {
  std::set<std::uint8_t> ranks;
  for (const ControlTraits& row : control_catalogue()) {
    const ControlRoles& roles = row.roles;
    const bool button = row.window_class == ControlClass::Button;
    const bool edit = row.window_class == ControlClass::Edit;
    const bool list = row.window_class == ControlClass::ListView;
    EXPECT_TRUE(button || (roles.look == ButtonLook{} && roles.command == 0)) << row.id;
    EXPECT_TRUE(edit || (roles.frame.kind == FrameKind::None && roles.text_limit == 0)) << row.id;
    EXPECT_TRUE(list || (roles.columns.empty() && !roles.single_selection)) << row.id;
    if (roles.frame.kind != FrameKind::None) {
      EXPECT_TRUE(ranks.insert(roles.frame.paint_rank).second) << "two frames of rank " << int(roles.frame.paint_rank);
    }
  }
}

// What clear_password_fields empties: every field a password is typed into, and no shown
// result (the generator's password is its own to wipe).
TEST(ControlCatalogue, PasswordFieldsAreTheMaskedEditableOnes) {
  const std::vector<ControlId> fields = password_fields();
  const std::set<ControlId> found(fields.begin(), fields.end());
  const std::set<ControlId> expected = {
      ctl::pack::password,        ctl::pack::repeat,        ctl::prompt::password,
      ctl::send::password,        ctl::send::repeat,        ctl::vault::password,
      ctl::vault::new_password,   ctl::vault::repeat,       ctl::advanced::identity_password,
      ctl::identity::password,    ctl::identity::repeat,    ctl::identity::current_password,
      ctl::pdf_protect::password, ctl::pdf_protect::repeat,
  };
  EXPECT_EQ(found, expected);
  EXPECT_EQ(fields.size(), expected.size());
  EXPECT_FALSE(found.contains(ctl::generator::result));
}

}  // namespace
}  // namespace kovra::gui
