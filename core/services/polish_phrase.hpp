// Memorable Polish phrases of an exact length in characters: one to three short sentences
// ("Rudy kangur niesie zieloną sól nad rzeką") built from the five tagged phrase lists, with the
// adjectives agreeing with their nouns, padded with digits to the length and optionally ending in
// one symbol before the digits. Every choice is a uniform draw of the secret random generator.
//
//   auto phrase = generate_polish_phrase(55, true, true);
//   if (phrase) show(phrase->text, phrase->entropy_bits);
#pragma once

#include <cstdint>

#include "core/base/error.hpp"
#include "core/crypto/secret.hpp"

namespace kovra {

inline constexpr std::uint64_t kPhraseMinLength = 8;
inline constexpr std::uint64_t kPhraseMaxLength = 100;
// A phrase of this many UTF-8 bytes or more is drawn again; after this many tries it fails.
inline constexpr std::size_t kPhraseMaxBytes = 128;
inline constexpr int kPhraseAttempts = 64;

struct PolishPhrase {
  SecretBuffer text;  // UTF-8
  double entropy_bits = 0;
};

// `length` characters (8 to 100, which the caller ensures). Two digits are kept for the end when
// `digits` is on and the length allows, one symbol when `symbols` is on; the digits pad the
// phrase to the length also when `digits` is off. Failures: the random generator's error;
// InvalidInput "Wybierz od 8 do 100 znaków." when every try came out too long in bytes.
Result<PolishPhrase> generate_polish_phrase(std::uint64_t length, bool digits, bool symbols);

}  // namespace kovra
