/*
 * Estimates in bits how hard a password is to guess and turns that into a level from 0 to 4. The
 * pool and the run-weighted length are taken from decoded code points, while the common-password
 * and word-list checks read the UTF-8 text. Both checks can only lower the estimate, never raise
 * it. The meter functions sit on top of the score: one bypasses it for generated passwords, the
 * other puts the minimum-length message before the word of the level.
 */
#include "gui/flows/password_strength.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <cmath>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "core/config/policy.hpp"
#include "core/services/passphrase.hpp"
#include "core/system/win.hpp"

namespace kovra::gui {

namespace {

constexpr std::array<std::string_view, 17> kCommonPasswords = {
    "password", "haslo",   "hasło",  "qwerty",   "123456", "admin",  "polska",  "zaq1",    "abc123",
    "letmein",  "iloveyou", "welcome", "monkey", "dragon", "111111", "kochanie", "zaq12wsx"};
// What a run character counts for: "aaaa" weighs 1 + 3 × 0.35 = 2.05 characters.
constexpr double kRunWeight = 0.35;
// log2(10), the worth of one random decimal digit.
constexpr double kDigitBits = 3.321928094887362;
constexpr double kWeakBelow = 45;
constexpr double kMediumBelow = 65;
constexpr double kStrongBelow = 90;
constexpr std::size_t kMeterMinimumChars = 5;

// Adds up the classes that occur at least once, so "abc1" gives 26 + 10 = 36. No characters give
// 1, whose log2 is 0 rather than minus infinity.
double pool_size(std::u32string_view characters) {
  bool lower = false, upper = false, digit = false, other = false, wide = false;
  for (char32_t c : characters) {
    if (c >= 'a' && c <= 'z') lower = true;
    else if (c >= 'A' && c <= 'Z') upper = true;
    else if (c >= '0' && c <= '9') digit = true;
    else if (c < 128) other = true;
    else wide = true;
  }
  const int pool = (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) + (other ? 33 : 0) + (wide ? 64 : 0);
  return pool == 0 ? 1 : pool;
}

// A character equal to or next to the one before it adds little to a guesser's work.
double weighted_length(std::u32string_view characters) {
  double length = 0;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    // One is added on either side instead of subtracting, because char32_t is unsigned and a
    // difference would wrap. Falling pairs such as "ba" count as runs too.
    const bool run = i > 0 && (characters[i] == characters[i - 1] || characters[i] + 1 == characters[i - 1] ||
                               characters[i] == characters[i - 1] + 1);
    length += run ? kRunWeight : 1;
  }
  return length;
}

// Matches anywhere in the lowered text, so "MyPassword1" is caught by "password". One hit is
// enough; further ones do not lower the score again.
bool contains_common_password(std::string_view password) {
  const std::string lowered = unicode_lower(password);
  for (std::string_view common : kCommonPasswords) {
    if (lowered.find(common) != std::string::npos) return true;
  }
  return false;
}

// The pieces are views into text and must not outlive it. Empty pieces are kept: "a--b" gives "a",
// "" and "b", and phrase_bits relies on that to reject such a text.
std::vector<std::string_view> split_at_dashes(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t dash = text.find('-', start);
    pieces.push_back(text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) return pieces;
    start = dash + 1;
  }
}

bool is_list_word(std::string_view word, const std::vector<std::string_view>& list) {
  for (std::string_view entry : list) {
    if (entry == word) return true;
  }
  return false;
}

// Bits of a phrase of list words, each with at most one digit behind it; nothing when any
// piece is not such a word.
std::optional<double> phrase_bits(std::string_view password) {
  const std::vector<std::string_view> pieces = split_at_dashes(password);
  if (pieces.size() < 2) return std::nullopt;
  const std::vector<std::string_view>& list = builtin_word_list();
  double bits = 0;
  for (std::string_view piece : pieces) {
    double digit = 0;
    // Only one digit comes off: "kot7" is looked up as "kot", but "kot77" as "kot7".
    if (!piece.empty() && is_ascii_digit(piece.back())) {
      piece.remove_suffix(1);
      digit = kDigitBits;
    }
    const std::string word = unicode_lower(piece);
    // A piece that was only a digit is empty by now and ends the phrase. The empty-list test also
    // keeps log2 away from zero.
    if (word.empty() || list.empty() || !is_list_word(word, list)) return std::nullopt;
    // With a list of 1024 words, a word would give 10 bits and a word with a digit about 13.3.
    bits += std::log2(static_cast<double>(list.size())) + digit;
  }
  return bits;
}

// Each bound belongs to the level above it: exactly 45 bits is already level 2.
std::uint8_t level_of(double bits) {
  if (bits == 0) return 0;
  if (bits < kWeakBelow) return 1;
  if (bits < kMediumBelow) return 2;
  if (bits < kStrongBelow) return 3;
  return 4;
}

}  // namespace

std::uint8_t score_password_strength(std::string_view password) {
  if (password.empty()) return 0;
  const std::u32string characters = utf8_to_utf32_lossy(password);
  // For "abcd" this is log2(26) ≈ 4.70 times 2.05, about 9.6 bits and so level 1.
  double bits = std::log2(pool_size(characters)) * weighted_length(characters);
  if (contains_common_password(password)) bits *= 0.5;
  if (const auto phrase = phrase_bits(password)) bits = std::min(bits, *phrase);
  return level_of(bits);
}

std::uint8_t password_meter_level(std::string_view password, bool generated) {
  if (generated && !password.empty()) return 4;
  return score_password_strength(password);
}

bool below_meter_minimum(std::string_view password) { return password_length_chars(password) < kMeterMinimumChars; }

std::string_view password_meter_text(std::string_view password, std::uint8_t level) {
  constexpr std::array<std::string_view, 5> kWords = {"", "Słabe", "Średnie", "Silne", "Bardzo silne"};
  if (below_meter_minimum(password)) return "Minimum 5 znaków";
  // A level above 4 gets the last word instead of reading past the array.
  return kWords[std::min<std::size_t>(level, kWords.size() - 1)];
}

}  // namespace kovra::gui
