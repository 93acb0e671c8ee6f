// What an archive of any format contains, read without extracting anything: the starting point
// of every extraction. An own archive is opened and fully verified (its listing is the opened
// archive); every other format gives the ArchiveListing its reader makes (core/formats/reader.hpp).
// A format without a reader in this build is detected and then refused as not yet readable.
//
//   auto contents = open_archive_for_extraction(path, secrets);  // list_archive_entries to show it
//   auto report = extract_any_archive(*contents, destination, options, progress, cancel);
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/names.hpp"
#include "core/base/progress.hpp"
#include "core/crypto/secret.hpp"
#include "core/disk/extract_report.hpp"
#include "core/disk/sink.hpp"
#include "core/formats/reader.hpp"
#include "core/kvip/open.hpp"
#include "core/kvip/manifest.hpp"
#include "core/kvip/protection.hpp"

namespace kovra {

// What an archive is opened with: the own format's second factors and the password (an empty
// password counts as none).
struct OpenSecrets {
  OpenFactors factors;
  std::optional<SecretBuffer> password;
};

using ArchiveContents = std::variant<OwnListing, ArchiveListing>;

// Detects the format by content, then lists the archive. The detection's errors are returned
// as they are; an own archive gives kvip_open_archive's errors. Damage in an archive of numbered
// parts with a cut part names that part (name_cut_part), here and in extract_any_archive.
Result<ArchiveContents> list_archive_entries(const std::filesystem::path& path, const OpenSecrets& secrets);
// The same for an extraction that follows at once: a format whose reader finds the members
// while it extracts (open_with_format_reader) is not read ahead, so its entries stay empty.
Result<ArchiveContents> open_archive_for_extraction(const std::filesystem::path& path, const OpenSecrets& secrets);

// The archive path as the caller gave it.
const std::filesystem::path& contents_path(const ArchiveContents& contents);
ArchiveFormat contents_format(const ArchiveContents& contents);
std::span<const Entry> contents_entries(const ArchiveContents& contents);
// Hands every entry to `each` in the archive's order: the entries the contents hold, or, for
// contents opened for extraction whose members are found while extracting, the members as the
// reader finds them, none of them kept; an archive of millions of entries is shown this way.
// Such a reader's notes, found on the way, are appended to `notes`; they belong with the
// contents' warnings.
Status visit_archive_entries(const ArchiveContents& contents, const EntryVisitor& each,
                             std::vector<std::string>* notes = nullptr);
// The sizes of the file entries, stopping at the largest value instead of overflowing.
std::uint64_t listing_total_size(const ArchiveContents& contents);
// "bez szyfrowania" for an own archive packed without a password (its frames are still
// authenticated under a key from the header), else the cipher's name; a listing's protection.
std::string cipher_suite_label(const ArchiveContents& contents);

// Extracts the contents under the destination, or without one tests every member and writes
// nothing. Throws PipelineFault (core/base/pipeline.hpp) for an internal fault.
Result<ExtractReport> extract_any_archive(const ArchiveContents& contents,
                                          const std::optional<std::filesystem::path>& destination,
                                          const ExtractOptions& options, const ProgressCallback& progress,
                                          const CancelFlag& cancel);

}  // namespace kovra
