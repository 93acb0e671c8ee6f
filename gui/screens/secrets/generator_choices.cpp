/*
 * Holds the password generator's rules apart from its window: the texts of each mode, reading and
 * checking the typed number, entropy estimates, the word password itself and the fields a result
 * may fill. The typed text goes through parse_generator_value, and its optional result is what
 * generator_value_refusal judges. The functions keep no state between calls. Random draws can
 * fail, and the error is passed on to the caller.
 */
#include "gui/screens/secrets/generator_choices.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/base/i18n.hpp"
#include "core/services/passphrase.hpp"
#include "core/services/polish_phrase.hpp"
#include "gui/base/control_ids.hpp"

namespace kovra::gui {

namespace {

// These limits also appear in words in generator_mode_texts and generator_value_refusal, so they
// have to change together.
constexpr std::uint64_t kMinWords = 2;
constexpr std::uint64_t kMaxWords = 12;
constexpr std::uint64_t kDefaultPhraseLength = 55;
// Both the draw and the estimate use this set, so its size stays the same in the two.
constexpr std::string_view kWordSymbols = "!@#$%^&*()_=+[]{};:,.?/";
// The character mode's special group as the estimate counts it.
constexpr double kSpecialPool = 24;

Result<char> draw_from(std::string_view alphabet) {
  const auto index = uniform_index(alphabet.size());
  if (!index) return fail(index.error());
  return alphabet[*index];
}

}  // namespace

// The first text is the mode's starting value; the phrase's 55 matches kDefaultPhraseLength, where
// the slider rests for unreadable input.
GeneratorModeTexts generator_mode_texts(GeneratorMode mode) {
  switch (mode) {
    case GeneratorMode::Characters: return {"20", "Długość hasła", "znaków (4–128)"};
    case GeneratorMode::Words: return {"6", "Liczba słów", "słów (2–12)"};
    case GeneratorMode::Phrase: break;
  }
  return {"55", "Długość frazy", "znaków (8–100)"};
}

// Accepts digits after at most one plus sign. Empty text, a lone plus, spaces and a minus sign all
// give nullopt.
std::optional<std::uint64_t> parse_generator_value(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since value * 10 + digit would otherwise wrap round to a small
    // number that looks valid.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// An empty view means the value is accepted. Text that could not be parsed is refused in every
// mode.
std::string_view generator_value_refusal(GeneratorMode mode, std::optional<std::uint64_t> value) {
  switch (mode) {
    case GeneratorMode::Characters: return value ? "" : "Długość hasła musi wynosić od 4 do 128 znaków.";
    case GeneratorMode::Words: return value && *value >= kMinWords && *value <= kMaxWords ? "" : "Wybierz od 2 do 12 słów.";
    case GeneratorMode::Phrase: break;
  }
  return value && *value >= kPhraseMinLength && *value <= kPhraseMaxLength ? "" : "Wybierz od 8 do 100 znaków.";
}

// A number outside the range moves to the nearer end.
std::uint64_t phrase_slider_position(std::string_view text) {
  const auto value = parse_generator_value(text);
  return value ? std::clamp(*value, kPhraseMinLength, kPhraseMaxLength) : kDefaultPhraseLength;
}

// Each group that is switched on adds its size to the pool. All four give 86 characters, so a
// length of 20 is about 20 * 6.43, or 129 bits. An empty pool returns 0 because its logarithm
// would be minus infinity.
double character_password_bits(std::uint64_t length, const GeneratorGroups& g) {
  const double pool = 26.0 * g.lower + 26.0 * g.upper + 10.0 * g.digits + kSpecialPool * g.symbols;
  return pool == 0 ? 0 : static_cast<double>(length) * std::log2(pool);
}

// Capitals and hyphens add nothing, as their places are fixed. The digit and the symbol are each
// drawn once, so they add their bits once, whatever the number of words.
double word_password_bits(std::uint64_t words, const GeneratorGroups& g) {
  return static_cast<double>(words) * std::log2(static_cast<double>(kBuiltinWordCount)) +
         (g.digits ? std::log2(10.0) : 0) + (g.symbols ? std::log2(static_cast<double>(kWordSymbols.size())) : 0);
}

std::string generated_info_text(GeneratorMode mode, std::size_t characters, double bits) {
  const std::string count = std::to_string(characters);
  const std::string rounded = std::to_string(static_cast<std::int64_t>(std::round(bits)));
  std::string text =
      tr_format("Wygenerowano nowe hasło ({0} znaków, około {1} bitów entropii).", {count, rounded});
  if (mode == GeneratorMode::Phrase) {
    text += " ";
    text += tr("Zawiera polskie znaki - do wpisania potrzebna jest polska klawiatura.");
  }
  return text;
}

Result<SecretBuffer> generate_word_password(std::uint64_t words, const GeneratorGroups& groups) {
  const std::vector<std::string_view>& list = builtin_word_list();
  std::vector<std::string_view> chosen;
  // All words are drawn before any text is built, so a failed draw here leaves no partial password
  // behind.
  for (std::uint64_t i = 0; i < words; ++i) {
    const auto index = uniform_index(list.size());
    if (!index) return fail(index.error());
    chosen.push_back(list[*index]);
  }
  std::string text;
  for (std::string_view word : chosen) {
    if (!text.empty()) text += '-';
    const std::size_t first = text.size();
    text += word;
    // Plain ASCII arithmetic: each word in the list has to begin with a letter from a to z.
    if (groups.upper) text[first] = static_cast<char>(text[first] - 'a' + 'A');
  }
  // Overwrites the views, which would otherwise still show the words chosen.
  chosen.assign(chosen.size(), std::string_view());
  // The digit comes before the symbol, and both follow the last word without a hyphen.
  for (auto [wanted, alphabet] : {std::pair{groups.digits, kDigitGroup}, std::pair{groups.symbols, kWordSymbols}}) {
    if (!wanted) continue;
    const auto drawn = draw_from(alphabet);
    if (!drawn) {
      // The words are already in the text at this point, so it is wiped before the error is
      // returned.
      wipe(std::as_writable_bytes(std::span(text.data(), text.size())));
      return fail(drawn.error());
    }
    text += *drawn;
  }
  return secret_take_bytes(std::as_writable_bytes(std::span(text.data(), text.size())));
}

// Counts the bytes that do not continue a UTF-8 character: "zż" is three bytes but two characters.
std::size_t utf8_characters(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Fills only a field listed for the screen being returned to; a target that belongs to another
// screen gives nullopt.
std::optional<GeneratorFill> generator_fill(std::optional<ControlId> target, Screen return_screen,
                                            bool target_on_vault_screen) {
  // Each screen's field and its repeat; the vault's open list has a single field.
  struct Field {
    Screen screen;
    ControlId field;
    std::optional<ControlId> repeat;
  };
  static constexpr Field kFields[] = {{Screen::PasswordVault, ctl::vault::password, std::nullopt},
                                      {Screen::PasswordVault, ctl::vault::new_password, ctl::vault::repeat},
                                      {Screen::Identity, ctl::identity::password, ctl::identity::repeat},
                                      {Screen::PdfProtect, ctl::pdf_protect::password, ctl::pdf_protect::repeat}};
  if (!target) return std::nullopt;
  for (const Field& f : kFields) {
    if (f.field != *target || f.screen != return_screen) continue;
    // The vault's fields also need the caller to confirm that the target is on the screen.
    if (f.screen == Screen::PasswordVault && !target_on_vault_screen) return std::nullopt;
    return GeneratorFill{f.field, f.repeat};
  }
  return std::nullopt;
}

}  // namespace kovra::gui
