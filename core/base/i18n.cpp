/*
 * Translates Polish texts through a process-wide language setting and a table that is built once.
 * A lookup reads the atomic language first and returns the text itself for Polish, so the table is
 * built only when another language needs it. Formatting, menu captions and policy errors all go
 * through tr() and then add the parts that are not translated. Building the table also checks the
 * rows, and a duplicate among the embedded ones ends the process.
 */
#include "core/base/i18n.hpp"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "core/base/text.hpp"

namespace kovra {

namespace {

// Starts as 0, which is Polish. Relaxed order is enough because no other data is published through
// this value.
std::atomic<std::uint8_t> g_language{0};

std::once_flag g_table_once;
TranslationTable g_table;
// A once_flag cannot be asked whether it has run, so this flag records it for
// translation_table_built().
std::atomic<bool> g_table_built{false};

// Built on the first non-Polish lookup; afterwards only read, so lookups need no lock.
const TranslationTable& table() {
  // Threads that arrive during the first build wait here until g_table is complete.
  std::call_once(g_table_once, [] {
    g_table = translation_table_or_abort(embedded_texts());
    g_table_built.store(true, std::memory_order_release);
  });
  return g_table;
}

// "+"? digits, fitting 64 bits; anything else names no argument.
std::optional<std::uint64_t> placeholder_index(std::string_view inner) {
  // "{+1}" and "{1}" name the same argument, while "{+}" is left empty by this step and names
  // none.
  if (!inner.empty() && inner.front() == '+') inner.remove_prefix(1);
  if (inner.empty()) return std::nullopt;
  for (const char c : inner) {
    if (!is_ascii_digit(c)) return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(inner.data(), inner.data() + inner.size(), value);
  // A digit string above 64 bits, such as one of 30 nines, ends here with a range error. Leading
  // zeros are fine: "007" gives 7.
  if (ec != std::errc{} || end != inner.data() + inner.size()) return std::nullopt;
  return value;
}

}  // namespace

// Both directions search this one list, so a code and its language cannot drift apart.
constexpr std::pair<std::string_view, Language> kLanguageCodes[] = {
    {"pl", Language::Polish}, {"en", Language::English}, {"de", Language::German},
    {"fr", Language::French}, {"cs", Language::Czech},
};

Language language_from_code(std::string_view code) {
  for (const auto& [name, language] : kLanguageCodes) {
    if (code == name) return language;
  }
  return Language::Polish;
}

std::string_view language_code(Language language) {
  for (const auto& [name, known] : kLanguageCodes) {
    if (known == language) return name;
  }
  return "pl";
}

void set_language(Language language) {
  g_language.store(static_cast<std::uint8_t>(language), std::memory_order_relaxed);
}

Language active_language() {
  return static_cast<Language>(g_language.load(std::memory_order_relaxed));
}

std::string_view tr(std::string_view text) {
  const auto language = static_cast<std::size_t>(active_language());
  // Leaving before table() keeps Polish lookups from building the table, and keeps the index below
  // from becoming -1.
  if (language == 0) return text;
  const TranslationTable& rows = table();
  const auto found = rows.find(text);
  if (found == rows.end()) return text;
  // Polish has no column, hence the minus one: German is 2 and reads column 1. The view points
  // into g_table, which is not changed after its build.
  return found->second[language - 1];
}

std::string tr_owned(std::string_view text) { return std::string(tr(text)); }

// One pass from left to right: with the arguments "3" and "9", "{0} z {x} {1}" becomes "3 z {x}
// 9". In "{{0}" the first brace is copied and the rescan then finds "{0}".
std::string fill_placeholders(std::string_view text, std::span<const std::string_view> args) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = text.find('{', pos);
    if (open == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    const std::size_t close = text.find('}', open + 1);
    if (close != std::string_view::npos) {
      const auto index = placeholder_index(text.substr(open + 1, close - open - 1));
      // The index is compared while still 64 bits wide, so the cast below cannot cut off a large
      // number. An index without an argument leaves the placeholder as written.
      if (index && *index < args.size()) {
        out.append(args[static_cast<std::size_t>(*index)]);
        pos = close + 1;
        continue;
      }
    }
    // Rescan right after the brace so that it cannot hide a placeholder that follows it.
    out.push_back('{');
    pos = open + 1;
  }
  out.append(text.substr(pos));
  return out;
}

std::string tr_format(std::string_view text, std::span<const std::string_view> args) {
  return fill_placeholders(tr(text), args);
}

// The tab stays with the untranslated part, so "Label\tCtrl+O" looks up "Label" and gets
// "\tCtrl+O" back unchanged.
std::string tr_menu_text(std::string_view caption) {
  const std::size_t tab = caption.find('\t');
  if (tab == std::string_view::npos) return tr_owned(caption);
  std::string out(tr(caption.substr(0, tab)));
  out.append(caption.substr(tab));
  return out;
}

CoreError policy_refusal_error(std::string detail) {
  std::string text(tr("Zasady stanowiska:"));
  text.push_back(' ');
  text.append(detail);
  return CoreError::invalid_input(std::move(text));
}

std::optional<TranslationTable> translation_table(std::span<const TextRow> rows) {
  TranslationTable table;
  // Holds views into the rows, which is enough because the set ends with this function; the table
  // itself copies its strings.
  std::set<std::string_view> keys;
  for (const TextRow& row : rows) {
    const auto& [english, german, french, czech] = row.translations;
    TranslationRow texts{std::string(english), std::string(german), std::string(french), std::string(czech)};
    // try_emplace leaves an existing entry alone and reports false, which exposes a repeated
    // Polish text.
    const bool fresh_text = table.try_emplace(std::string(row.polish), std::move(texts)).second;
    if (!fresh_text || !keys.insert(row.key).second) return std::nullopt;
  }
  return table;
}

TranslationTable translation_table_or_abort(std::span<const TextRow> rows) {
  auto table = translation_table(rows);
  if (!table) {
    std::fputs("valid embedded translations\n", stderr);
    std::abort();
  }
  return std::move(*table);
}

// The acquire load pairs with the release store made after the build, so true means the table is
// complete.
bool translation_table_built() { return g_table_built.load(std::memory_order_acquire); }

}  // namespace kovra
