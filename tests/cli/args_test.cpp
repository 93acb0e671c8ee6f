/*
 * Checks how command-line words become a CliOptions value, and how bad words become an
 * InvalidInput error with a fixed Polish message. Accepted command lines go through parse(), whose
 * result the tests check field by field; rejected ones go through refusal(), which reduces the
 * outcome to its message so a table can list words beside expected text. The later tests call the
 * name, count and size converters directly, covering edge cases without building a whole command
 * line. The tests share no state and can run in any order.
 */
#include "cli/args.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/base/text.hpp"

namespace kovra {
namespace {

// Puts a program name in slot 0, as in argv, so the first listed word is the first real argument.
// Words are written as UTF-8 and converted to the platform's native path string, the form
// parse_args takes.
Result<CliOptions> parse(std::initializer_list<std::string_view> words) {
  std::vector<OsString> args = {path_from_utf8("kovra-cli").native()};
  for (const std::string_view word : words) args.push_back(path_from_utf8(word).native());
  return parse_args(args);
}

// Returns the error message, or the marker "(accepted)" when parsing succeeds. The marker matches
// no expected message, so a wrongly accepted command line shows up as a failed comparison. The
// error kind is checked here, which spares the table a column for it.
std::string refusal(const std::vector<std::string_view>& words) {
  std::vector<OsString> args = {path_from_utf8("kovra-cli").native()};
  for (const std::string_view word : words) args.push_back(path_from_utf8(word).native());
  const auto parsed = parse_args(args);
  if (parsed) return "(accepted)";
  EXPECT_EQ(parsed.error().kind(), ErrorKind::InvalidInput);
  return parsed.error().message();
}

TEST(CliArgsTest, EmptyCommandLineHasNoCommand) {
  const auto options = parse({});
  // ASSERT rather than EXPECT: it leaves the test on an error, before the lines below dereference
  // the result.
  ASSERT_TRUE(options);
  EXPECT_EQ(options->command, "");
  EXPECT_TRUE(options->paths.empty());
  EXPECT_EQ(options->words, 6u);
  EXPECT_FALSE(options->json);
}

// Position decides before spelling: the first "--json" becomes the command, and only the second
// sets the flag. Unknown words with a single dash, and "-" itself, count as paths and keep their
// order.
TEST(CliArgsTest, FirstArgumentIsAlwaysTheCommand) {
  const auto options = parse({"--json", "-x", "-", "a", "--json"});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->command, "--json");
  EXPECT_TRUE(options->json);
  const std::vector<std::filesystem::path> paths = {"-x", "-", "a"};
  EXPECT_EQ(options->paths, paths);
}

// An option that needs a value takes the next word unconditionally. "-o" consumes "--json", so the
// json flag stays false, and "--output" then replaces that value with "b.zip". Likewise "-p",
// refused as an option, is accepted here as the value of "-d".
TEST(CliArgsTest, ValuesAreTakenWhateverTheyLookLike) {
  const auto options = parse({"pack", "-o", "--json", "--output", "b.zip", "-d", "-p", "--name", "Jan Kowalski"});
  ASSERT_TRUE(options);
  EXPECT_FALSE(options->json);
  EXPECT_EQ(options->output, std::filesystem::path("b.zip"));
  EXPECT_EQ(options->dest, std::filesystem::path("-p"));
  EXPECT_EQ(options->name, "Jan Kowalski");
  EXPECT_TRUE(options->paths.empty());
}

// List options accumulate in order, while single-value options keep the last value given.
TEST(CliArgsTest, RepeatedOptions) {
  const auto options = parse({"pack", "--to", "a.kvpub", "x", "--to", "b.kvpub", "--to", "c.kvpub", "--algo",
                              "sha256,b3", "--algo", "SHA-256", "--delete", "--wipe", "--threads", "2", "--threads",
                              "+4", "--fido", "--fido"});
  ASSERT_TRUE(options);
  const std::vector<std::filesystem::path> to = {"a.kvpub", "b.kvpub", "c.kvpub"};
  EXPECT_EQ(options->to, to);
  // Each "--algo" value is split at commas and appended, and duplicates stay: "sha256,b3" followed
  // by "SHA-256" gives three entries.
  const std::vector<HashAlgorithm> algos = {HashAlgorithm::Sha256, HashAlgorithm::Blake3, HashAlgorithm::Sha256};
  EXPECT_EQ(options->algos, algos);
  EXPECT_EQ(options->source_action, DeleteSources::Wipe);
  EXPECT_EQ(options->threads, 4u);
  EXPECT_TRUE(options->fido);
  // Both flags write the same field, so swapping their order swaps the result.
  EXPECT_EQ(parse({"pack", "--wipe", "--delete"})->source_action, DeleteSources::Delete);
}

TEST(CliArgsTest, EveryFlagSetsItsField) {
  // "x" fills the command slot; without it "--json" would be taken as the command. Opposites such
  // as "--show-names" and "--hide-names" are both recorded, so parsing does not reject the
  // combination.
  const auto options =
      parse({"x", "--json", "--fido", "--remove-fido", "--sfx", "--pad", "--overwrite", "--strong-kdf", "--show-names",
             "--hide-names", "--no-password", "--generate-password", "--no-bomb-check", "--custody-report",
             "--password-stdin", "--password-prompt"});
  ASSERT_TRUE(options);
  for (const bool flag : {options->json, options->fido, options->remove_fido, options->sfx, options->pad,
                          options->overwrite, options->strong_kdf, options->show_names, options->hide_names,
                          options->no_password, options->generated_password, options->no_bomb_check,
                          options->custody_report, options->password_stdin, options->password_prompt}) {
    EXPECT_TRUE(flag);
  }
}

TEST(CliArgsTest, ChoicesAndTheirRefusals) {
  const auto options = parse({"pack", "--encrypt", "AES-256", "--level", "Maksymalna", "--format", "TAR.GZ",
                              "--conflict", "SKIP", "--channel", "Plyta", "--split", "1,5 gb", "--words", "8"});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->encrypt, CipherSuite::Aes256);
  EXPECT_EQ(options->level, CompressionLevel::Max);
  EXPECT_EQ(options->format, ArchiveFormat::TarGz);
  EXPECT_EQ(options->conflict, ConflictMode::skip);
  EXPECT_EQ(options->channel, ParcelChannel::media);
  EXPECT_EQ(options->split, 1'500'000'000u);
  EXPECT_EQ(options->words, 8u);

  // Messages are compared in full, so rewording one means changing its row. A missing value is
  // reported under the short spelling even if the long one was typed. "-p" and "--password" give
  // the same refusal with or without a value. "--" is an unknown option, not an end-of-options
  // mark, and "--output=x" is not split at the equals sign.
  const std::pair<std::vector<std::string_view>, std::string_view> refusals[] = {
      {{"pack", "--output"}, "Brak wartosci dla -o."},
      {{"pack", "--dest"}, "Brak wartosci dla -d."},
      {{"pack", "--sign-password-env"}, "Brak wartosci dla --sign-password-env."},
      {{"pack", "-p", "tajne"}, "Haslo w argumencie jest niebezpieczne (widac je w liscie procesow). Uzyj "
                                 "--password-stdin, --password-env albo --password-prompt."},
      {{"pack", "--password"}, "Haslo w argumencie jest niebezpieczne (widac je w liscie procesow). Uzyj "
                               "--password-stdin, --password-env albo --password-prompt."},
      {{"pack", "--"}, "Nieznana opcja: --"},
      {{"pack", "--output=x"}, "Nieznana opcja: --output=x"},
      {{"pack", "--level", "ultra"}, "Nieznany poziom: ultra"},
      {{"pack", "--format", "gz"}, "Nieznany format: gz"},
      {{"pack", "--format", "rar"}, "Nieznany format: rar"},
      {{"pack", "--encrypt", "aes "}, "Nieznane szyfrowanie: aes "},
      {{"pack", "--conflict", "ask"}, "Nieznana opcja --conflict: ask"},
      {{"send", "--channel", "fax"}, "Nieznany sposob wysylki: fax"},
      {{"pack", "--threads", "-1"}, "--threads wymaga liczby."},
      {{"pack", "--threads", "4a"}, "--threads wymaga liczby."},
      {{"pack", "--threads", ""}, "--threads wymaga liczby."},
      {{"pack", "--threads", "+"}, "--threads wymaga liczby."},
      {{"pack", "--threads", "18446744073709551616"}, "--threads wymaga liczby."},
      {{"pack", "--words", "six"}, "--words wymaga liczby."},
      {{"pack", "--split", "10K"}, "Niepoprawny rozmiar: 10K"},
      {{"hash", "--algo", "sha256,,b3"}, "Nieznany algorytm: "},
      {{"hash", "--algo", "sha256,md5"}, "Nieznany algorytm: md5"},
  };
  for (const auto& [words, text] : refusals) EXPECT_EQ(refusal(words), text);
}

// Matching ignores letter case but does not trim, so " aes" yields no suite.
TEST(CliArgsTest, CipherSuiteNames) {
  const std::pair<std::string_view, CipherSuite> names[] = {
      {"none", CipherSuite::None},         {"BRAK", CipherSuite::None},
      {"aes", CipherSuite::Aes256},     {"Aes256", CipherSuite::Aes256},
      {"cascade", CipherSuite::Cascade}, {"kaskada", CipherSuite::Cascade},
      {"512", CipherSuite::Cascade},     {"TwoFish", CipherSuite::Twofish},
      {"serpent", CipherSuite::Serpent},   {"KaSkAdA3", CipherSuite::Cascade3},
      {"768", CipherSuite::Cascade3}, {"aes-twofish-serpent", CipherSuite::Cascade3},
  };
  for (const auto& [name, suite] : names) EXPECT_EQ(parse_cipher_suite_name(name), suite) << name;
  EXPECT_EQ(parse_cipher_suite_name(" aes"), std::nullopt);
}

TEST(CliArgsTest, ChannelNames) {
  for (const auto* name : {"mail", "email", "E-Mail"}) EXPECT_EQ(parse_channel_name(name), ParcelChannel::mail);
  for (const auto* name : {"cloud", "chmura", "link"}) EXPECT_EQ(parse_channel_name(name), ParcelChannel::cloud);
  for (const auto* name : {"media", "usb", "pendrive", "plyta"}) {
    EXPECT_EQ(parse_channel_name(name), ParcelChannel::media);
  }
}

// The whole text must be decimal digits after an optional plus. The largest accepted value is
// 2^64-1; one more is refused instead of wrapping.
TEST(CliArgsTest, Counts) {
  EXPECT_EQ(parse_count("0"), 0u);
  EXPECT_EQ(parse_count("+4"), 4u);
  EXPECT_EQ(parse_count("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  for (const auto* bad : {"", "+", "-1", "4a", " 4", "0x10", "18446744073709551616"}) {
    EXPECT_EQ(parse_count(bad), std::nullopt) << bad;
  }
}

// Units are powers of 1000, a comma works as a decimal point, and surrounding whitespace,
// including Unicode spaces, is ignored. Fractions of a byte are cut off, so "1.9999" gives 1. Too
// large a value is clamped to the 64-bit maximum, unlike in parse_count, which refuses it. "0" is
// refused, yet "0.5" and "1e-400" are accepted and give 0.
TEST(CliArgsTest, SplitSizesAreDecimal) {
  const std::pair<std::string_view, std::uint64_t> sizes[] = {
      {"20MB", 20'000'000},      {"1,5 gb", 1'500'000'000}, {"700", 700},     {" 2kb ", 2'000},
      {"4GB", 4'000'000'000},    {"0.5", 0},                {"+3MB", 3'000'000}, {"1.9999", 1},
      {"1e30GB", std::numeric_limits<std::uint64_t>::max()},
      {"1e400", std::numeric_limits<std::uint64_t>::max()},
      {"inf", std::numeric_limits<std::uint64_t>::max()},
      {"INFINITY mb", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::numeric_limits<std::uint64_t>::max()},
      {"1e-400", 0},
      {"\u00a0\u3000" "5MB\u2003", 5'000'000},
  };
  for (const auto& [text, bytes] : sizes) EXPECT_EQ(parse_split_size(text), bytes) << text;
  for (const auto* bad : {"0", "-5MB", "MB", "10K", "", "1 000", "nan", "B", "-1e400", "-inf"}) {
    EXPECT_EQ(parse_split_size(bad), std::nullopt) << bad;
  }
}

TEST(CliArgsTest, SecretEnvironmentNames) {
  const auto options = parse({"identity", "--old-password-env", "OLD", "--password-env", "NEW", "--sign-password-env",
                              "SIGN"});
  ASSERT_TRUE(options);
  // The result order is fixed as password, signing password, old password, whatever the order on
  // the command line. Options not given add no entry.
  EXPECT_EQ(secret_environment_names(*options), (std::vector<std::string>{"NEW", "SIGN", "OLD"}));
  EXPECT_TRUE(secret_environment_names(*parse({"pack"})).empty());
}

}  // namespace
}  // namespace kovra
