// The menu bar's items against the dispatcher's rows: every item reaches an action at its stage,
// the items that must work while a task runs do, and Alt+letter finds one menu per letter.
#include "gui/flows/menu_commands.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/base/utf16.hpp"
#include "gui/flows/command_router.hpp"
#include "gui/base/menu_bar.hpp"

namespace kovra::gui {
namespace {

// Keeps the table's order and any duplicates, so that the first test can notice an item listed
// twice.
std::vector<MenuCommand> menu_items() {
  std::vector<MenuCommand> items;
  for (const MenuRow& row : menu_tree()) {
    if (row.command != 0) items.push_back(row.command);
  }
  return items;
}

TEST(MenuCommands, EveryMenuItemHasExactlyOneRowAndEveryRowIsAnItem) {
  std::map<MenuCommand, int> rows;
  for (const MenuCommandRow& row : menu_command_rows()) ++rows[row.command];
  std::set<MenuCommand> items;
  for (MenuCommand item : menu_items()) {
    EXPECT_TRUE(items.insert(item).second) << "item " << item << " twice in the menu";
    // For an item without a row, operator[] adds a count of 0, which fails here. The added key is
    // an item, so the reverse check below does not report it a second time.
    EXPECT_EQ(rows[item], 1) << "item " << item;
  }
  for (const auto& [command, count] : rows) EXPECT_TRUE(items.contains(command)) << "row " << command;
  EXPECT_EQ(menu_command_stage(1001), CommandStage::Gated);
  EXPECT_EQ(menu_command_stage(221), std::nullopt) << "a button, not a menu item";
}

// The router with every row registered the way the window registers it.
TEST(MenuCommands, WalkingTheTreeThroughTheDispatcher) {
  // These commands must be handled on each screen tried below. The others are expected to be
  // ignored on the progress and mouse-entropy screens and handled on the home screen.
  const std::set<MenuCommand> while_task_runs = {1003, 1101, 1102, 1103, 1104, 1203, 1301, 1305, 1306, 1307,
                                                 1308, 1309, 1400, 1401, 1402, 1403, 1404, 1500, 1736, 1737, 1738};
  CommandRouter router;
  std::vector<ControlId> ran;
  for (MenuCommand item : menu_items()) router.on_menu(item, [&ran](ControlId id) { ran.push_back(id); });
  EXPECT_TRUE(router.menu_commands_without_action().empty());
  for (MenuCommand item : menu_items()) {
    const bool any_time = while_task_runs.contains(item);
    const auto expected = any_time ? CommandOutcome::Handled : CommandOutcome::Ignored;
    EXPECT_EQ(router.dispatch(item, {Screen::Progress, true}), expected) << item;
    // The flag is false here, so the screen alone has to hold the gated commands back.
    EXPECT_EQ(router.dispatch(item, {Screen::MouseEntropy, false}), expected) << item;
    // An any-time command has already run twice above; without clearing, ran would hold three
    // entries instead of one.
    ran.clear();
    EXPECT_EQ(router.dispatch(item, {Screen::Home, false}), CommandOutcome::Handled) << item;
    EXPECT_EQ(ran, std::vector<ControlId>{item});
  }
}

TEST(MenuCommands, AnItemWithoutActionOrAtTheWrongStageIsReported) {
  CommandRouter router;
  for (MenuCommand item : menu_items()) {
    // Each command left out here fails in its own way: 1001 gets no action at all, 1101 is known
    // only to a sub-handler, and 1209 is registered for the wrong stage.
    if (item != 1001 && item != 1101 && item != 1209) router.on_menu(item, [](ControlId) {});
  }
  router.any_time({1209}, [](ControlId) {});    // would open the vault over a running task
  router.add_sub_handler([](ControlId id) { return id == 1101; });  // invisible to the table
  EXPECT_EQ(router.menu_commands_without_action(), (std::vector<MenuCommand>{1001, 1101, 1209}));
}

// A failed conversion gives an empty caption, which has no mnemonic.
std::u16string as_utf16(const std::string& text) {
  return utf32_to_utf16(utf8_to_utf32_lossy(text)).value_or(u"");
}

// Folds A to Z only; other letters are compared as they are.
char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Siblings share their parent's key: the position of the submenu row above them (-1 for the bar).
TEST(MenuCommands, MnemonicsAreUniqueWithinEachMenuInEveryLanguage) {
  for (Language language : {Language::Polish, Language::English, Language::German, Language::French, Language::Czech}) {
    set_language(language);
    std::map<int, std::set<char16_t>> taken;
    // A stack of the open submenus. With a submenu row at index 0 it becomes {-1, 0}, so rows at
    // depth 1 use key 0; the next row at depth 0 cuts it back to {-1}.
    std::vector<int> parents = {-1};
    const auto tree = menu_tree();
    int top_level_with_mnemonic = 0;
    for (std::size_t at = 0; at < tree.size(); ++at) {
      const MenuRow& row = tree[at];
      parents.resize(row.depth + 1U);
      const auto mnemonic = caption_mnemonic(as_utf16(menu_caption(row)));
      if (mnemonic) {
        EXPECT_TRUE(taken[parents.back()].insert(lower(*mnemonic)).second)
            << menu_caption(row) << " in language " << static_cast<int>(language);
        if (row.depth == 0) ++top_level_with_mnemonic;
      }
      // Pushed after the row's own mnemonic is recorded, so the row counts among its siblings and
      // not among its children.
      if (row.is_submenu()) parents.push_back(static_cast<int>(at));
    }
    // Uniqueness alone would still hold if a translation lost its ampersand, so the menus in the
    // bar that have a mnemonic are counted too.
    EXPECT_EQ(top_level_with_mnemonic, 4) << "language " << static_cast<int>(language);
  }
  set_language(Language::Polish);
}

}  // namespace
}  // namespace kovra::gui
