// Every text the main window shows in Polish has a row in the translation table, so switching
// the language never leaves a Polish caption behind.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/base/i18n.hpp"
#include "gui/base/control_catalogue.hpp"
#include "gui/base/menu_bar.hpp"
#include "gui/base/screens.hpp"

namespace kovra::gui {
namespace {

// Collects the menu captions that need a translation. Separators have no text, and the rows that
// name a language are left out.
std::vector<std::string> menu_labels() {
  std::vector<std::string> labels;
  for (const MenuRow& row : menu_tree()) {
    // The five ids from the first language command on are the language names. A sixth language
    // would need this count raised, or its name would be looked up in the table.
    const bool language_name = row.command >= kFirstLanguageCommand && row.command < kFirstLanguageCommand + 5;
    if (row.is_separator() || language_name) continue;
    // What follows a tab is not part of the translated text. Without a tab, find returns npos and
    // substr keeps the whole caption.
    labels.emplace_back(row.caption.substr(0, row.caption.find('\t')));
  }
  return labels;
}

// Gathers control captions and list column titles, but only those marked as translated; a control
// without a caption can still add columns.
std::vector<std::string> control_texts() {
  std::vector<std::string> texts;
  for (const ControlTraits& traits : control_catalogue()) {
    if (traits.translated && !traits.caption.empty()) texts.emplace_back(traits.caption);
    for (const ListColumn& column : list_columns(traits.id)) {
      if (column.translated) texts.emplace_back(column.title);
    }
  }
  return texts;
}

std::vector<std::string> screen_titles() {
  std::vector<std::string> titles;
  // The titles serve as keys into the table, which is keyed by the Polish text, so the language
  // must be Polish before they are read.
  set_language(Language::Polish);
  // Starts at 1, so the screen with value 0 is not asked for a title.
  for (std::uint8_t screen = 1; screen < kScreenCount; ++screen) {
    titles.push_back(screen_title(static_cast<Screen>(screen), false));
  }
  // The flag selects another title for this screen, which the loop above, passing false, does not
  // collect.
  titles.push_back(screen_title(Screen::OpenPassword, true));
  return titles;
}

// The texts the painter and the window's own messages put on screen.
const std::vector<std::string> kPaintedTexts = {
    "Nie dodano jeszcze plików.", "Na liście: {0}.", "element", "elementy", "elementów", "Ostatnio: {0}",
    "Spakuj pliki", "Rozpakuj archiwum", "Sprawdź linki", "Język",
    "Język zapisany. Uruchom ponownie Kovra, aby zastosować zmianę.", "Błąd", "Tekst",
    "Schowek wyczyszczony.", "Skopiowano - schowek wyczyści się za {0} s.", "Pliki · {0}", "Miejsce zapisu",
    "Ochrona", "Opcje zaawansowane", "Dodatkowa losowość",
    "Poruszaj myszą w polu. Ruch zostanie domieszany do losowania hasła albo pliku-klucza - obok losowości Windows, "
    "nigdy zamiast niej.",
    "Próbki zebrane — możesz kontynuować", "Poruszaj myszą w różnych kierunkach", "Zbieranie próbek"};

TEST(WindowTexts, EveryShownTextHasAFullTranslationRow) {
  const auto table = translation_table(embedded_texts());
  ASSERT_TRUE(table);
  for (const auto& group : {menu_labels(), control_texts(), screen_titles(), kPaintedTexts}) {
    for (const std::string& text : group) {
      const auto row = table->find(text);
      // Must stop the test, since the loop below reads through the iterator and end() has nothing
      // to read.
      ASSERT_NE(row, table->end()) << "no translation row for \"" << text << "\"";
      // A row that exists but has an empty cell would leave one language without the text, so
      // every cell is checked.
      for (const std::string& translation : row->second) {
        EXPECT_FALSE(translation.empty()) << text;
        // A placeholder the code fills must survive in every language.
        EXPECT_EQ(text.find("{0}") != std::string::npos, translation.find("{0}") != std::string::npos) << text;
      }
    }
  }
}

// The letter after a single "&" ("&&" is a literal ampersand), lower-cased when ASCII.
std::string mnemonic(std::string_view caption) {
  // The bound leaves out an "&" at the very end, which has no letter after it, and writing it as i
  // + 1 keeps an empty caption from wrapping below zero.
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    // Both characters are skipped. In "A&&B&C" the result is "c"; stepping over just the first "&"
    // would take the second one for a marker and return "b".
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    // A letter may take several bytes in UTF-8. Bytes of the form 10xxxxxx continue it, so "&Ł"
    // gives both bytes of Ł and not half a character.
    std::size_t length = 1;
    while (i + 1 + length < caption.size() && (static_cast<unsigned char>(caption[i + 1 + length]) & 0xC0) == 0x80) ++length;
    std::string letter(caption.substr(i + 1, length));
    if (letter.size() == 1 && letter[0] >= 'A' && letter[0] <= 'Z') letter[0] = static_cast<char>(letter[0] - 'A' + 'a');
    return letter;
  }
  return {};
}

TEST(WindowTexts, MenuMnemonicsAreUniqueAmongSiblingsInEveryLanguage) {
  // The language is a global setting that tr_menu_text reads, so it has to be set before the rows
  // are translated.
  for (const Language language : {Language::Polish, Language::English, Language::German, Language::French, Language::Czech}) {
    set_language(language);
    // Siblings share the index of their parent row (or -1 for the bar itself).
    std::vector<int> parents;
    // Fresh for each language, because the same letter may well be used again in another one.
    std::map<int, std::set<std::string>> taken;
    const auto rows = menu_tree();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // parents is the chain of submenus open above this row. Cutting it to the row's depth closes
      // the deeper ones: after submenu 0 and its children at depth 1, a row at depth 0 empties the
      // chain and gets parent -1. This relies on children coming directly after their parent row.
      parents.resize(rows[i].depth);
      const int parent = parents.empty() ? -1 : parents.back();
      const std::string letter = mnemonic(tr_menu_text(rows[i].caption));
      if (!letter.empty()) {
        // insert reports false when a sibling already has the letter.
        EXPECT_TRUE(taken[parent].insert(letter).second)
            << "\"" << tr_menu_text(rows[i].caption) << "\" repeats a mnemonic in language " << static_cast<int>(language);
      }
      // Pushed only after its own check, since the submenu's caption competes with its siblings
      // and not with its children.
      if (rows[i].is_submenu()) parents.push_back(static_cast<int>(i));
    }
  }
  // Puts the global language back for tests that run later in the same process.
  set_language(Language::Polish);
}

}  // namespace
}  // namespace kovra::gui
