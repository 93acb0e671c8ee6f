// The password generator screen's choices: what each mode puts into its value field and labels,
// how the value field reads, which value each mode accepts, and the result line with its entropy
// estimate. Drawing the words of the word mode lives here too, on the core word list and draws.
//
//   const auto value = parse_generator_value(control_text(app, ctl::generator::length));
//   if (auto refusal = generator_value_refusal(mode, value); !refusal.empty()) show(tr(refusal));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/crypto/secret.hpp"
#include "gui/base/geometry.hpp"
#include "gui/base/screens.hpp"

namespace kovra::gui {

enum class GeneratorMode : std::uint8_t { Characters = 0, Words = 1, Phrase = 2 };

struct GeneratorModeTexts {
  std::string_view value;  // the value field's text when the mode is chosen
  std::string_view label;  // ctl::generator::length_label, Polish
  std::string_view range;  // ctl::generator::length_range, Polish
};
GeneratorModeTexts generator_mode_texts(GeneratorMode mode);

struct GeneratorGroups {
  bool lower = true, upper = true, digits = true, symbols = true;
};

// An unsigned decimal: an optional "+" and digits only, within 64 bits.
std::optional<std::uint64_t> parse_generator_value(std::string_view text);

// The refusal (Polish, untranslated) for a value the mode cannot use, or empty. The character
// mode leaves its range and groups to the core generator, which refuses with its own texts.
std::string_view generator_value_refusal(GeneratorMode mode, std::optional<std::uint64_t> value);

// The phrase slider's position for a value text: 55 when not a number, else clamped to 8-100.
std::uint64_t phrase_slider_position(std::string_view text);

double character_password_bits(std::uint64_t length, const GeneratorGroups& groups);
double word_password_bits(std::uint64_t words, const GeneratorGroups& groups);

// "Wygenerowano nowe hasło (20 znaków, około 129 bitów entropii)." translated, with the note on
// Polish letters in the phrase mode.
std::string generated_info_text(GeneratorMode mode, std::size_t characters, double bits);

// Words of the built-in list joined by "-", each capitalised with `upper`, then one digit with
// `digits` and one symbol (the generator's set without "-") with `symbols`.
Result<SecretBuffer> generate_word_password(std::uint64_t words, const GeneratorGroups& groups);

// Unicode characters of UTF-8 text, as the result line counts them.
std::size_t utf8_characters(std::string_view text);

// Where "Użyj tego hasła" puts the result: the password field the generator was opened for and
// the field that repeats it. None when the generator has no target, or the target no longer
// stands on the screen it returns to (a vault locked meanwhile): then it only closes.
struct GeneratorFill {
  ControlId field = 0;
  std::optional<ControlId> repeat;
  bool operator==(const GeneratorFill&) const = default;
};
std::optional<GeneratorFill> generator_fill(std::optional<ControlId> target, Screen return_screen,
                                            bool target_on_vault_screen);

}  // namespace kovra::gui
