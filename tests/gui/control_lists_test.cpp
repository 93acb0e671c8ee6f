/*
 * Checks, on hand-picked states, the rules that decide which controls a screen lists, how a button
 * looks and which controls are drawn as chosen. Each test builds its own ScreenState, passes it to
 * the rule and compares the answer with literal ids, so no test depends on another. Most of the
 * rules are tried through small tables of cases, while two tests walk all screens or all check box
 * rows to find duplicates and gaps. The screen to list is passed as an argument, but the
 * mouse-entropy rules read the one stored in the state.
 */
#include "gui/base/control_lists.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <span>

#include "gui/base/control_catalogue.hpp"

namespace kovra::gui {
namespace {

// Looks for membership only; order and duplicates go unnoticed here and are covered by the tests
// that compare whole lists or set sizes.
bool has(const std::vector<ControlId>& ids, ControlId id) {
  return std::ranges::find(ids, id) != ids.end();
}

// Each case names some ids that must be listed and some that must not. An id in neither list is
// not checked, so a new control on a screen does not break a case.
TEST(ScreenControls, StateDependentLists) {
  struct Case {
    const char* name;
    Screen screen;
    ScreenState state;
    std::vector<ControlId> present;
    std::vector<ControlId> absent;
  };
  ScreenState password;
  password.password_on = true;
  // Copied after the password is switched on, so the two pack cases differ in the format alone:
  // ZIP keeps 218 and loses 219, 230, 231 and 232.
  ScreenState zip_password = password;
  zip_password.format = ArchiveFormat::Zip;
  ScreenState phrase;
  phrase.generator_mode = 2;
  ScreenState pdf_prompt;
  pdf_prompt.prompt_for_pdf_password = true;
  ScreenState send_plain;
  send_plain.send_without_password = true;
  const Case cases[] = {
      {"home, no password", Screen::Home, {}, {1727, 1726}, {210, 211, 215, 1743}},
      {"home, password", Screen::Home, password, {210, 215, 1743}, {1726, 1727}},
      {"pack, own format", Screen::Pack, password, {218, 219, 230, 231, 232}, {272}},
      {"pack, ZIP", Screen::Pack, zip_password, {218}, {219, 230, 231, 232}},
      {"generator, phrase", Screen::PasswordGenerator, phrase, {969}, {956, 957, 967}},
      {"generator, characters", Screen::PasswordGenerator, {}, {956, 957}, {969, 967}},
      {"open prompt, PDF", Screen::OpenPassword, pdf_prompt, {305, 309}, {310, 311, 312}},
      {"send, no password", Screen::SendWizard, send_plain, {715}, {716, 717, 722}},
  };
  for (const Case& c : cases) {
    const auto ids = screen_control_ids(c.state, c.screen);
    for (ControlId id : c.present) EXPECT_TRUE(has(ids, id)) << c.name << " lacks " << id;
    for (ControlId id : c.absent) EXPECT_FALSE(has(ids, id)) << c.name << " has " << id;
  }
}

TEST(ScreenControls, WizardStepTwoWithTarListsOnlyTheFrame) {
  ScreenState state;
  state.wizard_step = 2;
  state.format = ArchiveFormat::Tar;
  // With the password on, the short list can only come from the format, not from a missing
  // password. The comparison below also fixes the order of the ids.
  state.password_on = true;
  EXPECT_EQ(screen_control_ids(state, Screen::NewProfile),
            (std::vector<ControlId>{236, 237, 238, 241, 242, 240}));
}

TEST(ScreenControls, VaultAndIdentityFollowTheirForms) {
  ScreenState state;
  EXPECT_EQ(screen_control_ids(state, Screen::PasswordVault),
            (std::vector<ControlId>{901, 912, 914, 913, 908, 905, 906, 907, 920}));
  state.vault_form = 3;
  state.vault_pick = true;
  // The pick list has to come last, so back() is checked and not mere presence.
  EXPECT_EQ(screen_control_ids(state, Screen::PasswordVault).back(), 921);
  state.identity_change_form = true;
  state.identity_fido2_keys = 1;
  const auto identity = screen_control_ids(state, Screen::Identity);
  EXPECT_TRUE(has(identity, 1825));
  EXPECT_FALSE(has(identity, 1796));
}

// Uses the shown list, which includes the top bar; 1734 stands for the bar here. A duplicate id
// makes the set smaller than the list.
TEST(ScreenControls, EveryScreenListsDistinctIdsAndTheTopBarExceptEntropy) {
  const ScreenState state;
  for (std::uint8_t n = 0; n < kScreenCount; ++n) {
    const Screen screen = static_cast<Screen>(n);
    const auto ids = shown_control_ids(state, screen);
    EXPECT_FALSE(ids.empty()) << int(n);
    EXPECT_EQ(std::set<ControlId>(ids.begin(), ids.end()).size(), ids.size()) << int(n);
    EXPECT_EQ(has(ids, 1734), screen != Screen::MouseEntropy) << int(n);
  }
}

// The whole look is compared, glyph included; a case that gives no glyph expects the default one.
// Control 1845 appears twice because its look depends on PDF mode: primary inside it, secondary
// outside.
TEST(ButtonKind, Table) {
  struct Case {
    ControlId id;
    bool pdf_mode;
    ButtonLook expected;
  };
  for (const Case& c : {Case{221, false, {ButtonKind::Primary}},
                        Case{1603, false, {ButtonKind::GlyphTile, 3}},
                        Case{1607, false, {ButtonKind::Option}},
                        Case{1745, false, {ButtonKind::CheckBox}},
                        Case{907, false, {ButtonKind::Eye}},
                        Case{1769, false, {ButtonKind::TextLink}},
                        Case{1846, false, {ButtonKind::AccentGlyph, 8}},
                        Case{1722, false, {ButtonKind::SideChooser}},
                        Case{227, false, {ButtonKind::VaultPicker}},
                        Case{1739, false, {ButtonKind::ScrollArrow, 1}},
                        Case{1740, false, {ButtonKind::ScrollArrow, 0}},
                        Case{1845, true, {ButtonKind::Primary}},
                        Case{1845, false, {ButtonKind::Secondary}},
                        Case{604, false, {ButtonKind::Secondary}}}) {
    EXPECT_EQ(button_kind(c.id, c.pdf_mode), c.expected) << c.id;
  }
}

// One state carries a choice in several groups at once, and the table pairs ids expected to be
// marked with ids that must stay unmarked. Ids such as 0 and 9999 must simply give false.
TEST(CheckedState, GroupsAndFlags) {
  ScreenState s;
  s.level = 3;
  s.cipher = 5;
  s.format = ArchiveFormat::TarXz;
  s.part_size = 4'000'000'000;
  s.generator_mode = 2;
  s.upper = false;
  s.home_mode = 2;
  s.mouse_entropy = true;
  struct Case {
    ControlId id;
    bool expected;
  };
  for (const Case& c : {Case{208, true}, Case{206, false}, Case{232, true}, Case{218, false},
                        Case{256, true}, Case{278, true}, Case{263, true}, Case{260, false},
                        Case{968, true}, Case{957, true}, Case{103, true}, Case{101, false},
                        Case{1500, true}, Case{0, false}, Case{9999, false}}) {
    EXPECT_EQ(is_control_checked(s, c.id), c.expected) << c.id;
  }
  // One byte less than 4,000,000,000 unmarks 263, so a near value does not count as that size.
  s.part_size = 3'999'999'999;
  EXPECT_FALSE(is_control_checked(s, 263));
  // The mouse_entropy flag is still set, yet the option is no longer drawn as chosen: on this
  // screen, sending without a password overrides the stored flag.
  s.screen = Screen::SendSummary;
  s.send_without_password = true;
  EXPECT_FALSE(is_control_checked(s, 1500));
}

// A check box is one row: in one folder's table only, and its flag flipped through the row is
// what the painter then shows. Every box the catalogue draws as one has a row, but the
// mouse-entropy option, which a rule draws.
TEST(CheckedState, EachCheckBoxIsOneRowReadByThePainterAndTheToggle) {
  std::set<ControlId> rows;
  for (const CheckBoxRow& row : all_check_boxes()) {
    EXPECT_TRUE(rows.insert(row.id).second) << row.id << " has two rows";
    ScreenState s;
    // The starting value is read and not assumed, since some flags, such as lower, begin switched
    // on.
    const bool before = is_control_checked(s, row.id);
    // A table of just this row makes sure the flip goes through it and not through another row
    // with the same id.
    ASSERT_TRUE(toggle_check_box(std::span(&row, 1), s, row.id));
    EXPECT_NE(is_control_checked(s, row.id), before) << row.id;
  }
  for (const ControlTraits& control : control_catalogue()) {
    if (control.roles.look.kind != ButtonKind::CheckBox || control.id == ctl::mouse_entropy::option) continue;
    EXPECT_TRUE(rows.contains(control.id)) << control.id << " is drawn as a check box without a row";
  }
  ScreenState s;
  // A box from another folder's table must be refused and the state left alone; lower is on by
  // default, so a stray flip would show in the next check.
  EXPECT_FALSE(toggle_check_box(pack_check_boxes(), s, ctl::generator::lower));
  EXPECT_TRUE(s.lower);
}

TEST(ControlLists, MouseEntropyOptionIsOffOnlyWhereAParcelGoesWithoutPassword) {
  struct Case {
    Screen screen;
    bool without_password;
    bool enabled;
  };
  // Both send screens are tried with and without a password. The last two cases set the flag on
  // other screens, where it must have no effect.
  for (const Case& c : {Case{Screen::SendWizard, true, false}, Case{Screen::SendSummary, true, false},
                        Case{Screen::SendWizard, false, true}, Case{Screen::SendSummary, false, true},
                        Case{Screen::AdvancedOptions, true, true}, Case{Screen::Pack, true, true}}) {
    ScreenState s;
    s.screen = c.screen;
    s.send_without_password = c.without_password;
    EXPECT_EQ(mouse_entropy_option_enabled(s), c.enabled) << static_cast<int>(c.screen) << c.without_password;
  }
}

}  // namespace
}  // namespace kovra::gui
