/*
 * Checks when the program offers to add the PDF module to an existing copy, how missing package
 * files are found and what the dialog says. The decision works on a plain description of the copy,
 * so it is tested with made-up values, while the search for missing files runs on a temporary
 * folder. Its result has the same form as the list that the decision takes. The dialog texts
 * follow the language set at the time, and Polish is set again afterwards.
 */
#include "gui/flows/module_offer.hpp"

#include <gtest/gtest.h>

#include "core/base/i18n.hpp"
#include "core/services/update_install.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra::gui {
namespace {

TEST(ModuleOffer, OnlyAnUpdatableInstalledCopyLackingTheModuleIsOffered) {
  using Missing = std::vector<std::string_view>;
  const Missing dll{"pdfium.dll"};
  struct Case {
    std::string_view label;
    ModuleOfferCopy copy;
    bool offered;
  };
  // The offer needs pdfium.dll or its licence among the missing names; other missing files neither
  // cause nor prevent it. The flags are, in order, portable, inside Program Files and updates off
  // by policy. The offer needs false, true, false, and each of the last three rows changes just
  // one of them.
  const Case cases[] = {
      {"module missing", {dll, false, true, false}, true},
      {"only its licence missing", {{"licencje/PDFium-LICENSE.txt"}, false, true, false}, true},
      {"among other files", {{"SPEC.md", "pdfium.dll", "licencje/Biblioteki-LICENSE.txt"}, false, true, false}, true},
      {"only the libraries' licence missing", {{"licencje/Biblioteki-LICENSE.txt"}, false, true, false}, false},
      {"nothing missing", {{}, false, true, false}, false},
      {"portable", {dll, true, true, false}, false},
      {"outside Program Files", {dll, false, false, false}, false},
      {"updates off by policy", {dll, false, true, true}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(module_offer_wanted(c.copy), c.offered) << c.label;
}

// A folder where a file belongs counts as missing; the order is the package's.
TEST(ModuleOffer, MissingFilesInThePackagesOrder) {
  testing::TempTree tree("module-offer");
  // Goes through the real list, so a file added to the package later is created here without
  // changing the test.
  for (const std::string_view name : kRequiredPackageFiles) {
    if (name != "pdfium.dll" && name != "SPEC.md") tree.file("program/" + std::string(name), "x");
  }
  // A bare check that the path exists would take this folder for the file.
  tree.folder("program/SPEC.md");
  EXPECT_EQ(missing_package_files(tree.at("program")), (std::vector<std::string_view>{"SPEC.md", "pdfium.dll"}));
  // The folder is looked at anew on each call: the module leaves the list and the deleted licence
  // joins it.
  tree.file("program/pdfium.dll", "x");
  std::filesystem::remove(tree.at("program/licencje/Biblioteki-LICENSE.txt"));
  EXPECT_EQ(missing_package_files(tree.at("program")),
            (std::vector<std::string_view>{"SPEC.md", "licencje/Biblioteki-LICENSE.txt"}));
}

TEST(ModuleOffer, DialogTextsWithTheLicenceLinkBetweenTheParts) {
  set_language(Language::Polish);
  // The version passed in appears in the instruction but not in the title.
  const ModuleOfferTexts texts = module_offer_texts("3.1.0");
  EXPECT_EQ(texts.title, "Dokończenie aktualizacji Kovra");
  EXPECT_EQ(texts.instruction, "Kovra 3.1.0 ma nowy moduł bezpiecznego podglądu PDF.");
  EXPECT_EQ(texts.accept, "Akceptuję i instaluję");
  EXPECT_EQ(texts.later, "Nie teraz");
  // Searched for as one piece with the text on both sides, so the order of the parts is checked
  // and not just their presence.
  const std::string link = "\n\nAby zainstalować moduł, zaakceptuj warunki licencji:\n\n"
                           "<a href=\"licencja\">Pokaż pełną treść licencji</a>\n\nPo akceptacji Kovra pobierze";
  const auto at = texts.content.find(link);
  ASSERT_NE(at, std::string::npos) << texts.content;
  EXPECT_TRUE(texts.content.starts_with("Moduł korzysta z biblioteki PDFium"));
  EXPECT_TRUE(texts.content.ends_with("Bez modułu Kovra działa, ale bez bezpiecznego podglądu PDF."));
  set_language(Language::English);
  // Only the label is translated. The link's target stays the same word, so it can be recognised
  // in either language.
  EXPECT_NE(module_offer_texts("3.1.0").content.find("<a href=\"licencja\">Show the full licence text</a>"),
            std::string::npos);
  set_language(Language::Polish);
  EXPECT_NE(module_licence_note().find("PDFium - BSD-3-Clause i Apache 2.0"), std::string_view::npos);
}

}  // namespace
}  // namespace kovra::gui
