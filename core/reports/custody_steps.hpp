// The two moments a chain-of-custody report is made, shared by the windowed program and the
// command line: right after packing (creation) and after an own archive was opened and checked
// (check). Each gathers the report's values and hashes the whole archive once more.
//
//   write_pack_custody_report(result, case_text, progress, cancel);   // never fails the pack
//   auto report = check_custody_report(archive, &extraction, facts, progress, cancel);
//   auto files = write_custody_report(custody_report_path(archive.path, CustodyReportKind::check), *report);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/base/progress.hpp"
#include "core/disk/extract_report.hpp"
#include "core/jobs/pack.hpp"
#include "core/kvip/open.hpp"
#include "core/reports/custody.hpp"

namespace kovra {

// What the checking program knows besides the archive and its extraction.
struct CheckFacts {
  std::string date_time;  // when the check's result was shown: now_local_text()
  std::string case_reference;
  std::optional<std::string> identity;  // the user's identity line
};

// "Nie zapisano raportu łańcucha dowodowego: {0}" with the error's text, translated.
std::string custody_failure_text(const CoreError& error);

// "Kovra " and the program version.
std::string custody_program_text();

// "Dla odbiorców (n) - suite", "Hasło - suite" or "Bez hasła ..." of an opened archive's header.
std::string check_protection_text(const Header& header);

// The creation report of a packed own archive: its hash, the pack result's protection, signer,
// entries and skipped or changed files. `case_reference` is used as given.
Result<CustodyReport> pack_custody_report(const PackResult& result, std::string_view case_reference,
                                          const ProgressCallback& progress, const CancelFlag& cancel);

// Writes the creation report beside the archive ("<stem>.raport-utworzenia.html" and ".pdf").
// On success the result's custody list holds the two paths; a failure becomes a warning of the
// result and never fails the pack.
void write_pack_custody_report(PackResult& result, std::string_view case_reference, const ProgressCallback& progress,
                               const CancelFlag& cancel);

// The check report of an opened archive. `extraction` is the report of its extraction or
// verification; without one no file counts as verified.
Result<CustodyReport> check_custody_report(const OpenedArchive& archive, const ExtractReport* extraction,
                                           const CheckFacts& facts, const ProgressCallback& progress,
                                           const CancelFlag& cancel);
// The same with the whole-archive hash taken when the archive was opened: the window hashed it
// then and must not read a large archive again on its own thread.
CustodyReport check_custody_report(const OpenedArchive& archive, const ExtractReport* extraction,
                                   const CheckFacts& facts, const WholeArchiveHash& hash);

}  // namespace kovra
