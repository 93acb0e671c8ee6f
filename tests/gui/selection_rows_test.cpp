/*
 * Checks the texts describing the chosen paths: a row of name, folder and detail for each, a title
 * with their count, and the paths joined into one text.
 */
#include "gui/screens/pack/selection_rows.hpp"

#include <gtest/gtest.h>

namespace kovra::gui {
namespace {

TEST(SelectionRows, NameFolderAndDetailPerPath) {
  const std::vector<std::string> paths = {"C:\\Sprawy\\raport.pdf", "C:\\Sprawy\\Akta", "D:\\zniknal.txt", "E:\\pusty.txt"};
  std::vector<ItemFacts> facts(4);
  // Facts belong to paths by index. 1536 / 1024 gives 1,5 KB, while the fourth item keeps its
  // defaults and so gets an empty detail.
  facts[0].size = 1536;
  facts[1].folder = true;
  facts[2].unavailable = true;
  const std::vector<SelectionRow> expected = {{"raport.pdf", "C:\\Sprawy", "1,5 KB"},
                                              {"Akta\\", "C:\\Sprawy", "folder"},
                                              {"zniknal.txt", "D:\\", "niedostępny"},
                                              {"pusty.txt", "E:\\", ""}};
  EXPECT_EQ(selection_rows(paths, facts), expected);
}

TEST(SelectionRows, PackTitleCountsElements) {
  struct Case {
    std::size_t n;
    std::string_view title;
  };
  // The noun follows Polish plural rules: 3 and 24 take "elementy", but 13 takes "elementów"
  // although it also ends in 3.
  for (const Case& c : {Case{0, "Pakowanie: 0 elementów"}, Case{1, "Pakowanie: 1 element"},
                        Case{3, "Pakowanie: 3 elementy"}, Case{13, "Pakowanie: 13 elementów"},
                        Case{24, "Pakowanie: 24 elementy"}}) {
    EXPECT_EQ(pack_sources_title(c.n), c.title);
  }
  const std::vector<std::string> paths = {"C:\\a", "C:\\b"};
  // The line break stands between paths, with none after the last.
  EXPECT_EQ(pack_sources_text(paths), "C:\\a\r\nC:\\b");
  EXPECT_EQ(pack_sources_text({}), "");
}

}  // namespace
}  // namespace kovra::gui
