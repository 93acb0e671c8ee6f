/*
 * Turns the results of hashing, list checking, repair and PDF protection into a ToolSummary of
 * title, text lines, success flag and folder. Each builder fills a fresh summary from top to
 * bottom, so the order of the appends is the order on screen. The helpers append to the line list
 * they are given, and the two size formats differ: format_size for hashes and repairs,
 * format_count_or_size for the PDF.
 */
#include "gui/flows/tool_summaries.hpp"

#include <algorithm>
#include <charconv>

#include "core/base/i18n.hpp"
#include "core/base/names.hpp"
#include "core/base/text.hpp"
#include "core/system/win.hpp"
#include "gui/flows/pack_summary.hpp"

namespace kovra::gui {

namespace {

// Wide enough for "SHA3-256" and a space, so the digests start in one column.
constexpr std::size_t kDigestNameWidth = 9;
constexpr std::uint64_t kMegabyte = 1'000'000;
constexpr std::uint64_t kKilobyte = 1'000;

// A digest longer than SHA-256's goes on in lines of its own under its column: the result box
// would wrap it from the line's start, where it reads as one more name.
constexpr std::size_t kDigestLineWidth = 64;

// "  SHA-512   digest": the name padded to its column.
void add_digest_lines(std::vector<std::string>& lines, std::string_view name, std::string_view digest) {
  std::string line = "  ";
  line.append(name);
  // A name of nine characters or more gets no padding, only the single space below; the
  // subtraction would wrap around without this test.
  if (name.size() < kDigestNameWidth) line.append(kDigestNameWidth - name.size(), ' ');
  line.append(" ");
  // Measured before the digest is appended, so continuation lines align even under an overlong
  // name. "SHA-256" is padded to nine, which puts the digest at column 2 + 9 + 1 = 12.
  const std::size_t column = line.size();
  lines.push_back(line.append(digest.substr(0, kDigestLineWidth)));
  // A digest of 128 characters takes two lines; one of exactly 64 never enters the loop.
  for (std::size_t at = kDigestLineWidth; at < digest.size(); at += kDigestLineWidth) {
    lines.push_back(std::string(column, ' ').append(digest.substr(at, kDigestLineWidth)));
  }
}

// The SHA-256 decides what is shown: with it come the size and the other digests, without it only
// the error. An entry with neither adds no line.
void add_hash_lines(std::vector<std::string>& lines, const FileHash& hash) {
  const std::string path = path_to_utf8(hash.path);
  if (hash.sha256) {
    lines.push_back(path + "  (" + format_size(hash.size) + ")");
    add_digest_lines(lines, "SHA-256", *hash.sha256);
    for (const auto& [name, digest] : hash.others) add_digest_lines(lines, name, digest);
  } else if (hash.error) {
    lines.push_back(tr_format("BŁĄD  {0}: {1}", {path, *hash.error}));
  }
}

// An empty list leaves no trace, not even its heading. The heading is translated here, so callers
// pass the Polish source text.
void add_named_block(std::vector<std::string>& lines, std::string_view heading, const std::vector<std::string>& names) {
  if (names.empty()) return;
  lines.emplace_back();
  lines.emplace_back(tr(heading));
  for (const std::string& name : names) lines.push_back("  " + name);
}

}  // namespace

ToolSummary hash_summary(const std::vector<FileHash>& hashes) {
  ToolSummary summary;
  summary.title = tr_format("Sumy kontrolne: {0}", {count_text(hashes.size(), kFileWords)});
  for (const FileHash& hash : hashes) {
    add_hash_lines(summary.lines, hash);
    // One failed file marks the whole summary as failed, while the other files keep their digests.
    if (hash.error) summary.ok = false;
  }
  // front() on an empty list is undefined, hence the test.
  if (!hashes.empty()) summary.folder = path_to_utf8(hashes.front().path);
  return summary;
}

ToolSummary check_summary(const CheckOutcome& outcome) {
  ToolSummary summary;
  summary.ok = outcome.passed();
  summary.title = tr(summary.ok ? "Wszystkie pliki zgodne" : "Sumy kontrolne się nie zgadzają");
  std::vector<std::string>& lines = summary.lines;
  lines.push_back(tr_format("{0}: zgodnych {1}, niezgodnych {2}, brakujących {3}",
                            {hash_algorithm_label(outcome.algorithm), std::to_string(outcome.ok.size()),
                             std::to_string(outcome.mismatched.size()), std::to_string(outcome.missing.size())}));
  if (!outcome.malformed.empty()) {
    lines.push_back(tr_format("Niepoprawne linie listy: {0}", {std::to_string(outcome.malformed.size())}));
  }
  lines.emplace_back();
  // Problems come before the matching files, so a long list of good ones does not bury them. The
  // labels are padded to eleven characters to keep the names in one column.
  for (const std::string& name : outcome.mismatched) lines.push_back(tr_format("NIEZGODNY  {0}", {name}));
  for (const std::string& name : outcome.missing) lines.push_back(tr_format("BRAK       {0}", {name}));
  for (const std::uint64_t line : outcome.malformed) {
    lines.push_back(tr_format("ZŁA LINIA  {0}", {std::to_string(line)}));
  }
  for (const std::string& name : outcome.ok) lines.push_back("OK         " + name);
  return summary;
}

ToolSummary repair_summary(const RepairReport& report, std::optional<std::string> folder) {
  ToolSummary summary;
  summary.ok = repair_is_complete(report);
  summary.title = tr(summary.ok ? "Odzyskano wszystkie pliki" : "Odzyskano część danych");
  summary.folder = std::move(folder);
  std::vector<std::string>& lines = summary.lines;
  lines.push_back("Format: " + report.format);
  lines.push_back(tr_format("Odzyskano w całości: {0} ({1})",
                            {count_text(report.recovered.size(), kFileWords), format_size(report.bytes)}));
  add_named_block(lines, "Odzyskano częściowo (uszkodzone fragmenty wypełniono zerami):", report.damaged);
  add_named_block(lines, "Nie odzyskano:", report.lost);
  // The fragments are paths, while add_named_block takes strings, so they are converted to UTF-8
  // first.
  std::vector<std::string> fragments;
  for (const auto& fragment : report.fragments) fragments.push_back(path_to_utf8(fragment));
  add_named_block(lines, "Fragmenty danych bez nazw (spis plików był uszkodzony):", fragments);
  // The report's notes close the text as they stand, with no heading and no translation here.
  lines.insert(lines.end(), report.notes.begin(), report.notes.end());
  return summary;
}

ToolSummary pdf_lock_summary(const PdfLockResult& result) {
  ToolSummary summary;
  summary.title = tr("PDF z hasłem zapisany");
  summary.folder = path_to_utf8(result.output);
  summary.lines = {
      tr_format("Kopia z hasłem: {0}", {path_to_utf8(result.output)}),
      tr_format("Strony: {0}, rozmiar: {1}", {std::to_string(result.pages), format_count_or_size(result.size)}),
      std::string(tr("Szyfrowanie: PDF AES-256 - otworzy ją każda przeglądarka PDF po wpisaniu hasła.")),
      std::string(tr("Oryginał bez zmian.")),
      "",
      std::string(tr("Hasło przekaż odbiorcy innym kanałem niż plik - „Kopiuj hasło” wkłada je do schowka na 60 s.")),
  };
  return summary;
}

std::string pdf_lock_failure_text(const CoreError& error) {
  // For these two kinds the detail is shown alone; every other kind gets the error's full message.
  const bool own_words = error.kind() == ErrorKind::InvalidInput || error.kind() == ErrorKind::Corrupted;
  return own_words ? error.detail() : error.message();
}

// Units are decimal. Below a million bytes the size is rounded up to whole KB, so 1 byte gives "1
// KB" and 1500 give "2 KB", while 0 stays "0 KB". Above that it has one decimal: 2,340,000 gives
// "2,3 MB".
std::string format_count_or_size(std::uint64_t bytes) {
  if (bytes < kMegabyte) return std::to_string((bytes + kKilobyte - 1) / kKilobyte) + " KB";
  char digits[64];
  const double megabytes = static_cast<double>(bytes) / static_cast<double>(kMegabyte);
  // to_chars ignores the locale and writes a point, which the replacement below relies on. The
  // largest 64-bit size needs 14 digits before it, so the buffer cannot run out.
  const auto end = std::to_chars(digits, digits + sizeof digits, megabytes, std::chars_format::fixed, 1).ptr;
  std::string text(digits, end);
  std::ranges::replace(text, '.', ',');
  return text + " MB";
}

}  // namespace kovra::gui
