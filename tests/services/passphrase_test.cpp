/*
 * Checks the embedded Polish word lists first and then the generators that draw on them, since the
 * later tests lean on facts the earlier ones establish. Secrets are exposed and copied to plain
 * strings, phrases are split at the dash, and the pieces are looked up in the sorted built-in
 * list. Results are random, so the tests pin lengths, character groups and list membership, and
 * compare exact text only where the words are given.
 */
#include "core/services/passphrase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "core/services/word_lists.hpp"

namespace kovra {
namespace {

std::string plain(const SecretBuffer& secret) {
  const ExposedSecret bytes(secret);
  return std::string(reinterpret_cast<const char*>(bytes.bytes().data()), bytes.bytes().size());
}

// Starts with one empty piece, so a doubled or trailing separator leaves an empty string in the
// result. No built-in word is empty, so a stray dash in a phrase fails the lookup.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces(1);
  for (const char c : text) {
    if (c == separator) {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(c);
    }
  }
  return pieces;
}

// The binary search needs the list in byte order, which
// BuiltinListIs2048SortedDistinctWordsOf4To8Letters checks.
bool in_builtin_list(std::string_view word) {
  const auto& list = builtin_word_list();
  return std::binary_search(list.begin(), list.end(), word);
}

// Every line of an embedded list ends with CR LF, the last one too.
void expect_crlf_lines(std::string_view text, std::size_t lines) {
  EXPECT_TRUE(text.ends_with("\r\n"));
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), lines);
  // Counting CR apart from LF catches a line that ends in a bare LF: the CR count then falls one
  // short.
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r')), lines);
}

TEST(WordListTest, BuiltinListIs2048SortedDistinctWordsOf4To8Letters) {
  const auto& words = builtin_word_list();
  ASSERT_EQ(words.size(), kBuiltinWordCount);
  expect_crlf_lines(embedded_words_text(), kBuiltinWordCount);
  EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
  // is_sorted accepts equal neighbours, so distinctness needs the set, which drops duplicates and
  // would come out smaller.
  EXPECT_EQ(std::set<std::string_view>(words.begin(), words.end()).size(), words.size());
  for (const std::string_view word : words) {
    EXPECT_TRUE(word.size() >= 4 && word.size() <= 8) << word;
    // With only a to z, one letter is one byte, so the size check above counts letters.
    EXPECT_TRUE(std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; })) << word;
  }
  EXPECT_EQ(std::vector<std::string_view>(words.begin(), words.begin() + 3),
            (std::vector<std::string_view>{"abakan", "abakus", "abeceda"}));
  EXPECT_TRUE(in_builtin_list("kuchnia") && in_builtin_list("zwrotka"));
}

TEST(WordListTest, PhraseListsHave256LinesAndTheirGenders) {
  for (const auto text : {embedded_phrase_adjectives_text(), embedded_phrase_verbs_text(), embedded_phrase_places_text()}) {
    expect_crlf_lines(text, 256);
    // word_list_lines drops blank lines, so 256 entries from 256 lines means no line is blank.
    EXPECT_EQ(word_list_lines(text).size(), 256U);
  }
  for (const auto text : {embedded_phrase_subjects_text(), embedded_phrase_objects_text()}) {
    expect_crlf_lines(text, 256);
    EXPECT_EQ(gendered_word_list(text).size(), 256U);
  }
  for (const std::string_view adjective : word_list_lines(embedded_phrase_adjectives_text())) {
    // Polish masculine singular adjectives end in y or i, which holds the list to that one form.
    EXPECT_TRUE(adjective.ends_with('y') || adjective.ends_with('i')) << adjective;
  }
  const auto subjects = gendered_word_list(embedded_phrase_subjects_text());
  for (const Gender gender : {Gender::masculine, Gender::feminine, Gender::neuter}) {
    EXPECT_TRUE(std::any_of(subjects.begin(), subjects.end(), [&](const auto& s) { return s.second == gender; }));
  }
}

TEST(WordListTest, LinesAndTags) {
  // Spaces, tabs and CR are trimmed, blank lines vanish, and the last word counts without a line
  // end.
  EXPECT_EQ(word_list_lines("  jeden \r\n\r\ndwa\n\t\ntrzy"), (std::vector<std::string_view>{"jeden", "dwa", "trzy"}));
  EXPECT_TRUE(word_list_lines("\r\n \n").empty());
  const auto tagged = gendered_word_list("kocię|n\r\nsól|f\r\nkangur|m\r\n");
  EXPECT_EQ(tagged, (std::vector<std::pair<std::string_view, Gender>>{
                        {"kocię", Gender::neuter}, {"sól", Gender::feminine}, {"kangur", Gender::masculine}}));
  // An unknown gender tag ends the process; the death test runs the call in a child and matches
  // its error output.
  EXPECT_DEATH((void)gendered_word_list("kot|x\r\n"), "uszkodzona wbudowana lista slow");
}

TEST(RandomPasswordTest, LengthGroupsAndRefusals) {
  // Four characters with four groups leave exactly one place for each group. Repeating the draw
  // exposes a generator that only picks from the joined pool, which would soon miss one.
  for (int i = 0; i < 50; ++i) {
    const auto password = random_password({4, true, true, true, true});
    ASSERT_TRUE(password);
    const std::string text = plain(*password);
    ASSERT_EQ(text.size(), 4U);
    for (const std::string_view group : {kLowerGroup, kUpperGroup, kDigitGroup, kSymbolGroup}) {
      EXPECT_NE(text.find_first_of(group), std::string::npos) << text;
    }
  }
  const auto digits = random_password({128, false, false, true, false});
  ASSERT_TRUE(digits);
  EXPECT_EQ(plain(*digits).find_first_not_of(kDigitGroup), std::string::npos);
  const std::string kLength = "Długość hasła musi wynosić od 4 do 128 znaków.";
  EXPECT_EQ(random_password({3, true, false, false, false}).error().message(), kLength);
  // This request breaks both rules, and the length message wins, so the length is judged before
  // the groups.
  EXPECT_EQ(random_password({129, false, false, false, false}).error().message(), kLength);
  EXPECT_EQ(random_password({4, false, false, false, false}).error().message(), "Wybierz co najmniej jedną grupę znaków.");
}

TEST(PassphraseTest, ExactLengthsFromTheTargetRules) {
  // Undecorated, 9 is the shortest result: two four-letter words and a dash. Decoration adds a
  // digit per word, so one word gives 5 to 9 characters and two give at least 11. That is why 9 is
  // met by a single eight-letter word while 10 cannot be met and becomes 11.
  const struct {
    std::uint64_t asked;
    bool decorate;
    std::size_t length;
  } cases[] = {{0, false, 9}, {5, false, 9}, {9, false, 9}, {30, false, 30}, {200, false, 128},
               {10, true, 11}, {9, true, 9}, {64, true, 64}};
  for (const auto& c : cases) {
    const auto phrase = generate_word_passphrase(c.asked, c.decorate);
    ASSERT_TRUE(phrase);
    const std::string text = plain(*phrase);
    EXPECT_EQ(text.size(), c.length) << c.asked << " " << text;
    for (std::string word : split(text, '-')) {
      if (c.decorate) {
        // Must stop the test here: on a shorter piece the size minus 2 below would wrap around.
        ASSERT_GE(word.size(), 2U);
        EXPECT_TRUE(word.front() >= 'A' && word.front() <= 'Z') << text;
        EXPECT_TRUE(word.back() >= '0' && word.back() <= '9') << text;
        // Undoes the decoration for the lookup: "Kuchnia7" has 8 characters, so 6 are kept after
        // the first, giving "kuchnia".
        word = static_cast<char>(word.front() - 'A' + 'a') + word.substr(1, word.size() - 2);
      }
      EXPECT_TRUE(in_builtin_list(word)) << word;
    }
  }
}

TEST(PassphraseTest, JoiningAndCountedWords) {
  const std::vector<std::string_view> words = {"kuchnia", "zwrotka"};
  EXPECT_EQ(plain(*join_passphrase_words(words, false)), "kuchnia-zwrotka");
  EXPECT_EQ(plain(*join_passphrase_words(std::span(words).first(1), false)), "kuchnia");
  const std::string decorated = plain(*join_passphrase_words(words, true));
  ASSERT_EQ(decorated.size(), std::string("kuchnia-zwrotka").size() + 2);
  EXPECT_TRUE(decorated.starts_with("Kuchnia")) << decorated;
  // The first word takes 0 to 6, its digit 7 and the dash 8, so the second word starts at 9.
  EXPECT_EQ(decorated.substr(9, 7), "Zwrotka") << decorated;
  // The word count is clamped to 3 to 12, not refused.
  for (const auto& [asked, expected] : {std::pair{1UL, 3UL}, {6UL, 6UL}, {40UL, 12UL}}) {
    const auto phrase = generate_passphrase_words(asked);
    ASSERT_TRUE(phrase);
    const auto pieces = split(plain(*phrase), '-');
    EXPECT_EQ(pieces.size(), expected);
    for (const std::string& word : pieces) EXPECT_TRUE(in_builtin_list(word)) << word;
  }
}

}  // namespace
}  // namespace kovra
