/*
 * Checks the menu table and the helpers that make captions and find mnemonics. The table is a flat
 * list read from top to bottom, where a row's depth alone tells which submenu it belongs to.
 * Captions depend on the language set at the moment, which is shared state, so the test that
 * changes it sets Polish again at the end.
 */
#include "gui/base/menu_bar.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

#include "core/base/i18n.hpp"
#include "core/base/product.hpp"

namespace kovra::gui {
namespace {

TEST(MenuBar, FourMenusWithMnemonicsAndUniqueCommands) {
  std::vector<std::string_view> top;
  std::set<MenuCommand> commands;
  // Starting at 0 makes the first row a top-level one. After a submenu row at depth 0 the next row
  // may be at depth 0 or 1; after a plain row at depth 1 it may not be at depth 2.
  int deepest_allowed = 0;  // only a submenu row opens a deeper level
  for (const MenuRow& row : menu_tree()) {
    EXPECT_LE(row.depth, deepest_allowed) << row.caption;
    deepest_allowed = row.depth + (row.is_submenu() ? 1 : 0);
    if (row.depth == 0) {
      EXPECT_TRUE(row.is_submenu()) << row.caption;
      top.push_back(row.caption);
    }
    // Submenu rows and separators carry command 0, so they are left out of the uniqueness check.
    if (row.command != 0) {
      EXPECT_TRUE(commands.insert(row.command).second) << row.command;
    }
  }
  EXPECT_EQ(top, (std::vector<std::string_view>{"&Plik", "&Ustawienia", "&Narzędzia", "Pomo&c"}));
  // A selection that must be present, not the full list: the table may hold further commands.
  for (int id : {1001, 1002, 1003, 1004, 1101, 1102, 1103, 1104, 1201, 1216, 1301, 1302,
                         1303, 1304, 1308, 1309, 1400, 1404, 1500, 1710, 1736, 1737, 1738}) {
    EXPECT_TRUE(commands.contains(MenuCommand(id))) << id;
  }
}

TEST(MenuBar, LanguagesFollowTheRadioOrder) {
  std::vector<MenuCommand> languages;
  for (const MenuRow& row : menu_tree()) {
    // Commands are gathered in table order, so a missing, repeated or swapped language fails the
    // comparison.
    if (row.command >= 1400 && row.command <= 1404) languages.push_back(row.command);
  }
  EXPECT_EQ(languages, (std::vector<MenuCommand>{1400, 1401, 1402, 1403, 1404}));
}

TEST(MenuBar, CaptionsKeepShortcutsAndNameHostsAndVersion) {
  set_language(Language::English);
  for (const MenuRow& row : menu_tree()) {
    const std::string caption = menu_caption(row);
    if (row.command == 1001) {
      // Windows shows the text after the tab as the shortcut column, so a translation has to keep
      // it.
      EXPECT_TRUE(caption.ends_with("\tCtrl+N")) << caption;
    } else if (row.command == 1302) {
      EXPECT_TRUE(caption.ends_with(std::string(kProductHost) + ")")) << caption;
    } else if (row.command == 1301) {
      // The leading space makes the version stand alone: for 3.1.0, a caption ending in 13.1.0
      // would not pass.
      std::string suffix(1, ' ');
      suffix.append(kProgramVersion);
      EXPECT_TRUE(caption.ends_with(suffix)) << caption;
    }
  }
  set_language(Language::Polish);
}

TEST(MenuBar, MnemonicIsTheCharacterAfterTheFirstSingleAmpersand) {
  struct Case {
    std::u16string caption;
    std::optional<char16_t> mnemonic;
  };
  // A doubled ampersand is literal text and is skipped as a pair. In "&&&x" the first two are the
  // literal and the third marks x; an ampersand at the very end has nothing to mark.
  const Case cases[] = {
      {u"&plik", u'p'},        {u"pomo&c", u'c'},  {u"a&&b &c", u'c'}, {u"&&&x", u'x'},
      {u"a&&b", std::nullopt}, {u"bez", std::nullopt}, {u"koniec&", std::nullopt}, {u"&a &b", u'a'},
  };
  for (const Case& c : cases) EXPECT_EQ(caption_mnemonic(c.caption), c.mnemonic);
}

TEST(MenuBar, TypedCharacterOpensTheFirstMenuWithThatMnemonic) {
  const std::vector<std::u16string> bar = {u"&plik", u"&ustawienia", u"&narzędzia", u"pomo&c", u"&nowe"};
  // The result is a position in the bar, counted from 0.
  EXPECT_EQ(mnemonic_item(bar, u'p'), 0U);
  EXPECT_EQ(mnemonic_item(bar, u'c'), 3U);
  EXPECT_EQ(mnemonic_item(bar, u'n'), 2U) << "the first of two menus with one mnemonic";
  EXPECT_EQ(mnemonic_item(bar, u'o'), std::nullopt) << "a letter that is not after an ampersand";
  EXPECT_EQ(mnemonic_item({}, u'p'), std::nullopt);
}

}  // namespace
}  // namespace kovra::gui
