/*
 * Draws every password character, word and digit through uniform_index, which turns two secret
 * random bytes at a time into an unbiased index. Passwords are filled whole and drawn again whole
 * until each chosen group appears. Passphrases are first drawn as views into the word list, then
 * measured by joined_length and written by put_word into a buffer of exactly that size, so the two
 * must count alike. An error of the generator ends the call that needed it and is passed up
 * unchanged.
 */
#include "core/services/passphrase.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/base/white_space.hpp"
#include "core/crypto/random.hpp"
#include "core/services/word_lists.hpp"

namespace kovra {

namespace {

// The number of values random_u16 can return. uniform_index divides it by m, so m must lie between
// 1 and 65536: a larger m would make the limit 0 and no draw would ever be accepted.
constexpr std::uint32_t kDrawRange = 65536;
constexpr char kSeparator = '-';

Result<std::uint32_t> random_u16() {
  std::array<std::byte, 2> bytes{};
  if (auto drawn = secret_random_bytes(bytes); !drawn) return fail(drawn.error());
  const auto value = static_cast<std::uint32_t>(std::to_integer<std::uint32_t>(bytes[0]) |
                                                (std::to_integer<std::uint32_t>(bytes[1]) << 8));
  // The raw bytes are cleared once they are combined, so the array leaves no copy of the draw.
  wipe(bytes);
  return value;
}

Result<char> random_digit() {
  const auto index = uniform_index(kDigitGroup.size());
  if (!index) return fail(index.error());
  return kDigitGroup[*index];
}

std::string password_alphabet(const PasswordOptions& options) {
  std::string alphabet;
  if (options.lower) alphabet += kLowerGroup;
  if (options.upper) alphabet += kUpperGroup;
  if (options.digits) alphabet += kDigitGroup;
  if (options.symbols) alphabet += kSymbolGroup;
  return alphabet;
}

std::vector<std::string_view> chosen_groups(const PasswordOptions& options) {
  std::vector<std::string_view> groups;
  if (options.lower) groups.push_back(kLowerGroup);
  if (options.upper) groups.push_back(kUpperGroup);
  if (options.digits) groups.push_back(kDigitGroup);
  if (options.symbols) groups.push_back(kSymbolGroup);
  return groups;
}

Status fill_from(std::span<std::byte> out, std::string_view alphabet) {
  for (std::byte& slot : out) {
    const auto index = uniform_index(alphabet.size());
    if (!index) return fail(index.error());
    slot = static_cast<std::byte>(alphabet[*index]);
  }
  return {};
}

bool holds_every_group(const SecretBuffer& password, const std::vector<std::string_view>& groups) {
  // The view below points into memory this object opens for reading, so it must not outlive it.
  const ExposedSecret plain(password);
  const std::string_view text(reinterpret_cast<const char*>(plain.bytes().data()), plain.bytes().size());
  return std::all_of(groups.begin(), groups.end(),
                     [&](std::string_view group) { return text.find_first_of(group) != std::string_view::npos; });
}

// The bytes put_word will write for these words: two decorated words of 5 and 7 letters need 1
// separator + 6 + 8 = 15. put_word checks no bounds, so a change to its output has to be made here
// too.
std::size_t joined_length(std::span<const std::string_view> words, bool decorate) {
  std::size_t length = words.empty() ? 0 : words.size() - 1;
  for (const std::string_view word : words) length += word.size() + (decorate ? 1 : 0);
  return length;
}

// Appends one word as join_passphrase_words writes it; `at` moves past it.
Status put_word(std::span<std::byte> out, std::size_t& at, std::string_view word, bool first, bool decorate) {
  if (!first) out[at++] = static_cast<std::byte>(kSeparator);
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    // Only a to z are raised. Any other first byte, such as the lead byte of a letter outside
    // ASCII, is written as it is.
    if (decorate && i == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out[at++] = static_cast<std::byte>(c);
  }
  if (!decorate) return {};
  const auto digit = random_digit();
  if (!digit) return fail(digit.error());
  out[at++] = static_cast<std::byte>(*digit);
  return {};
}

// The shortest target at or above `target` that some number of words can meet exactly, each word
// adding its length, `extra` and a separator (none for the first).
std::uint64_t reachable_target(std::uint64_t target, std::uint64_t shortest, std::uint64_t longest,
                               std::uint64_t extra) {
  // Adding 1 to the target stands for the separator the first word lacks, so n words reach n × low
  // to n × high. With words of 4 to 8 letters and no extra, low is 5 and high 9: target 9 asks for
  // 10, which one word misses and two words of 4 letters meet. Gaps between the word lengths are
  // not seen here; the caller's fallback covers them.
  const std::uint64_t low = shortest + extra + 1;
  const std::uint64_t high = longest + extra + 1;
  for (;; ++target) {
    for (std::uint64_t words = 1; words <= target; ++words) {
      if (words * low <= target + 1 && target + 1 <= words * high) return target;
    }
  }
}

struct Attempt {
  std::vector<std::string_view> words;
  std::uint64_t length = 0;
};

// Words drawn until the running length reaches the target.
Result<Attempt> draw_attempt(const std::vector<std::string_view>& list, std::uint64_t target, std::uint64_t extra) {
  Attempt attempt;
  while (attempt.length < target) {
    const auto index = uniform_index(list.size());
    if (!index) return fail(index.error());
    // Counted as joined_length counts, so the sum is the size of the finished phrase. The last
    // word may overshoot: with target 15 and extra 1, words of 5 and 8 letters give 6, then 16.
    attempt.length += list[*index].size() + extra + (attempt.words.empty() ? 0 : 1);
    attempt.words.push_back(list[*index]);
  }
  return attempt;
}

std::optional<Gender> gender_of(std::string_view tag) {
  if (tag == "m") return Gender::masculine;
  if (tag == "f") return Gender::feminine;
  if (tag == "n") return Gender::neuter;
  return std::nullopt;
}

[[noreturn]] void faulty_word_list() {
  std::fputs("uszkodzona wbudowana lista slow (slowo|rodzaj)\n", stderr);
  std::abort();
}

}  // namespace

std::vector<std::string_view> word_list_lines(std::string_view text) { return trimmed_lines(text); }

const std::vector<std::string_view>& builtin_word_list() {
  // The words are views, so the text behind embedded_words_text must stay in place for as long as
  // the list is used.
  static const std::vector<std::string_view> words = word_list_lines(embedded_words_text());
  return words;
}

std::vector<std::pair<std::string_view, Gender>> gendered_word_list(std::string_view text) {
  std::vector<std::pair<std::string_view, Gender>> words;
  for (const std::string_view line : word_list_lines(text)) {
    const std::size_t bar = line.find('|');
    // A line without a bar and one with a longer tag both end up without a gender: "kot|m" is
    // taken, "kot" and "kot|mm" stop the program.
    const auto gender = bar == std::string_view::npos ? std::nullopt : gender_of(line.substr(bar + 1));
    if (!gender) faulty_word_list();
    words.emplace_back(line.substr(0, bar), *gender);
  }
  return words;
}

Result<std::size_t> uniform_index(std::size_t m) {
  // For m = 26 the limit is 26 × 2520 = 65520. The 16 values from there up are refused, since they
  // would make the remainders 0 to 15 come up more often than the rest. For m = 2048 the limit is
  // 65536 and no value is refused.
  const std::uint32_t limit = static_cast<std::uint32_t>(m) * (kDrawRange / static_cast<std::uint32_t>(m));
  for (;;) {
    const auto value = random_u16();
    if (!value) return fail(value.error());
    if (*value < limit) return static_cast<std::size_t>(*value % m);
  }
}

Result<SecretBuffer> random_password(const PasswordOptions& options) {
  if (options.length < kPasswordMinLength || options.length > kPasswordMaxLength) {
    return fail(CoreError::invalid_input("Długość hasła musi wynosić od 4 do 128 znaków."));
  }
  const std::vector<std::string_view> groups = chosen_groups(options);
  // Must come before the filling: an empty alphabet would make uniform_index divide by zero.
  if (groups.empty()) return fail(CoreError::invalid_input("Wybierz co najmniej jedną grupę znaków."));
  const std::string alphabet = password_alphabet(options);
  SecretBuffer password = secret_new_zeroed(static_cast<std::size_t>(options.length));
  // Redrawing everything, instead of putting a missing group in at some position, keeps all
  // passwords that meet the rule equally likely. The least length of 4 leaves room for all four
  // groups, so the loop can end. Write access ends with each pass, before the check opens the
  // buffer for reading.
  do {
    const UnprotectedSecret fill(password);
    if (auto filled = fill_from(fill.bytes(), alphabet); !filled) return fail(filled.error());
  } while (!holds_every_group(password, groups));
  return password;
}

Result<SecretBuffer> join_passphrase_words(std::span<const std::string_view> words, bool decorate) {
  SecretBuffer phrase = secret_new_zeroed(joined_length(words, decorate));
  {
    const UnprotectedSecret fill(phrase);
    std::size_t at = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (auto put = put_word(fill.bytes(), at, words[i], i == 0, decorate); !put) return fail(put.error());
    }
  }
  return phrase;
}

Result<SecretBuffer> generate_word_passphrase(std::uint64_t target_length, bool decorate) {
  const std::vector<std::string_view>& list = builtin_word_list();
  const auto [shortest, longest] = std::minmax_element(
      list.begin(), list.end(), [](std::string_view a, std::string_view b) { return a.size() < b.size(); });
  const std::uint64_t extra = decorate ? 1 : 0;
  const std::uint64_t target = reachable_target(std::clamp(target_length, kPassphraseMinLength, kPassphraseMaxLength),
                                                shortest->size(), longest->size(), extra);
  std::optional<Attempt> best;
  for (int attempt = 0; attempt < kPassphraseAttempts; ++attempt) {
    auto drawn = draw_attempt(list, target, extra);
    if (!drawn) return fail(drawn.error());
    // The digits of a decorated phrase are drawn only while joining, so rejected attempts use none
    // up.
    if (drawn->length == target) return join_passphrase_words(drawn->words, decorate);
    // An attempt never ends below the target, so the shortest one kept is also the nearest above
    // it.
    if (!best || drawn->length < best->length) best = std::move(*drawn);
  }
  return join_passphrase_words(best->words, decorate);
}

Result<SecretBuffer> generate_passphrase_words(std::size_t count) {
  const std::vector<std::string_view>& list = builtin_word_list();
  // The clamped count sizes the vector, so a count of 0 still gives 3 words and 50 gives 12. The
  // same word may be drawn more than once.
  std::vector<std::string_view> words(std::clamp(count, kPassphraseMinWords, kPassphraseMaxWords));
  for (std::string_view& word : words) {
    const auto index = uniform_index(list.size());
    if (!index) return fail(index.error());
    word = list[*index];
  }
  auto phrase = join_passphrase_words(words, false);
  std::fill(words.begin(), words.end(), std::string_view());
  return phrase;
}

}  // namespace kovra
