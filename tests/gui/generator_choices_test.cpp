/*
 * Checks the choices behind the password generator screen, from the typed value to the field that
 * receives the result. Text is parsed into an optional number, which each mode accepts or refuses
 * by its own range, and the slider follows the same text. Further tests cover the entropy
 * estimates, the make-up of a word password and the rule for which fields a generated password may
 * fill.
 */
#include "gui/screens/secrets/generator_choices.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/services/passphrase.hpp"

namespace kovra::gui {
namespace {

// The view is valid only while ExposedSecret lives, so the bytes are copied into a plain string
// before it goes out of scope.
std::string plain(const SecretBuffer& secret) {
  const ExposedSecret bytes(secret);
  return std::string(reinterpret_cast<const char*>(bytes.bytes().data()), bytes.bytes().size());
}

TEST(GeneratorChoicesTest, ValueFieldReadsOnlyUnsignedDecimals) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> value;
  };
  // Leading zeros and one plus sign are accepted, but a space, a minus or a trailing letter is
  // not. The last two rows sit on either side of the 64-bit limit: the larger one gives no value
  // instead of wrapping to 0.
  const Case cases[] = {{"0128", 128},        {"+20", 20},          {"-5", std::nullopt},
                        {" 20", std::nullopt}, {"", std::nullopt},   {"+", std::nullopt},
                        {"20x", std::nullopt}, {"18446744073709551615", UINT64_MAX},
                        {"18446744073709551616", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parse_generator_value(c.text), c.value) << c.text;
}

TEST(GeneratorChoicesTest, EachModeRefusesItsOwnRange) {
  struct Case {
    GeneratorMode mode;
    std::optional<std::uint64_t> value;
    std::string_view refusal;
  };
  const Case cases[] = {
      {GeneratorMode::Characters, std::nullopt, "Długość hasła musi wynosić od 4 do 128 znaków."},
      {GeneratorMode::Characters, 3, ""},  // the core generator refuses the range itself
      {GeneratorMode::Words, 1, "Wybierz od 2 do 12 słów."},
      {GeneratorMode::Words, 2, ""},
      {GeneratorMode::Words, 12, ""},
      {GeneratorMode::Words, 13, "Wybierz od 2 do 12 słów."},
      {GeneratorMode::Phrase, 7, "Wybierz od 8 do 100 znaków."},
      {GeneratorMode::Phrase, 8, ""},
      {GeneratorMode::Phrase, 100, ""},
      {GeneratorMode::Phrase, 101, "Wybierz od 8 do 100 znaków."},
      {GeneratorMode::Phrase, std::nullopt, "Wybierz od 8 do 100 znaków."},
  };
  for (const Case& c : cases) EXPECT_EQ(generator_value_refusal(c.mode, c.value), c.refusal);
  // These are the starting texts of the value field, one for each mode.
  EXPECT_EQ(generator_mode_texts(GeneratorMode::Characters).value, "20");
  EXPECT_EQ(generator_mode_texts(GeneratorMode::Words).value, "6");
  EXPECT_EQ(generator_mode_texts(GeneratorMode::Phrase).value, "55");
}

TEST(GeneratorChoicesTest, SliderFollowsTheFieldWithinItsRange) {
  // Numbers outside 8 to 100 are pulled to the nearer end, and text that is no number falls back
  // to the phrase mode's starting value, 55.
  EXPECT_EQ(phrase_slider_position("30"), 30U);
  EXPECT_EQ(phrase_slider_position("3"), 8U);
  EXPECT_EQ(phrase_slider_position("500"), 100U);
  EXPECT_EQ(phrase_slider_position("x"), 55U);
}

TEST(GeneratorChoicesTest, EntropyEstimatesAndTheResultLine) {
  const GeneratorGroups all;
  // Twenty characters drawn from 86 carry 20 × log2(86) = 128.53 bits, which is within the
  // tolerance.
  EXPECT_NEAR(character_password_bits(20, all), 128.5, 0.05);
  // With no group chosen there is no alphabet, and the estimate is 0 instead of the logarithm of
  // zero.
  EXPECT_EQ(character_password_bits(20, {false, false, false, false}), 0);
  EXPECT_EQ(std::lround(word_password_bits(6, all)), 74);
  // 128.5 bits are shown as 129, so the half rounds up.
  EXPECT_EQ(generated_info_text(GeneratorMode::Characters, 20, 128.5),
            "Wygenerowano nowe hasło (20 znaków, około 129 bitów entropii).");
  EXPECT_TRUE(generated_info_text(GeneratorMode::Phrase, 55, 80.2)
                  .ends_with("bitów entropii). Zawiera polskie znaki - do wpisania potrzebna jest polska klawiatura."));
}

TEST(GeneratorChoicesTest, WordPasswordIsCapitalisedWordsThenDigitThenSymbol) {
  const auto password = generate_word_password(6, GeneratorGroups{});
  ASSERT_TRUE(password.has_value());
  const std::string text = plain(*password);
  const std::string symbol = text.substr(text.size() - 1);
  // The hyphen is missing from this set because it separates the words.
  EXPECT_NE(std::string_view("!@#$%^&*()_=+[]{};:,.?/").find(symbol), std::string_view::npos) << text;
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[text.size() - 2]))) << text;
  const std::string words = text.substr(0, text.size() - 2);
  std::size_t count = 0;
  // Walks the words between hyphens. For "Ala-Kot" the first ends at 3 and the next starts at 4;
  // no further hyphen is found, so the end is the length, 7, and 8 stops the loop with a count of
  // 2.
  for (std::size_t at = 0; at <= words.size(); ++count) {
    const std::size_t end = std::min(words.find('-', at), words.size());
    std::string word = words.substr(at, end - at);
    EXPECT_TRUE(word[0] >= 'A' && word[0] <= 'Z') << text;
    // The list holds lower-case words, so the capital is undone before the lookup, and
    // binary_search needs that list to be sorted.
    word[0] = static_cast<char>(word[0] - 'A' + 'a');
    const auto& list = builtin_word_list();
    EXPECT_TRUE(std::binary_search(list.begin(), list.end(), word)) << word;
    at = end + 1;
  }
  EXPECT_EQ(count, 6U);
  // With only the first group on, the words stay in lower case and neither digit nor symbol
  // follows; three words leave two hyphens.
  const std::string bare = plain(*generate_word_password(3, {true, false, false, false}));
  EXPECT_EQ(std::count(bare.begin(), bare.end(), '-'), 2);
  EXPECT_TRUE(std::all_of(bare.begin(), bare.end(), [](char c) { return c == '-' || (c >= 'a' && c <= 'z'); }));
}

TEST(GeneratorChoicesTest, UseFillsTheTargetAndItsRepeatOnlyOnItsOwnScreen) {
  struct Case {
    std::optional<ControlId> target;
    Screen return_screen;
    bool on_vault_screen;
    std::optional<GeneratorFill> fill;
  };
  // A fill names the target and, where there is one, its repeat field: 1835 goes with 1838, but
  // 906 stands alone. The same target gives nothing when the return screen is not its own, and 211
  // is refused even on Pack.
  const Case cases[] = {
      {std::nullopt, Screen::PdfProtect, false, std::nullopt},
      {1835, Screen::PdfProtect, false, GeneratorFill{1835, 1838}},
      {1835, Screen::Home, false, std::nullopt},
      {1799, Screen::Identity, false, GeneratorFill{1799, 1801}},
      {1799, Screen::PdfProtect, false, std::nullopt},
      {916, Screen::PasswordVault, true, GeneratorFill{916, 918}},
      {906, Screen::PasswordVault, true, GeneratorFill{906, std::nullopt}},
      // The vault was locked while the generator was open: its field is gone.
      {916, Screen::PasswordVault, false, std::nullopt},
      {211, Screen::Pack, false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(generator_fill(c.target, c.return_screen, c.on_vault_screen), c.fill)
        << c.target.value_or(0) << " " << static_cast<int>(c.return_screen);
  }
}

}  // namespace
}  // namespace kovra::gui
