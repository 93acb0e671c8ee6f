// The menu bar as the window gets it: built in this process from the table, walked back.
#include "gui/shell/app_windows.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/base/i18n.hpp"
#include "gui/base/menu_bar.hpp"

namespace kovra::gui {
namespace {

// One menu item reduced to what the table also holds, so the two lists can be compared index by
// index.
struct BuiltRow {
  int depth;
  UINT id;
  std::string caption;
};

// Each row is stored before its submenu is entered, which gives the order of the flat table. A
// failed ASSERT leaves only the current call, so outer levels go on.
void walk(HMENU menu, int depth, std::vector<BuiltRow>& rows) {
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t caption[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = caption;
    // Windows reads cch as the buffer size and writes the text length back, so info is set up
    // afresh for each item.
    info.cch = 255;
    // TRUE looks items up by position, since separators and submenu rows have no command to find
    // them by.
    ASSERT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info));
    const bool separator = (info.fType & MFT_SEPARATOR) != 0;
    // The id Windows reports for a submenu or separator is no command; 0 is what the table holds
    // there.
    rows.push_back({depth, info.hSubMenu != nullptr || separator ? 0u : info.wID,
                    separator ? std::string() : narrow(caption)});
    if (info.hSubMenu != nullptr) walk(info.hSubMenu, depth + 1, rows);
  }
}

TEST(MenuBarWindow, BuiltTreeMatchesTheTableAndChecksTheLanguage) {
  set_language(Language::Polish);
  HMENU bar = build_menu_bar();
  ASSERT_NE(bar, nullptr);
  std::vector<BuiltRow> built;
  walk(bar, 0, built);
  const auto table = menu_tree();
  // Must stop here on a mismatch, because the loop indexes both lists with the same i.
  ASSERT_EQ(built.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(built[i].depth, table[i].depth) << i;
    EXPECT_EQ(built[i].id, table[i].command) << i;
    if (!table[i].is_separator()) {
      EXPECT_EQ(built[i].caption, menu_caption(table[i])) << i;
    }
  }
  MENUITEMINFOW polish{};
  polish.cbSize = sizeof(polish);
  polish.fMask = MIIM_STATE | MIIM_FTYPE;
  // FALSE looks up by command, and that search also goes into submenus.
  ASSERT_TRUE(GetMenuItemInfoW(bar, kFirstLanguageCommand, FALSE, &polish));
  EXPECT_NE(polish.fState & MFS_CHECKED, 0u);
  EXPECT_NE(polish.fType & MFT_RADIOCHECK, 0u);
  // No window owns this bar, so the test destroys it; its submenus go with it.
  DestroyMenu(bar);
}

}  // namespace
}  // namespace kovra::gui
