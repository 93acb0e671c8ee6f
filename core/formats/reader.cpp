/*
 * Maps each archive format to a row of functions and runs the listing, opening, visiting and
 * extraction through that row. A listing carries its format with it, so the later calls find the
 * same row again. A null function in a row means that the format lacks this step: opening falls
 * back to listing, visiting falls back to the stored entries, and listing or extracting answers
 * format_not_readable.
 */
#include "core/formats/reader.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "core/formats/detect.hpp"
#include "core/formats/sevenz_read.hpp"
#include "core/formats/stream_read.hpp"
#include "core/formats/tar_read.hpp"
#include "core/formats/tool_read.hpp"
#include "core/formats/zip_read.hpp"

namespace kovra {

// The rows are static constants, so the returned reference stays valid for the whole run. The
// switch has no default, which lets the compiler warn when a new format has no case; a value
// outside the enumeration gets the empty row.
const FormatReader& format_reader(ArchiveFormat format) {
  static constexpr FormatReader kOwn{.protection = probe_own_archive};
  static constexpr FormatReader kTar{.protection = probe_unencrypted,
                                     .list = list_tar_archive,
                                     .open = open_tar_archive,
                                     .visit = visit_tar_archive,
                                     .extract = extract_tar_archive};
  static constexpr FormatReader kSevenZ{
      .protection = probe_sevenz_protection, .list = list_sevenz_archive, .extract = extract_sevenz_archive};
  static constexpr FormatReader kStream{
      .protection = probe_unencrypted, .list = list_single_stream, .extract = extract_single_stream};
  static constexpr FormatReader kTool{
      .protection = probe_unencrypted, .list = list_with_system_tar, .extract = extract_via_system_tar};
  static constexpr FormatReader kZip{
      .protection = probe_zip_protection, .list = list_zip_archive, .extract = extract_zip_archive};
  static constexpr FormatReader kNone{};
  switch (format) {
    case ArchiveFormat::Kovra: return kOwn;
    case ArchiveFormat::Zip: return kZip;
    case ArchiveFormat::SevenZ: return kSevenZ;
    case ArchiveFormat::Tar: return kTar;
    case ArchiveFormat::TarGz: return kTar;
    case ArchiveFormat::TarBz2: return kTar;
    case ArchiveFormat::TarXz: return kTar;
    case ArchiveFormat::TarZst: return kTar;
    case ArchiveFormat::Gz: return kStream;
    case ArchiveFormat::Bz2: return kStream;
    case ArchiveFormat::Xz: return kStream;
    case ArchiveFormat::Zst: return kStream;
    case ArchiveFormat::Rar: return kTool;
    case ArchiveFormat::Iso: return kTool;
    case ArchiveFormat::Cab: return kTool;
    case ArchiveFormat::Other: return kTool;
  }
  return kNone;
}

namespace {

using ListStep = Status (*)(ArchiveListing& listing, const std::optional<SecretBuffer>& password);

Result<ArchiveListing> run_list_step(ListStep step, const std::filesystem::path& path, ArchiveFormat format,
                                     const std::optional<SecretBuffer>& password) {
  // This is where the own format ends up when it is listed here, since its row holds only the
  // protection probe.
  if (!step) return fail(format_not_readable(format));
  ArchiveListing listing;
  listing.path = path;
  listing.format = format;
  // The step fills the listing in place; when it fails, the partly filled listing is dropped and
  // only the error leaves.
  if (auto listed = step(listing, password); !listed) return fail(listed.error());
  return listing;
}

}  // namespace

Result<ArchiveListing> list_with_format_reader(const std::filesystem::path& path, ArchiveFormat format,
                                               const std::optional<SecretBuffer>& password) {
  return run_list_step(format_reader(format).list, path, format, password);
}

Result<ArchiveListing> open_with_format_reader(const std::filesystem::path& path, ArchiveFormat format,
                                               const std::optional<SecretBuffer>& password) {
  const FormatReader& reader = format_reader(format);
  // Of the rows above only the TAR one has `open`; the others come back with their entries already
  // filled.
  return run_list_step(reader.open ? reader.open : reader.list, path, format, password);
}

Status visit_listing_entries(const ArchiveListing& listing, const EntryVisitor& each, std::vector<std::string>* notes) {
  const auto visit = format_reader(listing.format).visit;
  std::vector<std::string> found;
  // Both conditions are needed: a TAR listing made by `list` already holds its entries, and
  // reading the archive again would be wasted work.
  if (listing.entries_found_while_extracting && visit) {
    auto visited = visit(listing, each, found);
    // The notes are handed over before the result is looked at, so those gathered before a failure
    // reach the caller too.
    if (notes) std::ranges::move(found, std::back_inserter(*notes));
    return visited;
  }
  for (const Entry& entry : listing.entries) {
    // The visitor's first error ends the walk and is returned unchanged.
    if (auto taken = each(entry); !taken) return taken;
  }
  return {};
}

Result<ExtractReport> extract_with_format_reader(const ArchiveListing& listing,
                                                 const std::optional<std::filesystem::path>& destination,
                                                 const ExtractOptions& options, const ProgressCallback& progress,
                                                 const CancelFlag& cancel) {
  const auto extract = format_reader(listing.format).extract;
  if (!extract) return fail(format_not_readable(listing.format));
  const auto started = std::chrono::steady_clock::now();
  auto report = extract(listing, destination, options, progress, cancel);
  if (!report) return report;
  // Done only for a successful extraction; a failure carries its error alone. The reader's own
  // warnings stay in front of the listing's.
  report->warnings.insert(report->warnings.end(), listing.warnings.begin(), listing.warnings.end());
  report->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return report;
}

}  // namespace kovra
