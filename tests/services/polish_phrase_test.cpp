/*
 * Checks generated Polish phrases by taking them apart again. A phrase is copied out of its secret
 * buffer, stripped of the digits and symbol at its end, split into sentences and matched word by
 * word against the embedded lists. Its length is counted in characters, while a separate limit
 * applies to bytes. Phrases differ from call to call, so the tests state properties that must hold
 * for any draw instead of expected texts.
 */
#include "core/services/polish_phrase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "core/services/passphrase.hpp"
#include "core/services/word_lists.hpp"

namespace kovra {
namespace {

std::string plain(const SecretBuffer& secret) {
  const ExposedSecret bytes(secret);
  return std::string(reinterpret_cast<const char*>(bytes.bytes().data()), bytes.bytes().size());
}

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. "żółw" has 7
// bytes and counts as 4.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Empty pieces are kept: n separators give n + 1 pieces, and an empty text gives one empty piece.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> out;
  for (;;) {
    const std::size_t at = text.find(separator);
    out.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + separator.size());
  }
}

// Polish capitals take two bytes in UTF-8, so they are replaced as whole strings, while A to Z
// need one byte changed. A word that does not begin with a capital comes back unchanged, which
// expect_grammatical relies on.
std::string lower_first(std::string word) {
  static constexpr std::pair<std::string_view, std::string_view> kPolish[] = {
      {"Ą", "ą"}, {"Ć", "ć"}, {"Ę", "ę"}, {"Ł", "ł"}, {"Ń", "ń"}, {"Ó", "ó"}, {"Ś", "ś"}, {"Ź", "ź"}, {"Ż", "ż"}};
  if (!word.empty() && word[0] >= 'A' && word[0] <= 'Z') word[0] = static_cast<char>(word[0] - 'A' + 'a');
  for (const auto& [upper, lower] : kPolish) {
    if (word.starts_with(upper)) word.replace(0, upper.size(), lower);
  }
  return word;
}

// The sentences before the symbol and the digits.
std::string words_part(const std::string& phrase) {
  // Walks back from the end over the digits and then over at most one symbol: "Kot spi!12" shrinks
  // from 10 to 8 to 7 bytes, leaving "Kot spi". Full stops between sentences stay, as the walk
  // ends at the last word.
  std::size_t end = phrase.size();
  while (end > 0 && (std::isdigit(static_cast<unsigned char>(phrase[end - 1])) != 0)) --end;
  if (end > 0 && std::string_view("!@#$%^&*()_=+[]{};:,.?/").find(phrase[end - 1]) != std::string_view::npos) --end;
  return phrase.substr(0, end);
}

// The entries are views, so they are good only as long as the embedded texts they were cut from.
struct Lists {
  std::vector<std::pair<std::string_view, Gender>> subjects = gendered_word_list(embedded_phrase_subjects_text());
  std::vector<std::string_view> verbs = word_list_lines(embedded_phrase_verbs_text());
  std::vector<std::string_view> adjectives = word_list_lines(embedded_phrase_adjectives_text());

  std::optional<Gender> subject_gender(std::string_view word) const {
    for (const auto& [subject, gender] : subjects) {
      if (subject == word) return gender;
    }
    return std::nullopt;
  }
  bool is_verb(std::string_view word) const { return std::find(verbs.begin(), verbs.end(), word) != verbs.end(); }
  // The nominative form of some adjective of the list for that gender.
  bool agrees(std::string_view word, Gender gender) const {
    for (std::string_view a : adjectives) {
      // The list holds masculine forms, whose last letter is one byte and gives way to the ending:
      // "mały" becomes "mała" and "małe", while "wysoki" becomes "wysoka" and "wysokie".
      const std::string stem(a.substr(0, a.size() - 1));
      const std::string form = gender == Gender::masculine  ? std::string(a)
                               : gender == Gender::feminine ? stem + "a"
                                                            : stem + (a.back() == 'i' ? "ie" : "e");
      if (form == word) return true;
    }
    return false;
  }
};

// Each sentence opens with a capital, then [adjective] subject verb, the adjective agreeing with
// the subject's gender.
void expect_grammatical(const Lists& lists, const std::string& sentence) {
  SCOPED_TRACE(sentence);
  const auto words = split(sentence, " ");
  ASSERT_GE(words.size(), 2U);
  // Lowering changes the word only if it began with a capital, so a difference proves the capital.
  EXPECT_NE(lower_first(words[0]), words[0]);
  const std::string first = lower_first(words[0]);
  // The short form, subject and verb, is tried first. If it does not fit, the first word has to be
  // an adjective and the subject comes second.
  if (const auto gender = lists.subject_gender(first); gender && lists.is_verb(words[1])) return;
  ASSERT_GE(words.size(), 3U);
  const auto gender = lists.subject_gender(words[1]);
  ASSERT_TRUE(gender.has_value());
  EXPECT_TRUE(lists.is_verb(words[2]));
  EXPECT_TRUE(lists.agrees(first, *gender));
}

TEST(PolishPhraseTest, EveryLengthAndOptionGivesExactlyThatManyCharactersInGrammaticalSentences) {
  const Lists lists;
  for (std::uint64_t length = kPhraseMinLength; length <= kPhraseMaxLength; ++length) {
    // The two bits of options cover all four combinations: 0 is neither, 1 digits, 2 symbols, 3
    // both.
    for (int options = 0; options < 4; ++options) {
      const bool digits = (options & 1) != 0;
      const bool symbols = (options & 2) != 0;
      SCOPED_TRACE(testing::Message() << length << " digits " << digits << " symbols " << symbols);
      const auto phrase = generate_polish_phrase(length, digits, symbols);
      ASSERT_TRUE(phrase.has_value()) << phrase.error().message();
      const std::string text = plain(phrase->text);
      EXPECT_EQ(characters(text), length);
      // Polish letters take two bytes, so the byte count can exceed the length asked for and has
      // its own limit.
      EXPECT_LT(text.size(), kPhraseMaxBytes);
      EXPECT_GT(phrase->entropy_bits, 0);
      const std::string words = words_part(text);
      ASSERT_FALSE(words.empty());
      for (const std::string& sentence : split(words, ". ")) expect_grammatical(lists, sentence);
    }
  }
}

TEST(PolishPhraseTest, ReservedDigitsAndSymbolEndThePhrase) {
  struct Case {
    std::uint64_t length;
    bool digits, symbols;
    // A lower bound only, whereas the presence of the symbol is checked both ways.
    std::size_t min_digits;
    bool symbol;
  };
  // At 8 with both options the symbol is kept but the two digits are not (8 < 9).
  const Case cases[] = {{8, true, true, 0, true}, {9, true, true, 2, true}, {8, true, false, 2, false},
                        {30, false, true, 0, true}, {30, true, false, 2, false}, {55, true, true, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    for (int round = 0; round < 20; ++round) {
      const std::string text = plain(generate_polish_phrase(c.length, c.digits, c.symbols)->text);
      std::size_t digits = 0;
      while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[text.size() - 1 - digits])) != 0) {
        ++digits;
      }
      EXPECT_GE(digits, c.min_digits) << text;
      // With no symbol kept this is the last letter of a word. The set contains the full stop, so
      // the check also shows that the last sentence ends without one.
      const char before = text[text.size() - 1 - digits];
      EXPECT_EQ(std::string_view("!@#$%^&*()_=+[]{};:,.?/").find(before) != std::string_view::npos, c.symbol) << text;
    }
  }
}

TEST(PolishPhraseTest, PhrasesDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) seen.insert(plain(generate_polish_phrase(55, true, true)->text));
  // A set drops duplicates, so one repeated phrase would leave fewer than 50.
  EXPECT_EQ(seen.size(), 50U);
}

}  // namespace
}  // namespace kovra
