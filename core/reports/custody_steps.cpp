/*
 * Collects the values of a CustodyReport from a finished pack or from an opened archive. Both
 * routes need the hash of the whole archive first and stop if it fails; fill_common then sets what
 * the two kinds share, and each route adds its own fields. Writing files happens only on the pack
 * route, where an error of either step ends as a warning in the PackResult. The check route
 * returns its report and leaves the writing to the caller.
 */
#include "core/reports/custody_steps.hpp"

#include "core/base/i18n.hpp"
#include "core/base/product.hpp"
#include "core/base/text.hpp"
#include "core/kvip/protection.hpp"
#include "core/reports/custody_pdf.hpp"

namespace kovra {

namespace {

// The extension is parsed as a recipient list only for the recipients header version. Other
// versions give 0, and so does a list that does not parse.
std::size_t recipient_count(const Header& header) {
  if (header.version != kHeaderVersionRecipients) return 0;
  const auto recipients = kvip_parse_recipient_list(header.extension);
  return recipients ? recipients->size() : 0;
}

// Skipped entries come first, then the changed files as sentences: 2 skipped and 1 changed give 3
// lines, and the section heading in the PDF counts all 3.
std::vector<std::string> skipped_and_changed(const PackResult& result) {
  std::vector<std::string> lines = result.skipped;
  for (const std::string& path : result.changed) {
    lines.push_back(tr_format("zmienił się w trakcie pakowania: {0}", {path}));
  }
  return lines;
}

// The archive as the hash reads it: the first part of a split archive, else the file itself.
const std::filesystem::path& packed_archive(const PackResult& result) {
  // The reference points into `result`, which must outlive its use.
  return result.parts.empty() ? result.output : result.parts.front();
}

// Sets only the fields common to both kinds; kind, date, names, protection and files stay with the
// caller. The size is the number of bytes that were hashed, so size and digest describe the same
// read.
void fill_common(CustodyReport& report, const WholeArchiveHash& hash) {
  const MachineIdentity machine = custody_machine_identity();
  report.computer = machine.computer;
  report.system_user = machine.user;
  report.archive_size = hash.bytes;
  report.archive_sha256 = hash.sha256;
  report.program = custody_program_text();
}

}  // namespace

std::string custody_failure_text(const CoreError& error) {
  return tr_format("Nie zapisano raportu łańcucha dowodowego: {0}", {error.message()});
}

std::string custody_program_text() { return "Kovra " + std::string(kProgramVersion); }

std::string check_protection_text(const Header& header) {
  return describe_protection(recipient_count(header), header.keyed(), cipher_suite_display_name(header.suite));
}

Result<CustodyReport> pack_custody_report(const PackResult& result, std::string_view case_reference,
                                          const ProgressCallback& progress, const CancelFlag& cancel) {
  // Hashing comes first, so a cancel or a read error ends the step before any report is built.
  const auto hash = hash_whole_archive(packed_archive(result), progress, cancel);
  if (!hash) return fail(hash.error());
  CustodyReport report;
  report.kind = CustodyReportKind::creation;
  report.date_time = now_local_text();
  fill_common(report, *hash);
  // At creation the person making the report is the one who signed the archive, so both fields get
  // the same value; in a check they can differ.
  report.identity = result.signed_by;
  report.signer = result.signed_by;
  report.case_reference = std::string(case_reference);
  // The name shown is that of `output`, while the hash and the report's path go by packed_archive,
  // which is the first part when the archive is split.
  report.archive_name = name_text(result.output.filename());
  report.protection = result.protection;
  // No extraction exists yet at packing time, hence the null pointer.
  report.files = custody_file_rows(result.entries, nullptr, CustodyReportKind::creation);
  report.skipped = skipped_and_changed(result);
  return report;
}

void write_pack_custody_report(PackResult& result, std::string_view case_reference, const ProgressCallback& progress,
                               const CancelFlag& cancel) {
  auto report = pack_custody_report(result, case_reference, progress, cancel);
  // A failed report is passed on as a failed write, so one branch below handles both errors.
  Result<CustodyReportFiles> files = report ? write_custody_report(
                                                  custody_report_path(packed_archive(result), CustodyReportKind::creation),
                                                  *report)
                                            : fail(report.error());
  if (!files) {
    result.warnings.push_back(custody_failure_text(files.error()));
    return;
  }
  // HTML first, then PDF. After a failure this list is left as it was.
  result.custody = {path_to_utf8(files->html), path_to_utf8(files->pdf)};
}

Result<CustodyReport> check_custody_report(const OpenedArchive& archive, const ExtractReport* extraction,
                                           const CheckFacts& facts, const ProgressCallback& progress,
                                           const CancelFlag& cancel) {
  const auto hash = hash_whole_archive(archive.path, progress, cancel);
  if (!hash) return fail(hash.error());
  return check_custody_report(archive, extraction, facts, *hash);
}

CustodyReport check_custody_report(const OpenedArchive& archive, const ExtractReport* extraction,
                                   const CheckFacts& facts, const WholeArchiveHash& hash) {
  CustodyReport report;
  report.kind = CustodyReportKind::check;
  // The caller supplies the time, because the report may be made some time after the check's
  // result was shown.
  report.date_time = facts.date_time;
  fill_common(report, hash);
  report.identity = facts.identity;
  report.case_reference = facts.case_reference;
  report.archive_name = name_text(archive.path.filename());
  report.protection = check_protection_text(archive.header);
  // The signer found on opening is only the starting value: with an extraction, its `signed_by`
  // replaces it, whatever it holds.
  if (archive.signer) report.signer = describe_signer(*archive.signer);
  if (extraction != nullptr) {
    report.signer = extraction->signed_by;
    // The target folder stays unset when the extraction has no destination.
    if (extraction->destination) report.target_folder = path_to_utf8(*extraction->destination);
  }
  report.files = custody_file_rows(archive.manifest.entries, extraction, CustodyReportKind::check);
  return report;
}

}  // namespace kovra
