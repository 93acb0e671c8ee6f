// Generated passwords and passphrases. Every choice is drawn from the secret random generator
// (secret_random_bytes) without bias, and every result is built straight into a SecretBuffer.
//
//   auto password = random_password({.length = 20, .lower = true, .upper = true, .digits = true});
//   auto phrase = generate_word_passphrase(30, true);   // "Kuchnia4-Zwrotka7-..." of 30 characters
//   auto words = generate_passphrase_words(6);         // six words joined by "-"
//
// The word lists are built into the program (core/services/word_lists.hpp): 2,048 Polish words
// of 4 to 8 letters, so each uniformly drawn word carries 11 bits, and the tagged lists of the
// windowed program's phrase generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/crypto/secret.hpp"

namespace kovra {

inline constexpr std::string_view kLowerGroup = "abcdefghijklmnopqrstuvwxyz";
inline constexpr std::string_view kUpperGroup = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::string_view kDigitGroup = "0123456789";
inline constexpr std::string_view kSymbolGroup = "!@#$%^&*()-_=+[]{};:,.?/";
inline constexpr std::uint64_t kPasswordMinLength = 4;
inline constexpr std::uint64_t kPasswordMaxLength = 128;
inline constexpr std::uint64_t kPassphraseMinLength = 9;
inline constexpr std::uint64_t kPassphraseMaxLength = 128;
// Tries at an exact length before the shortest longer passphrase is taken.
inline constexpr int kPassphraseAttempts = 16'384;
inline constexpr std::size_t kBuiltinWordCount = 2048;
// The word count of generate_passphrase_words is kept within these.
inline constexpr std::size_t kPassphraseMinWords = 3;
inline constexpr std::size_t kPassphraseMaxWords = 12;

struct PasswordOptions {
  std::uint64_t length = 16;  // characters, 4 to 128
  bool lower = false;
  bool upper = false;
  bool digits = false;
  bool symbols = false;
};

enum class Gender : std::uint8_t { masculine = 0, feminine = 1, neuter = 2 };

// The non-empty lines of a text, trimmed of white space, as views into it. A line ends at a line
// feed (a carriage return before it dropped); a last line without one counts.
std::vector<std::string_view> word_list_lines(std::string_view text);
// The built-in list's 2,048 words, parsed once.
const std::vector<std::string_view>& builtin_word_list();
// Lines "word|m", "word|f", "word|n" as (word, gender). The lists are data of the program: a line
// of another form is a fault of the build, which ends the process.
std::vector<std::pair<std::string_view, Gender>> gendered_word_list(std::string_view text);

// An index below m (m >= 1) without bias: 16-bit values of the secret generator, drawn again
// while at or above the largest multiple of m. The error is the generator's.
Result<std::size_t> uniform_index(std::size_t m);

// Exactly `length` characters from the chosen groups (lower, upper, digits, symbols, in that
// order), with at least one of every chosen group. Failure: InvalidInput "Długość hasła musi
// wynosić od 4 do 128 znaków.", "Wybierz co najmniej jedną grupę znaków.", the generator's error.
Result<SecretBuffer> random_password(const PasswordOptions& options);

// A passphrase of built-in words of exactly the target length in characters when one exists
// (the target raised to 9 and cut to 128 first), else the shortest longer one found in 16,384
// tries. With `decorate` each word starts with a capital and is followed by one random digit.
Result<SecretBuffer> generate_word_passphrase(std::uint64_t target_length, bool decorate);

// The words joined by "-"; with `decorate` as generate_word_passphrase decorates them.
Result<SecretBuffer> join_passphrase_words(std::span<const std::string_view> words, bool decorate);

// `count` words (kept within 3 to 12) drawn from the built-in list, joined by "-".
Result<SecretBuffer> generate_passphrase_words(std::size_t count);

}  // namespace kovra
