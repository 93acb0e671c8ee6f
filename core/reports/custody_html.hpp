// The HTML page of a chain-of-custody report, and the text pieces it shares with the PDF layout:
// title, verdict, general rows, state words, modification times, the closing note and the
// escaping of hidden characters. The page is self-contained: no script, no outside resource,
// and a Content-Security-Policy that allows only its inline style sheet, so it opens safely on
// any machine. Everything taken from the report is escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/reports/custody.hpp"

namespace kovra {

std::string render_custody_html(const CustodyReport& report);

// "Raport łańcucha dowodowego - utworzenie archiwum" / "... - sprawdzenie archiwum", translated.
std::string custody_report_title(const CustodyReport& report);
// The one-line verdict; its counts say only what was compared.
std::string custody_report_summary(const CustodyReport& report);

// The verdict's look: a mismatch, not everything compared, or all well.
enum class VerdictTone : std::uint8_t { ok, partial, bad };
VerdictTone custody_verdict_tone(const CustodyReport& report);

// (translated label, value) in the order of the page.
std::vector<std::pair<std::string, std::string>> custody_general_rows(const CustodyReport& report);
// The state word ("zapisana", "zgodna", "NIEZGODNA", "niesprawdzona"), then "; " and the note.
std::string custody_state_text(const CustodyFileRow& row);
// Local "YYYY-MM-DD HH:MM", "-" for 0.
std::string custody_modified_text(std::uint64_t file_time);
std::string custody_hash_note();

// Each hidden character (is_hidden_custody_char) as "<U+XXXX>", at least four upper-case digits.
std::string escape_hidden_chars(std::string_view text);
// escape_hidden_chars, then " & ' < > as entities: safe in element content and attribute values.
std::string html_escape_text(std::string_view text);

}  // namespace kovra
