/*
 * Checks the text lookups, the filling of placeholders and the building of the translation table
 * against a few known rows. The chosen language is process-wide state: set_language changes what
 * the later tr calls return, so the fixture puts Polish back after each of its tests. Polish
 * answers come straight from the key, and the table is built only once another language needs it.
 * The table tests pass rows directly to translation_table and so do not depend on the language.
 */
#include "core/base/i18n.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace kovra {
namespace {

// Every test leaves the process in Polish, as it starts.
class I18nTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so a broken test cannot leave its language to tests that
  // never set one, such as PlaceholderTest.
  void TearDown() override { set_language(Language::Polish); }
};

TEST_F(I18nTest, LanguageCodesAreExact) {
  // Only the exact lower-case codes select a language. Everything else here falls back to Polish:
  // other case, a longer or shorter code, a leading space, an empty code, and "cz", since Czech is
  // "cs".
  const std::pair<const char*, Language> cases[] = {
      {"pl", Language::Polish}, {"en", Language::English}, {"de", Language::German},
      {"fr", Language::French}, {"cs", Language::Czech},   {"EN", Language::Polish},
      {"De", Language::Polish}, {"eng", Language::Polish}, {"e", Language::Polish},
      {"", Language::Polish},   {" en", Language::Polish}, {"cz", Language::Polish},
  };
  for (const auto& [code, language] : cases) {
    EXPECT_EQ(language_from_code(code), language) << code;
  }
}

TEST_F(I18nTest, TellingRowsInEveryLanguage) {
  struct Case {
    Language language;
    const char* key;
    const char* text;
  };
  // A text without a row comes back as it is, whatever the language, so a missing translation
  // shows Polish and not an empty string.
  const Case cases[] = {
      {Language::Polish, "Nieprawidłowe hasło.", "Nieprawidłowe hasło."},
      {Language::English, "Nieprawidłowe hasło.", "Incorrect password."},
      {Language::German, "Nieprawidłowe hasło.", "Falsches Passwort."},
      {Language::French, "Nieprawidłowe hasło.", "Mot de passe incorrect."},
      {Language::Czech, "Nieprawidłowe hasło.", "Nesprávné heslo."},
      {Language::French, "Zasady stanowiska:", "Stratégie du poste :"},
      {Language::Czech, "Otwórz archiwum…", "Otevřít archiv…"},
      {Language::English, "To nie jest klucz tabeli.", "To nie jest klucz tabeli."},
      // Keys match byte for byte: no trimming, no case folding.
      {Language::English, "Nieprawidłowe hasło. ", "Nieprawidłowe hasło. "},
      {Language::English, "nieprawidłowe hasło.", "nieprawidłowe hasło."},
  };
  for (const auto& c : cases) {
    set_language(c.language);
    EXPECT_EQ(tr(c.key), c.text) << c.key;
    EXPECT_EQ(tr_owned(c.key), c.text) << c.key;
  }
}

// The key is the pattern with its {0} still in place; filling it first would search for a text
// that already holds the number. Each translation then places the argument itself: with "5",
// German gives "… und 5 weitere".
TEST_F(I18nTest, FormatLooksUpBeforeFilling) {
  set_language(Language::German);
  EXPECT_EQ(tr_format("… i jeszcze {0}", {"5"}), "… und 5 weitere");
  set_language(Language::Czech);
  EXPECT_EQ(tr_format("… i jeszcze {0}", {"5"}), "… a dalších 5");
  set_language(Language::Polish);
  EXPECT_EQ(tr_format("… i jeszcze {0}", {"5"}), "… i jeszcze 5");
}

TEST(PlaceholderTest, FillingRules) {
  struct Case {
    const char* text;
    std::vector<std::string_view> args;
    const char* expected;
  };
  // A placeholder is an opening brace, an optional single plus, decimal digits and a closing
  // brace; leading zeros are allowed, so "{00}" means argument 0. Whatever else is in braces, or
  // names an argument that was not given, stays as written. 18446744073709551615 is the largest
  // 64-bit value and the next number overflows; neither may wrap round to a valid index. After a
  // brace that starts no placeholder the scan goes on with the next character, so "{a{0}" with "x"
  // gives "{ax", and doubled braces are no escape: "{{0}}" gives "{x}".
  const Case cases[] = {
      {"{1} przed {0}", {"a", "b"}, "b przed a"},
      {"{0}{0}", {"x"}, "xx"},
      {"bez argumentu", {"x"}, "bez argumentu"},
      {"{2}", {"a", "b"}, "{2}"},
      {"{}", {"a"}, "{}"},
      {"{+1}", {"a", "b"}, "b"},
      {"{+0}{+}", {"a"}, "a{+}"},
      {"{-0}", {"a"}, "{-0}"},
      {"{++0}", {"a"}, "{++0}"},
      {"{00}", {"a"}, "a"},
      {"{ 0}", {"a"}, "{ 0}"},
      {"{0 }", {"a"}, "{0 }"},
      {"{18446744073709551615}", {"a"}, "{18446744073709551615}"},
      {"{18446744073709551616}", {"a"}, "{18446744073709551616}"},
      {"koniec {", {"a"}, "koniec {"},
      {"{0", {"a"}, "{0"},
      {"{a{0}", {"x"}, "{ax"},
      {"{{0}}", {"x"}, "{x}"},
      {"{nazwa}", {"x"}, "{nazwa}"},
      {"}{0}{", {"x"}, "}x{"},
      // Argument text is inserted as it is, never scanned.
      {"{0}", {"{0}"}, "{0}"},
      {"{0}-{1}", {"{1}", "b"}, "{1}-b"},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fill_placeholders(c.text, c.args), c.expected) << c.text;
    // In Polish the lookup hands back the text itself, so tr_format must agree with plain filling
    // on every row.
    EXPECT_EQ(tr_format(c.text, c.args), c.expected) << c.text;
  }
}

// The caption is split at its first tab: the part before it is looked up, and the rest, later tabs
// included, is put back untouched. A caption with no tab is all label, and one that starts with a
// tab has an empty label that stays empty.
TEST_F(I18nTest, MenuTextTranslatesOnlyTheLabel) {
  set_language(Language::English);
  EXPECT_EQ(tr_menu_text("Otwórz archiwum…\tCtrl+O"), "Open archive…\tCtrl+O");
  EXPECT_EQ(tr_menu_text("Otwórz archiwum…\tCtrl+O\tx"), "Open archive…\tCtrl+O\tx");
  EXPECT_EQ(tr_menu_text("Otwórz archiwum…"), "Open archive…");
  EXPECT_EQ(tr_menu_text("Nieznane\tCtrl+N"), "Nieznane\tCtrl+N");
  EXPECT_EQ(tr_menu_text("\tCtrl+N"), "\tCtrl+N");
  set_language(Language::Polish);
  EXPECT_EQ(tr_menu_text("Otwórz archiwum…\tCtrl+O"), "Otwórz archiwum…\tCtrl+O");
}

// Only the opening "Zasady stanowiska:" is translated here. The reason follows it as passed in, so
// the caller supplies it in the current language.
TEST_F(I18nTest, PolicyRefusal) {
  const CoreError polish = policy_refusal_error("archiwum musi mieć hasło.");
  EXPECT_EQ(polish.kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(polish.message(), "Zasady stanowiska: archiwum musi mieć hasło.");
  set_language(Language::English);
  EXPECT_EQ(policy_refusal_error("archive needs a password.").message(),
            "Workstation policy: archive needs a password.");
}

// Runs in a fresh process, so that no earlier test has built the table.
TEST(I18nDeathTest, PolishNeverBuildsTheTable) {
  // The "threadsafe" style starts the test program again for the child instead of only forking, so
  // the child does not inherit a table built by the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code, 0 only when all the checks hold. The order matters:
  // unbuilt_before has to be read after the Polish lookups and before the switch to English. The
  // last check, that the English lookup did build the table, shows that translation_table_built()
  // can also answer true.
  EXPECT_EXIT(
      {
        set_language(Language::Polish);
        const bool same = tr("Nieprawidłowe hasło.") == "Nieprawidłowe hasło." &&
                          tr_owned("Zasady stanowiska:") == "Zasady stanowiska:" &&
                          tr_format("… i jeszcze {0}", {"7"}) == "… i jeszcze 7" &&
                          tr_menu_text("Otwórz archiwum…\tCtrl+O") == "Otwórz archiwum…\tCtrl+O" &&
                          policy_refusal_error("x").message() == "Zasady stanowiska: x";
        const bool unbuilt_before = !translation_table_built();
        set_language(Language::English);
        const bool translated = tr("Nieprawidłowe hasło.") == "Incorrect password.";
        std::exit(same && unbuilt_before && translation_table_built() && translated ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TranslationTableTest, EmbeddedTableHoldsTheTellingRows) {
  const auto rows = translation_table(embedded_texts());
  ASSERT_TRUE(rows.has_value());
  // The map is keyed by Polish text, so an equal size means that no row was dropped or merged.
  EXPECT_EQ(rows->size(), embedded_texts().size());
  const auto found = rows->find(std::string_view("… i jeszcze {0}"));
  ASSERT_NE(found, rows->end());
  // Translations are stored by position: 0 English, 1 German, 2 French, 3 Czech.
  EXPECT_EQ(found->second[2], "… et {0} de plus");
  // The data file's escapes reach the program as the characters they stand for.
  const auto note =
      rows->find(std::string_view("\r\nCzęści po 19 MB zmieszczą się w limicie 25 MB większości skrzynek pocztowych."));
  ASSERT_NE(note, rows->end());
  EXPECT_EQ(note->second[0], "\r\nParts of 19 MB fit within the 25 MB limit of most mailboxes.");
}

// Either kind of repeat rejects the whole table. In the second refusal the rows sharing "a.one"
// have another row between them, so comparing neighbours alone would not be enough. An empty list
// is still a valid, empty table.
TEST(TranslationTableTest, RowsSharingAKeyOrAPolishTextMakeNoTable) {
  const TextRow one{"a.one", "jeden", {"one", "eins", "un", "jedna"}};
  const TextRow same_text{"a.two", "jeden", {"1", "1", "1", "1"}};
  const TextRow same_key{"a.one", "dwa", {"two", "zwei", "deux", "dva"}};
  const TextRow other{"a.three", "trzy", {"three", "drei", "trois", "tři"}};
  EXPECT_FALSE(translation_table(std::array{one, same_text}).has_value());
  EXPECT_FALSE(translation_table(std::array{one, other, same_key}).has_value());
  const auto table = translation_table(std::array{one, other});
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->at("trzy")[3], "tři");
  EXPECT_TRUE(translation_table({}).has_value());
}

TEST(TranslationTableTest, TableKeepsByteOrder) {
  // "b\nc" is given before "b", so the order checked below must come from the table and not from
  // the input.
  const TextRow rows[] = {{"k.a", "b\nc", {"1", "2", "3", "4"}},
                          {"k.b", "b", {"5", "6", "7", "8"}},
                          {"k.c", "ż", {"9", "", "", ""}}};
  const auto table = translation_table(rows);
  ASSERT_TRUE(table.has_value());
  std::vector<std::string> keys;
  for (const auto& [key, row] : *table) keys.push_back(key);
  // A prefix sorts first; the byte 0xC5 of "ż" sorts after every ASCII byte.
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "b\nc", "ż"}));
  EXPECT_EQ(table->at("b\nc")[3], "4");
}

TEST(TranslationTableDeathTest, BrokenTableStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const TextRow twice[] = {{"a.one", "jeden", {"1", "2", "3", "4"}},
                           {"a.two", "jeden", {"1", "2", "3", "4"}}};
  // The second argument is a pattern looked for in what the child writes to stderr, so dying for
  // some other reason does not satisfy the test.
  EXPECT_DEATH(translation_table_or_abort(twice), "valid embedded translations");
}

}  // namespace
}  // namespace kovra
