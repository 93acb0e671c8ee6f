// The data of a chain-of-custody report and the helpers that gather it. A report records, for
// one own archive, when and where it was made or checked, by whom, how it is protected, the
// SHA-256 of the whole archive and of every file in it, and what happened to each file. The
// HTML page (custody_html.hpp) and the PDF layout (custody_pdf.hpp) render the same record.
//
// A check report says a file's content matched only when its content was hashed and compared:
// a file that was refused, skipped, has no recorded sum, or a report made without an extraction
// or verification is shown as not verified, with a note saying why.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/progress.hpp"
#include "core/disk/extract_report.hpp"
#include "core/kvip/manifest.hpp"

namespace kovra {

enum class CustodyReportKind : std::uint8_t { creation = 0, check = 1 };

// The state of one file's SHA-256. `unverified`: a check that did not compare the content.
enum class HashState : std::uint8_t { recorded = 0, matching = 1, mismatching = 2, unverified = 3 };

struct CustodyFileRow {
  std::string path;  // '/'-separated, as in the archive
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // Windows file time; 0 = unknown
  std::string sha256;          // as recorded in the archive; empty when none
  HashState state = HashState::recorded;
  std::string note;  // notes joined by "; "

  bool operator==(const CustodyFileRow&) const = default;
};

struct CustodyReport {
  std::string date_time;  // "YYYY-MM-DD HH:MM:SS UTC+hh:mm"
  std::string computer;
  std::string system_user;
  std::optional<std::string> identity;
  std::string case_reference;
  std::string archive_name;
  std::uint64_t archive_size = 0;  // all parts together
  std::string protection;
  std::optional<std::string> signer;
  std::optional<std::string> target_folder;  // a check that extracted
  std::string program;                       // "Kovra 0.7.43"
  std::string archive_sha256;
  std::vector<CustodyFileRow> files;  // one per file entry, in manifest order
  std::vector<std::string> skipped;   // left out while packing, then files that changed meanwhile
  CustodyReportKind kind = CustodyReportKind::creation;
};

// The whole-archive hash is read in pieces of this size through one buffer.
inline constexpr std::size_t kWholeArchiveHashBlock = 4 * 1024 * 1024;

struct WholeArchiveHash {
  std::string sha256;  // 64 lower-case hex digits
  std::uint64_t bytes = 0;
};

// One SHA-256 over every part of the archive in order, from byte 0 of the first part (an
// executable in front included). Reports progress once per read (phase hashing) and checks the
// cancel flag before each read. Failure: the errors of open_volume_parts, Io, Cancelled.
Result<WholeArchiveHash> hash_whole_archive(const std::filesystem::path& archive, const ProgressCallback& progress,
                                            const CancelFlag& cancel);

// Beside the archive: "<stem>.raport-utworzenia.html" or "<stem>.raport-sprawdzenia.html", the
// stem taken after dropping a part number (dowody.kvip.001 and dowody.kvip give "dowody"),
// "archiwum" when none remains.
std::filesystem::path custody_report_path(const std::filesystem::path& archive, CustodyReportKind kind);

// The pair of files for a chosen report name: an ending ".html" or ".pdf" (any case) is
// dropped, then both are appended ("raport" when nothing remains).
struct CustodyReportFiles {
  std::filesystem::path html;
  std::filesystem::path pdf;
};
CustodyReportFiles custody_report_stem(const std::filesystem::path& report);

struct MachineIdentity {
  std::string computer;  // "-" when unknown
  std::string user;      // translated "Niedostępny" when unknown
};
MachineIdentity custody_machine_identity();

// One row per file entry (folders have none). `extraction` is the report of the check's
// extraction or verification; a check without one verifies nothing.
std::vector<CustodyFileRow> custody_file_rows(std::span<const Entry> entries, const ExtractReport* extraction,
                                              CustodyReportKind kind);

// The current local time as YYYY-MM-DD HH:MM:SS UTC+hh:mm.
std::string now_local_text();

// Whether the file name ends in one of the archive extensions the program reads.
bool has_archive_extension(const std::filesystem::path& path);

// The characters a report shows as code-point escapes: controls, soft hyphen, direction marks
// and overrides, zero-width characters, variation selectors, byte order marks and tags.
bool is_hidden_custody_char(char32_t c);

}  // namespace kovra
