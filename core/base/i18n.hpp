// Translation of the Polish interface texts. Every text the program shows is written in Polish
// and the code looks it up by that Polish text: showing a text means finding its row for the
// active language, falling back to the Polish text when the language is Polish or no row has it.
//
// The rows live in core/base/texts.tsv, one text a line: a stable key, the Polish text, then
// the English, German, French and Czech texts. The key (a dotted ASCII name such as
// "pack_choices.parts_19_mb_fit") is the row's identity: rewording the Polish text edits that row
// in place and keeps the key, so its translations stay beside it and a reviewer sees which of
// them need the same change. The build turns the file into `embedded_texts()`
// (cmake/texts_table.py); tests/base/i18n_sources_test.cpp reads the sources and fails when a
// looked-up text has no row, a row's Polish text is in no source, or two rows share a key or a
// Polish text.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace kovra {

// The value is the table column + 1; Polish has no column.
enum class Language : std::uint8_t {
  Polish = 0,
  English = 1,
  German = 2,
  French = 3,
  Czech = 4,
};

// Exactly "pl", "en", "de", "fr" or "cs"; anything else (another case, another length) is Polish.
Language language_from_code(std::string_view code);
// The two-letter code of a language, as HTML's lang attribute takes it.
std::string_view language_code(Language language);

// Process-wide; written by the window thread, read by every thread without a lock.
void set_language(Language language);
Language active_language();

// The translation for the active language, or the text itself. A translation lives in the
// process-wide table until the process ends; the fallback is the caller's own text, so the
// result is valid as long as both are.
std::string_view tr(std::string_view text);
std::string tr_owned(std::string_view text);

// Looks the template up, then fills "{0}", "{1}" ... (an optional "+" before the digits is
// allowed). A brace that opens no placeholder stays as written; argument text is not scanned.
std::string tr_format(std::string_view text, std::span<const std::string_view> args);
inline std::string tr_format(std::string_view text, std::initializer_list<std::string_view> args) {
  return tr_format(text, std::span<const std::string_view>(args.begin(), args.size()));
}
// The filling step alone, on a text that is not looked up.
std::string fill_placeholders(std::string_view text, std::span<const std::string_view> args);

// Marks a Polish text that is stored now (a table row, a returned choice) and looked up later,
// so that the check of the translation table finds it in the sources. The text is unchanged.
constexpr const char* tr_later(const char* text) { return text; }

// A menu caption "label<TAB>accelerator": only the label is translated.
std::string tr_menu_text(std::string_view caption);

// InvalidInput "Zasady stanowiska: " + detail (the prefix translated; the detail already is).
CoreError policy_refusal_error(std::string detail);

// One row of core/base/texts.tsv.
struct TextRow {
  std::string_view key;
  std::string_view polish;
  std::array<std::string_view, 4> translations;  // English, German, French, Czech
};

// English, German, French, Czech.
using TranslationRow = std::array<std::string, 4>;
// By Polish text; keys compare as raw bytes (std::string compares chars as unsigned).
using TranslationTable = std::map<std::string, TranslationRow, std::less<>>;

// The lookup table of the rows; none when two rows share a Polish text (a lookup could not choose
// between them) or a key (a key names one text).
std::optional<TranslationTable> translation_table(std::span<const TextRow> rows);
// The same, but stops the process with "valid embedded translations" on a broken table: the
// embedded table is part of the build, and a partial table must never be used.
TranslationTable translation_table_or_abort(std::span<const TextRow> rows);
// The rows built into the program, in the order of the data file.
std::span<const TextRow> embedded_texts();
// Whether a lookup has built the table yet; Polish lookups never do.
bool translation_table_built();

}  // namespace kovra
