/*
 * Renders a custody report as one self-contained HTML page. The title, verdict, summary, rows and
 * state texts are made by functions that return plain, translated text, and the page builders
 * escape that text as they place it in markup. Strings from the report go through
 * html_escape_text, which first makes hidden characters visible and then replaces the HTML
 * specials. render_custody_html joins the fragments in page order, and some fragments leave a
 * table open for it to close.
 */
#include "core/reports/custody_html.hpp"

#include <algorithm>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

constexpr std::string_view kStyleSheet =
    "body{font:14px/1.45 Segoe UI,Arial,sans-serif;color:#1b2633;margin:32px;max-width:1100px}h1{font-size:22px;"
    "margin:0 0 4px}h2{font-size:16px;margin:28px 0 8px;border-bottom:1px solid #d5dde6;padding-bottom:4px}"
    ".ok{color:#0f7b3f}.bad{color:#b42318;font-weight:600}table{border-collapse:collapse;width:100%}td,th{border:"
    "1px solid #d5dde6;padding:4px 8px;text-align:left;vertical-align:top}th{background:#f3f5f8}.kv td:first-child"
    "{width:220px;color:#4a5866}.mono{font-family:Consolas,monospace;font-size:12px;word-break:break-all}.note{color:"
    "#8a5a00}.small{color:#4a5866;font-size:12px}@media print{body{margin:12mm}}";

// Scans all rows at each call; the tone and the summary both count this way, so they agree on the
// same report.
std::size_t rows_in(const CustodyReport& report, HashState state) {
  return static_cast<std::size_t>(std::ranges::count(report.files, state, &CustodyFileRow::state));
}

std::string count_text(std::size_t count) { return std::to_string(count); }

std::string signer_text(const CustodyReport& report) {
  if (!report.signer) return tr_owned("brak");
  // A check words any signer present as correct and tests nothing itself, so the signer must be
  // set only for a signature that was verified beforehand.
  if (report.kind == CustodyReportKind::check) return tr_format("poprawny: {0}", {*report.signer});
  return *report.signer;
}

// Returns the untranslated word; custody_state_text translates it. A value outside the enumeration
// reads as unverified, so it cannot pass for a match.
std::string_view state_word(HashState state) {
  switch (state) {
    case HashState::recorded: return "zapisana";
    case HashState::matching: return "zgodna";
    case HashState::mismatching: return "NIEZGODNA";
    case HashState::unverified: return "niesprawdzona";
  }
  return "niesprawdzona";
}

std::string_view verdict_class(VerdictTone tone) {
  switch (tone) {
    case VerdictTone::ok: return "ok";
    case VerdictTone::partial: return "note";
    case VerdictTone::bad: return "bad";
  }
  // A tone outside the enumeration gets the class of the worst verdict.
  return "bad";
}

// The leading space belongs to the result, because it is appended directly behind the tag name. A
// mismatch wins over a note, while a matching file with a note, such as a renamed one, is still
// marked.
std::string_view row_class(const CustodyFileRow& row) {
  if (row.state == HashState::mismatching) return " class=\"bad\"";
  return row.note.empty() ? "" : " class=\"note\"";
}

// Appended piece by piece: g++ 12 warns falsely about "<" + text + ... at -O3.
std::string element(std::string_view tag, std::string_view text) {
  // Only the text is escaped. The tag is copied as it stands and must be a fixed name, and text
  // that already holds markup would be shown as literal characters.
  std::string out = "<";
  out += tag;
  out += '>';
  out += html_escape_text(text);
  out += "</";
  out += tag;
  out += '>';
  return out;
}

// The policy in the head blocks everything but inline styles, so the style sheet is embedded; a
// linked sheet, a script or an image added to the page would not load. The title is escaped once
// and used for both the head and the heading.
std::string page_head(const CustodyReport& report) {
  const std::string title = html_escape_text(custody_report_title(report));
  return "<!doctype html>\n<html lang=\"" + std::string(language_code(active_language())) +
         "\"><head><meta charset=\"utf-8\">\n<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
         "'none'; style-src 'unsafe-inline'\">\n<title>" +
         title + "</title>\n<style>" + std::string(kStyleSheet) + "</style></head><body>\n<h1>" + title + "</h1>\n";
}

std::string general_table(const CustodyReport& report) {
  std::string html = element("h2", tr("Dane ogólne")) + "\n<table class=\"kv\">";
  for (const auto& [label, value] : custody_general_rows(report)) {
    html += "<tr>" + element("td", label) + element("td", value) + "</tr>";
  }
  return html + "</table>\n";
}

// Leaves the table open: the rows follow, and render_custody_html writes the closing tag. The
// columns must keep the order used in file_table_row.
std::string file_table_head(const CustodyReport& report) {
  return element("h2", tr_format("Pliki ({0})", {count_text(report.files.size())})) + "\n<table><tr><th>#</th>" +
         element("th", tr("Ścieżka")) + element("th", tr("Rozmiar")) + element("th", tr("Zmodyfikowano")) +
         "<th>SHA-256</th>" + element("th", tr("Suma")) + "</tr>\n";
}

std::string file_table_row(const CustodyFileRow& row, std::size_t number) {
  // The size is the exact number of bytes, without rounding or grouping, so it can be compared
  // with a file directly.
  return "<tr" + std::string(row_class(row)) + "><td>" + std::to_string(number) + "</td>" + element("td", row.path) +
         "<td>" + std::to_string(row.size) + " B</td>" + element("td", custody_modified_text(row.modified)) +
         "<td class=\"mono\">" + html_escape_text(row.sha256) + "</td>" + element("td", custody_state_text(row)) +
         "</tr>\n";
}

std::string skipped_list(const CustodyReport& report) {
  // Without skipped entries the heading is left out too, rather than shown with a count of 0.
  if (report.skipped.empty()) return "";
  std::string html = element("h2", tr_format("Pominięte przy pakowaniu ({0})", {count_text(report.skipped.size())})) +
                     "\n<ul>";
  for (const std::string& entry : report.skipped) html += element("li", entry);
  return html + "</ul>\n";
}

std::string code_point_marker(char32_t c) {
  // The angle brackets are plain text at this point; html_escape_text turns them into entities
  // afterwards.
  return "<U+" + code_point_hex(c, 4) + ">";
}

}  // namespace

std::string custody_report_title(const CustodyReport& report) {
  return tr_owned(report.kind == CustodyReportKind::check ? "Raport łańcucha dowodowego - sprawdzenie archiwum"
                                                          : "Raport łańcucha dowodowego - utworzenie archiwum");
}

// The worst state decides: one mismatch among ten files gives bad, even if three others are
// unverified. A creation report with a missing sum is partial, and a report without files is ok.
VerdictTone custody_verdict_tone(const CustodyReport& report) {
  if (rows_in(report, HashState::mismatching) > 0) return VerdictTone::bad;
  if (rows_in(report, HashState::unverified) > 0) return VerdictTone::partial;
  return VerdictTone::ok;
}

// Tests the states in the same order as custody_verdict_tone, so the sentence fits the color it is
// shown in. The rows must have been built for the same kind as the report: a check counts matching
// rows, and rows in the recorded state would be missing from its numbers.
std::string custody_report_summary(const CustodyReport& report) {
  const std::size_t files = report.files.size();
  const std::size_t unverified = rows_in(report, HashState::unverified);
  if (files == 0) return tr_owned("Archiwum nie zawiera plików.");
  if (report.kind == CustodyReportKind::creation) {
    if (unverified > 0) {
      // The remainder is the number of recorded files: with 5 files and 2 unverified the text
      // gives 5 and 3.
      return tr_format("Utworzono archiwum. Liczba plików: {0}, w tym z sumą SHA-256 zapisaną w archiwum: {1}.",
                       {count_text(files), count_text(files - unverified)});
    }
    return tr_format("Utworzono archiwum. Liczba plików: {0}, sumy SHA-256 zapisane w archiwum.", {count_text(files)});
  }
  const std::size_t mismatching = rows_in(report, HashState::mismatching);
  // A mismatch is reported alone; unverified files in the same report then show only in their own
  // rows.
  if (mismatching > 0) {
    return tr_format("NIEZGODNE SUMY KONTROLNE. Liczba plików różnych od zapisanych w archiwum: {0} z {1}.",
                     {count_text(mismatching), count_text(files)});
  }
  const std::string matching = count_text(rows_in(report, HashState::matching));
  // With 5 files, 3 matching and 2 unverified, the text gives 3 of 5 and 2 unverified. Integrity
  // is confirmed only when neither count stands in the way.
  if (unverified > 0) {
    return tr_format("Nie sprawdzono wszystkich plików. Liczba plików ze zgodną sumą SHA-256: {0} z {1}; "
                     "niesprawdzone: {2}.",
                     {matching, count_text(files), count_text(unverified)});
  }
  return tr_format("Integralność potwierdzona. Liczba plików ze zgodną sumą SHA-256: {0}.", {matching});
}

// The pairs are label and value in display order, as plain text; general_table escapes both, so
// escaping a value here would do it twice.
std::vector<std::pair<std::string, std::string>> custody_general_rows(const CustodyReport& report) {
  std::vector<std::pair<std::string, std::string>> rows = {
      {tr_owned("Data i czas"), report.date_time},
      {tr_owned("Komputer"), report.computer},
      {tr_owned("Użytkownik systemu"), report.system_user},
      {tr_owned("Tożsamość"), report.identity.value_or("-")},
      {tr_owned("Sygnatura sprawy"), report.case_reference},
      {tr_owned("Archiwum"), report.archive_name},
      {tr_owned("Rozmiar archiwum"), std::to_string(report.archive_size) + " B"},
      {tr_owned("Ochrona"), report.protection},
      {tr_owned("Podpis nadawcy"), signer_text(report)},
  };
  // Added before the program row, which stays last whether or not there is a target folder.
  if (report.target_folder) rows.emplace_back(tr_owned("Folder docelowy"), *report.target_folder);
  rows.emplace_back(tr_owned("Program"), report.program);
  return rows;
}

// The notes were translated when the row was built, so only the state word is translated here.
std::string custody_state_text(const CustodyFileRow& row) {
  std::string text = tr_owned(state_word(row.state));
  if (!row.note.empty()) text += "; " + row.note;
  return text;
}

std::string custody_modified_text(std::uint64_t file_time) {
  return file_time == 0 ? "-" : format_file_time_local(file_time);
}

std::string custody_hash_note() {
  return tr_owned(
      "Sumy SHA-256 pozwalają każdemu sprawdzić, czy archiwum i pliki są identyczne z opisanymi w tym raporcie - "
      "także niezależnym narzędziem.");
}

// Works on code points, since one hidden character may take several bytes in UTF-8. Line breaks
// and tabs are in the hidden ranges too, so a name containing them stays on one line. A
// right-to-left override in "a.exe" would show as a U+202E marker instead of reordering the name.
std::string escape_hidden_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : utf8_to_utf32_lossy(text)) {
    if (is_hidden_custody_char(c)) {
      out += code_point_marker(c);
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

std::string html_escape_text(std::string_view text) {
  std::string out;
  // Hidden characters go first because their markers contain angle brackets, which must be escaped
  // as well. Going byte by byte is enough, as the bytes of a multi-byte UTF-8 character are never
  // equal to these ASCII signs. Each source byte is handled once, so the '&' of an entity is not
  // escaped again.
  for (const char c : escape_hidden_chars(text)) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string render_custody_html(const CustodyReport& report) {
  std::string html = page_head(report);
  html += "<p class=\"" + std::string(verdict_class(custody_verdict_tone(report))) + "\">" +
          html_escape_text(custody_report_summary(report)) + "</p>\n";
  html += general_table(report);
  html += element("h2", tr("Suma SHA-256 całego archiwum")) + "\n<p class=\"mono\">" +
          html_escape_text(report.archive_sha256) + "</p>\n";
  html += file_table_head(report);
  // Rows are numbered from 1 in the order of the report.
  for (std::size_t i = 0; i < report.files.size(); ++i) html += file_table_row(report.files[i], i + 1);
  html += "</table>\n" + skipped_list(report);
  return html + "<p class=\"small\">" + html_escape_text(custody_hash_note()) + "</p>\n</body></html>\n";
}

}  // namespace kovra
