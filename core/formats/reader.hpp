// The readers of the archive formats, one row per ArchiveFormat: how the protection probe,
// the listing and the extraction reach a format once detection has named it. Each reader lives
// in its own file pair under core/formats/ (tar_read.cpp, zip_read.cpp, ...) and is entered in
// the row of its formats in reader.cpp. A row without `list` and `extract` is a format this
// build detects but cannot read: listing and extracting it answer format_not_readable.
//
// The own format is listed and extracted by the jobs layer, whose listing is the opened
// archive itself; its row holds only the protection probe.
//
//   auto listing = list_with_format_reader(path, format, password);
//   auto report = extract_with_format_reader(*listing, destination, options, progress, cancel);
//
// An extraction that needs no listing first opens with open_with_format_reader: a format whose
// members can only be found by decoding the whole stream (the TAR family) is then read once,
// its members found while they are extracted, instead of once to list and again to extract.
//
// What a reader does, and what its callers do for it:
// - protection: describes the protection by reading as little as it can, without asking for any
//   secret. The caller sets the result's format. A format that carries no encryption of its own
//   uses probe_unencrypted; a row without it answers format_not_readable.
// - list: receives a listing holding the archive path and the detected format, every other
//   field at its default, and fills the entries in the archive's order (names through
//   normalize_entry_separators; kind; size, or 0 where the format states none before
//   extraction; attributes 16 for a folder, 32 for a file, 1024 for a link that extraction
//   skips; modified as a Windows file time, 0 for none), the protection label, the warnings,
//   `encrypted`, and a copy of the password when its extraction will need one. It runs on the
//   caller's thread, cannot be cancelled and reports no progress; every failure is the
//   listing's, and the caller drops what was filled.
// - open (optional): does what list does except finding the entries, and sets
//   `entries_found_while_extracting`; the extraction then finds the members itself, with the
//   limits and damage reports the listing would have given. A row without it opens by listing.
// - visit (with open): hands the entries of a listing it opened to a callback as it finds them,
//   in the archive's order, as list would fill them, and keeps none: how an archive of millions
//   of members is shown. It fails as list would, after the entries found before the failure; the
//   warnings list would give are appended to its notes once the entries are through.
// - extract: receives a listing it made; without a destination it tests every member and writes
//   nothing. It makes one ExtractSink (sink_new with the listing's path and the options'
//   conflict mode and limits), hands every folder to sink_create_dir and every file's data to
//   sink_write_file, counts each link or device with sink_count_entry and names it in the
//   report's links_skipped, and ends with sink_finish. The caller appends the listing's warnings
//   to the report and measures its seconds.
//
// Extraction failures come in two grades:
// - One entry: recorded in the ExtractReport while the extraction goes on. The sink records an
//   unsafe name (unsafe_paths), a name with hidden characters (suspicious), an output that
//   already exists (skipped or renamed) and a Mark-of-the-Web it could not write (motw_failed);
//   the reader records a link or device it leaves out (links_skipped).
// - The whole archive: anything else, returned as the CoreError that ends the extraction. That is
//   a damaged structure or an entry that cannot be read, decoded or checked (Corrupted,
//   Tampered), a missing or wrong password (PasswordRequired, WrongPassword), a limit against
//   decompression bombs (Limit), the cancel flag (Cancelled) and a failure of the destination
//   (Io). Entries written before stay; the sink removes the file it was writing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/names.hpp"
#include "core/base/progress.hpp"
#include "core/crypto/secret.hpp"
#include "core/disk/extract_report.hpp"
#include "core/disk/sink.hpp"
#include "core/formats/probe.hpp"
#include "core/kvip/manifest.hpp"
#include "core/kvip/protection.hpp"

namespace kovra {

// The attributes a listing gives its entries (see above), and what extraction gives a file.
inline constexpr std::uint32_t kListedFileAttributes = 32;
inline constexpr std::uint32_t kListedFolderAttributes = 16;
inline constexpr std::uint32_t kListedLinkAttributes = 1024;
inline constexpr std::uint8_t kExtractedFileAttributes = 0x20;
// Appended to the name of a link that extraction skips.
inline constexpr std::string_view kSkippedLinkSuffix = " (dowiązanie - pomijane)";

// The members of an archive of another format than the own one, as its reader lists them.
struct ArchiveListing {
  std::filesystem::path path;
  std::vector<Entry> entries;
  std::string protection{kNoEncryptionLabel};
  std::vector<std::string> warnings;
  std::optional<SecretBuffer> password;  // kept for the extraction
  bool encrypted = false;
  // Opened for an extraction that finds the members itself: `entries` is empty.
  bool entries_found_while_extracting = false;
  ArchiveFormat format = ArchiveFormat::Other;
};

// Receives one entry of a listing; an error stops the listing with it.
using EntryVisitor = std::function<Status(const Entry& entry)>;

struct FormatReader {
  Result<ArchiveProtection> (*protection)(const std::filesystem::path& path) = nullptr;
  Status (*list)(ArchiveListing& listing, const std::optional<SecretBuffer>& password) = nullptr;
  Status (*open)(ArchiveListing& listing, const std::optional<SecretBuffer>& password) = nullptr;
  Status (*visit)(const ArchiveListing& listing, const EntryVisitor& each, std::vector<std::string>& notes) = nullptr;
  Result<ExtractReport> (*extract)(const ArchiveListing& listing,
                                   const std::optional<std::filesystem::path>& destination,
                                   const ExtractOptions& options, const ProgressCallback& progress,
                                   const CancelFlag& cancel) = nullptr;
};

const FormatReader& format_reader(ArchiveFormat format);

// The listing of an archive whose format detection has named: the reader's failure, or
// format_not_readable when the format has no reader.
Result<ArchiveListing> list_with_format_reader(const std::filesystem::path& path, ArchiveFormat format,
                                               const std::optional<SecretBuffer>& password);

// A listing to extract from: the reader's open where it has one, else its listing.
Result<ArchiveListing> open_with_format_reader(const std::filesystem::path& path, ArchiveFormat format,
                                               const std::optional<SecretBuffer>& password);

// Hands every entry of the listing to `each` in the archive's order: the entries it holds, or,
// for a listing opened without them, the members as its reader finds them. The notes such a
// reader makes on the way (what list would add to the warnings) are appended to `notes`.
Status visit_listing_entries(const ArchiveListing& listing, const EntryVisitor& each,
                             std::vector<std::string>* notes = nullptr);

// The reader's extraction of a listing, with the listing's warnings appended to the report and
// the time it took; format_not_readable when the format has no reader.
Result<ExtractReport> extract_with_format_reader(const ArchiveListing& listing,
                                                 const std::optional<std::filesystem::path>& destination,
                                                 const ExtractOptions& options, const ProgressCallback& progress,
                                                 const CancelFlag& cancel);

}  // namespace kovra
