/*
 * Builds a random phrase of Polish sentences that comes out at exactly the requested number of
 * characters. generate_polish_phrase sets aside room for digits and a symbol and gives the rest to
 * draw_phrase as a budget; draw_sentence spends it on up to three sentences, and digits fill what
 * they leave. Attempt carries the running length and the estimated bits through these steps, so
 * each drawn part must be counted in both. Lengths are in characters, but the finished text also
 * has a limit in bytes, and going over it causes a fresh draw.
 */
#include "core/services/polish_phrase.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/services/passphrase.hpp"
#include "core/services/word_lists.hpp"

namespace kovra {

namespace {

using Tagged = std::vector<std::pair<std::string_view, Gender>>;

constexpr std::string_view kPhraseSymbols = "!@#$%^&*()_=+[]{};:,.?/";  // the generator's, without "-"
constexpr std::size_t kSentenceMinRoom = 6;
constexpr std::size_t kSentenceGap = 2;  // ". "
constexpr int kMaxSentences = 3;
// Used for words drawn from a whole list, as log2(256) = 8; a list of another size would make the
// estimate wrong. Subjects and verbs are drawn from filtered lists and counted by their real
// number of candidates.
constexpr double kListBits = 8;  // every list has 256 lines

// The words are views, not copies. One set is built for each generate_polish_phrase call and
// serves all its attempts.
struct PhraseLists {
  std::vector<std::string_view> adjectives = word_list_lines(embedded_phrase_adjectives_text());
  Tagged subjects = gendered_word_list(embedded_phrase_subjects_text());
  std::vector<std::string_view> verbs = word_list_lines(embedded_phrase_verbs_text());
  Tagged objects = gendered_word_list(embedded_phrase_objects_text());
  std::vector<std::string_view> places = word_list_lines(embedded_phrase_places_text());
};

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "żółw" is 7 bytes but 4
// characters.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Masculine stays; feminine takes "a" (subject) or "ą" (object); neuter takes "e", or "ie" after i.
std::string inflect(std::string_view adjective, Gender gender, bool object) {
  // Cuts one byte, so the adjective must not be empty and must end in a single-byte letter. "nowy"
  // gives "nowa", "nową" or "nowe", and "szybki" gives the neuter "szybkie", one character longer
  // than the base form.
  std::string form(adjective.substr(0, adjective.size() - 1));
  const char last = adjective.back();
  switch (gender) {
    case Gender::masculine: return std::string(adjective);
    case Gender::feminine: return form.append(object ? "ą" : "a");
    case Gender::neuter: return form.append(last == 'i' ? "ie" : "e");
  }
  return std::string(adjective);
}

// A feminine object ending in "a" takes the accusative "ę".
std::string object_form(std::string_view noun, Gender gender) {
  // The character count stays the same, but the text grows by a byte, since "ę" takes two.
  if (gender == Gender::feminine && noun.ends_with('a')) return std::string(noun.substr(0, noun.size() - 1)).append("ę");
  return std::string(noun);
}

// The first letter as a capital when it keeps its UTF-8 length: a-z and the Polish letters.
void capitalise(std::string& text) {
  static constexpr std::pair<std::string_view, std::string_view> kPolish[] = {
      {"ą", "Ą"}, {"ć", "Ć"}, {"ę", "Ę"}, {"ł", "Ł"}, {"ń", "Ń"}, {"ó", "Ó"}, {"ś", "Ś"}, {"ź", "Ź"}, {"ż", "Ż"}};
  if (text.empty()) return;
  if (text[0] >= 'a' && text[0] <= 'z') {
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return;
  }
  for (const auto& [lower, upper] : kPolish) {
    if (text.starts_with(lower)) text.replace(0, lower.size(), upper);
  }
}

// Clearing alone would leave the letters in memory, so they are overwritten first. The string ends
// up empty and can be used again, as draw_sentence does with its subject text.
void wipe_text(std::string& text) {
  wipe(std::as_writable_bytes(std::span(text.data(), text.size())));
  text.clear();
}

// Returns positions in the list, so a random pick among them has to be mapped back through the
// result to reach the word.
template <class List, class Fits>
std::vector<std::size_t> candidates(const List& list, Fits fits) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (fits(i)) out.push_back(i);
  }
  return out;
}

struct Attempt {
  std::vector<std::string> sentences;
  std::size_t length = 0;  // characters of the sentences and their gaps
  double bits = 0;
};

// Counts `part` and the space before it into the attempt when they fit the budget.
bool take_if_room(Attempt& attempt, std::string_view part, std::size_t budget) {
  const std::size_t added = 1 + characters(part);
  if (attempt.length + added > budget) return false;
  attempt.length += added;
  attempt.bits += kListBits;
  return true;
}

// One sentence into the room left, or none when not even a subject and a verb fit.
Result<bool> draw_sentence(const PhraseLists& lists, Attempt& attempt, std::size_t budget) {
  const std::size_t gap = attempt.sentences.empty() ? 0 : kSentenceGap;
  // Also keeps the unsigned subtraction below from wrapping.
  if (budget < attempt.length + gap + kSentenceMinRoom) return false;
  const std::size_t room = budget - attempt.length - gap;
  // A subject qualifies only if the shortest verb still fits after it, so the verb candidates
  // below cannot be empty.
  std::size_t shortest_verb = SIZE_MAX;
  for (auto verb : lists.verbs) shortest_verb = std::min(shortest_verb, characters(verb));
  const auto subjects = candidates(lists.subjects, [&](std::size_t i) {
    return characters(lists.subjects[i].first) + 1 + shortest_verb <= room;
  });
  if (subjects.empty()) return false;
  const auto subject_pick = uniform_index(subjects.size());
  if (!subject_pick) return fail(subject_pick.error());
  const auto& [subject, subject_gender] = lists.subjects[subjects[*subject_pick]];
  const auto verbs = candidates(
      lists.verbs, [&](std::size_t i) { return characters(subject) + 1 + characters(lists.verbs[i]) <= room; });
  const auto verb_pick = uniform_index(verbs.size());
  if (!verb_pick) return fail(verb_pick.error());
  attempt.bits += std::log2(static_cast<double>(subjects.size())) + std::log2(static_cast<double>(verbs.size()));
  attempt.length += gap + characters(subject) + 1 + characters(lists.verbs[verbs[*verb_pick]]);

  const std::string_view verb = lists.verbs[verbs[*verb_pick]];
  // The optional words are drawn from their full lists and dropped if too long. The order of the
  // draws sets who gets the room first: object, place, the subject's adjective, then the object's.
  // A long object can be dropped and a shorter place still fit.
  const auto object_pick = uniform_index(lists.objects.size());
  if (!object_pick) return fail(object_pick.error());
  const auto& [object, object_gender] = lists.objects[*object_pick];
  std::string object_text = object_form(object, object_gender);
  const bool has_object = take_if_room(attempt, object_text, budget);
  const auto place_pick = uniform_index(lists.places.size());
  if (!place_pick) return fail(place_pick.error());
  const std::string_view place = lists.places[*place_pick];
  const bool has_place = take_if_room(attempt, place, budget);
  const auto subject_adjective = uniform_index(lists.adjectives.size());
  if (!subject_adjective) return fail(subject_adjective.error());
  std::string subject_text = inflect(lists.adjectives[*subject_adjective], subject_gender, false);
  if (take_if_room(attempt, subject_text, budget)) {
    subject_text.append(" ");
  } else {
    // Leaves an empty string, so the subject then stands without an adjective.
    wipe_text(subject_text);
  }
  subject_text.append(subject);
  if (has_object) {
    const auto pick = uniform_index(lists.adjectives.size());
    if (!pick) return fail(pick.error());
    std::string adjective = inflect(lists.adjectives[*pick], object_gender, true);
    if (take_if_room(attempt, adjective, budget)) object_text.insert(0, adjective.append(" "));
    wipe_text(adjective);
  }
  std::string sentence = subject_text;
  // The words are joined in sentence order, not in the order drawn; absent parts are empty and add
  // no space.
  for (std::string_view part : {verb, has_object ? std::string_view(object_text) : "", has_place ? place : ""}) {
    if (!part.empty()) sentence.append(" ").append(part);
  }
  wipe_text(subject_text);
  wipe_text(object_text);
  // Done last, because the first word may be the adjective or the subject itself.
  capitalise(sentence);
  attempt.sentences.push_back(std::move(sentence));
  return true;
}

Result<char> draw_from(std::string_view alphabet) {
  const auto index = uniform_index(alphabet.size());
  if (!index) return fail(index.error());
  return alphabet[*index];
}

// The sentences, the symbol and the digits; empty when the result is too long in bytes.
Result<std::optional<PolishPhrase>> draw_phrase(const PhraseLists& lists, std::size_t budget, std::size_t digits,
                                                bool symbol) {
  Attempt attempt;
  for (int k = 0; k < kMaxSentences; ++k) {
    const auto drawn = draw_sentence(lists, attempt, budget);
    if (!drawn) return fail(drawn.error());
    // No room for another sentence is a normal end, unlike a failed random draw.
    if (!*drawn) break;
  }
  std::string text;
  for (std::size_t i = 0; i < attempt.sentences.size(); ++i) {
    // The two characters of the separator were already counted by draw_sentence as kSentenceGap.
    text.append(i == 0 ? "" : ". ").append(attempt.sentences[i]);
    wipe_text(attempt.sentences[i]);
  }
  if (symbol) {
    const auto drawn = draw_from(kPhraseSymbols);
    if (!drawn) return fail(drawn.error());
    text += *drawn;
    // One of 23 symbols adds about 4.5 bits. The symbol is outside the budget, so the length is
    // left alone.
    attempt.bits += std::log2(static_cast<double>(kPhraseSymbols.size()));
  }
  // Unused budget becomes digits even when none were reserved. For 20 characters with 2 digits and
  // a symbol reserved, the budget is 17; sentences of 15 leave 17 + 2 - 15 = 4 digits, and 15 + 1
  // + 4 = 20.
  const std::size_t padding = budget + digits - attempt.length;
  for (std::size_t i = 0; i < padding; ++i) {
    const auto drawn = draw_from(kDigitGroup);
    if (!drawn) return fail(drawn.error());
    text += *drawn;
  }
  attempt.bits += static_cast<double>(padding) * std::log2(10.0);
  // Polish letters take two bytes, so a phrase of the right length in characters can still reach
  // this limit; a text of exactly kPhraseMaxBytes is refused too.
  if (text.size() >= kPhraseMaxBytes) {
    wipe_text(text);
    return std::optional<PolishPhrase>();
  }
  PolishPhrase phrase{secret_take_bytes(std::as_writable_bytes(std::span(text.data(), text.size()))), attempt.bits};
  return std::optional<PolishPhrase>(std::move(phrase));
}

}  // namespace

Result<PolishPhrase> generate_polish_phrase(std::uint64_t length, bool digits, bool symbols) {
  const PhraseLists lists;
  const std::size_t reserved_digits = digits && length >= kPhraseMinLength + (symbols ? 1 : 0) ? 2 : 0;
  // A symbol is taken only if at least 6 characters remain for the sentences, the least
  // draw_sentence accepts: with 2 digits reserved, length 9 leaves 9 - 2 - 1 = 6.
  const std::size_t reserved_symbol = symbols && length >= 7 + reserved_digits ? 1 : 0;
  const std::size_t budget = static_cast<std::size_t>(length) - reserved_digits - reserved_symbol;
  for (int attempt = 0; attempt < kPhraseAttempts; ++attempt) {
    auto drawn = draw_phrase(lists, budget, reserved_digits, reserved_symbol == 1);
    // Only a phrase too long in bytes is drawn again; a failed random draw ends the call at once.
    if (!drawn) return fail(drawn.error());
    if (*drawn) return std::move(**drawn);
  }
  return fail(CoreError::invalid_input("Wybierz od 8 do 100 znaków."));
}

}  // namespace kovra
