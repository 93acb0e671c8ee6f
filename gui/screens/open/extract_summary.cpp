/*
 * Turns an ExtractReport into the text of the result screen. extract_summary sets the success flag
 * and the title, fills the line list with the head, then lets each later step append to that same
 * list, so the order of the calls is the order on the screen. The title and the flag rest on the
 * same two lists, mismatched checksums and blocked paths, and must be changed together.
 */
#include "gui/screens/open/extract_summary.hpp"

#include <string>
#include <vector>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/system/win.hpp"
#include "gui/flows/output_names.hpp"

namespace kovra::gui {

namespace {

// The heading arrives untranslated and goes through tr here, while the items are shown as given,
// indented by two spaces. An empty list adds nothing at all, not even the blank line that sets a
// block apart.
void add_block(std::vector<std::string>& lines, std::string_view heading, const std::vector<std::string>& items) {
  if (items.empty()) return;
  lines.emplace_back();
  lines.emplace_back(tr(heading));
  for (const std::string& item : items) lines.push_back("  " + item);
}

std::vector<std::string> renamed_items(const ExtractReport& report) {
  std::vector<std::string> items;
  for (const RenamedEntry& entry : report.renamed) items.push_back(entry.name + " → " + path_to_utf8(entry.output));
  return items;
}

// Nothing for a report without files, checksums or mismatches: such an archive is intact but
// there is nothing to say about its files' checksums.
void add_integrity_verdict(std::vector<std::string>& lines, const ExtractReport& report) {
  // The cases run from worst to best and exactly one speaks: a single mismatch hides the count of
  // files that did match.
  const std::string verified = std::to_string(report.verified);
  if (!report.mismatched.empty()) {
    lines.emplace_back(tr("NIEZGODNE SUMY KONTROLNE - te pliki różnią się od zapisanych w archiwum:"));
    for (const std::string& path : report.mismatched) lines.push_back("  " + path);
  } else if (report.verified > 0 && report.verified < report.files) {
    // With 3 verified of 5 files this says 3 of 5 and leaves the other two unconfirmed, so a
    // partly covered archive never reads as fully confirmed.
    lines.push_back(tr_format(
        "Sumy kontrolne zgodne dla {0} z {1} plików; pozostałe pliki nie mają sum w archiwum - ich integralności nie potwierdzono.",
                              {verified, std::to_string(report.files)}));
  } else if (report.verified > 0) {
    const std::string counted = verified + " " + std::string(report.verified == 1 ? "pliku" : tr("plików"));
    lines.push_back(tr_format("Integralność potwierdzona: sumy kontrolne zgodne dla {0}.", {counted}));
  } else if (report.files > 0) {
    lines.emplace_back(tr("Ten format nie zawiera sum kontrolnych plików - integralności nie da się potwierdzić."));
  }
}

// Blocked paths outrank mismatches in both modes. The two good titles are reached only when both
// lists are empty, which is also when ok is true.
std::string summary_title(const ExtractReport& report, SummaryMode mode) {
  if (!report.unsafe_paths.empty()) return std::string(tr("Zablokowano niebezpieczne pozycje"));
  if (!report.mismatched.empty()) return std::string(tr("Naruszona integralność"));
  if (mode == SummaryMode::Verification) return std::string(tr("Archiwum jest nienaruszone"));
  return "Rozpakowano";
}

std::vector<std::string> summary_head(const ExtractReport& report, std::string_view archive_name) {
  std::vector<std::string> lines;
  if (report.destination) {
    lines.push_back(tr_format("Rozpakowano do: {0}", {display_path(path_to_utf8(*report.destination))}));
  } else {
    lines.push_back(tr_format("Archiwum: {0}", {archive_name}));
  }
  lines.push_back(tr_format("Zawartość: {0}, {1}, {2}", {count_text(report.files, kFileWords),
                                                         count_text(report.dirs, kFolderWords), format_size(report.bytes)}));
  lines.push_back(tr_format("Czas: {0} ({1}/s), {2}",
                            {format_duration(report.seconds), rate_text(report.bytes, report.seconds),
                             count_text(report.threads, kThreadWords, CountTranslation::EveryForm)}));
  // The signature line and the integrity verdict add no blank line of their own, so the head ends
  // with one.
  lines.emplace_back();
  return lines;
}

}  // namespace

ExtractSummary extract_summary(const ExtractReport& report, SummaryMode mode, std::string_view archive_name) {
  ExtractSummary summary;
  // Skipped links, renamed files, suspicious names and warnings are listed below but leave the
  // result a success.
  summary.ok = report.mismatched.empty() && report.unsafe_paths.empty();
  summary.text.title = summary_title(report, mode);
  std::vector<std::string>& lines = summary.text.lines;
  // This assignment replaces the whole list, so it has to come before anything is appended.
  lines = summary_head(report, archive_name);
  if (report.signed_by) {
    lines.push_back(tr_format("Podpis nadawcy poprawny: {0}. Porównaj odcisk z nadawcą innym kanałem (np. telefonicznie).",
                              {*report.signed_by}));
  }
  add_integrity_verdict(lines, report);
  add_block(lines, "ZABLOKOWANO pozycje z niebezpieczną ścieżką (próba zapisu poza folder docelowy):",
            report.unsafe_paths);
  add_block(lines, "Pominięto dowiązania symboliczne (nigdy nie są tworzone):", report.links_skipped);
  // Only a count is reported here, not a list of items, so the blank line is added by hand instead
  // of through add_block.
  if (report.motw_applied > 0) {
    lines.emplace_back();
    lines.push_back(tr_format(
        "Archiwum pochodzi z internetu - znacznik Mark-of-the-Web przeniesiono na {0} (Windows ostrzeże przed ich uruchomieniem).",
                              {count_text(report.motw_applied, kFileWords)}));
  }
  add_block(lines, "Pliki już istniały - zapisano pod nową nazwą:", renamed_items(report));
  add_block(lines, "UWAGA - nazwy z ukrytymi znakami sterującymi (możliwe podszywanie się pod inny typ pliku):",
            report.suspicious);
  for (const std::string& warning : report.warnings) lines.push_back(tr_format("UWAGA: {0}", {warning}));
  return summary;
}

}  // namespace kovra::gui
