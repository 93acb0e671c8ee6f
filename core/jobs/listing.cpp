/*
 * Works out once which kind of archive a path holds, then answers every later question from the
 * variant that this produced. Opening detects the format and yields an OwnListing for the own
 * format or an ArchiveListing for any other. The accessors, the entry walk and the extraction take
 * those contents and branch on the alternative held, so none of them detects the format again.
 */
#include "core/jobs/listing.hpp"


#include "core/formats/detect.hpp"
#include "core/formats/reader.hpp"
#include "core/kvip/extract.hpp"
#include "core/kvip/header.hpp"
#include "core/kvip/volumes.hpp"

namespace kovra {

namespace {

// Overloaded lambdas for std::visit.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates (the fuzz build's clang).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

using ReaderListing = Result<ArchiveListing> (*)(const std::filesystem::path& path, ArchiveFormat format,
                                                 const std::optional<SecretBuffer>& password);

// Shared by both ways of opening, which differ only in the reader function passed as list_other;
// an own archive never reaches it. Errors leave here unchanged, and the callers pass them through
// name_cut_part.
Result<ArchiveContents> open_contents(const std::filesystem::path& path, const OpenSecrets& secrets,
                                      ReaderListing list_other) {
  const auto format = detect_archive_format(path);
  if (!format) return fail(format.error());
  if (*format != ArchiveFormat::Kovra) {
    // Only the password goes to these readers; secrets.factors plays no part outside the own
    // format.
    auto listed = list_other(path, *format, secrets.password);
    if (!listed) return fail(listed.error());
    return ArchiveContents(std::move(*listed));
  }
  const SecretBuffer none;
  // Both arms of the conditional are const lvalues of one type, so it refers to the chosen buffer
  // and copies no secret.
  auto own = list_own_archive(path, secrets.password ? *secrets.password : none, secrets.factors);
  if (!own) return fail(own.error());
  return ArchiveContents(std::move(*own));
}

}  // namespace

Result<ArchiveContents> list_archive_entries(const std::filesystem::path& path, const OpenSecrets& secrets) {
  auto contents = open_contents(path, secrets, list_with_format_reader);
  if (!contents) return fail(name_cut_part(path, std::move(contents.error())));
  return contents;
}

Result<ArchiveContents> open_archive_for_extraction(const std::filesystem::path& path, const OpenSecrets& secrets) {
  auto contents = open_contents(path, secrets, open_with_format_reader);
  if (!contents) return fail(name_cut_part(path, std::move(contents.error())));
  return contents;
}

const std::filesystem::path& contents_path(const ArchiveContents& contents) {
  // The written-out return types matter: a deduced one would return the path by value and leave
  // the caller a dangling reference. The result must not outlive the contents.
  return std::visit(Overloaded{[](const OwnListing& own) -> const std::filesystem::path& { return own.archive->path; },
                               [](const ArchiveListing& listed) -> const std::filesystem::path& { return listed.path; }},
                    contents);
}

ArchiveFormat contents_format(const ArchiveContents& contents) {
  return std::visit(Overloaded{[](const OwnListing&) { return ArchiveFormat::Kovra; },
                               [](const ArchiveListing& listed) { return listed.format; }},
                    contents);
}

std::span<const Entry> contents_entries(const ArchiveContents& contents) {
  // std::visit needs the same return type from each lambda, hence the explicit span. It owns
  // nothing and is valid only as long as the contents.
  return std::visit(Overloaded{[](const OwnListing& own) { return own.entries(); },
                               [](const ArchiveListing& listed) { return std::span<const Entry>(listed.entries); }},
                    contents);
}

Status visit_archive_entries(const ArchiveContents& contents, const EntryVisitor& each,
                             std::vector<std::string>* notes) {
  // A listing may hold no entries yet, so its walk is left to the reader side. The loop below
  // serves own archives only and leaves notes untouched.
  if (const auto* listed = std::get_if<ArchiveListing>(&contents)) return visit_listing_entries(*listed, each, notes);
  for (const Entry& entry : contents_entries(contents)) {
    // The first failure from the callback ends the walk and is returned as it is.
    if (auto taken = each(entry); !taken) return taken;
  }
  return {};
}

std::uint64_t listing_total_size(const ArchiveContents& contents) {
  // Counts only entries already held, so members still to be found while extracting add nothing.
  return total_file_size(contents_entries(contents));
}

std::string cipher_suite_label(const ArchiveContents& contents) {
  return std::visit(Overloaded{[](const OwnListing& own) { return std::string(header_cipher_label(own.archive->header)); },
                               [](const ArchiveListing& listed) { return listed.protection; }},
                    contents);
}

Result<ExtractReport> extract_any_archive(const ArchiveContents& contents,
                                          const std::optional<std::filesystem::path>& destination,
                                          const ExtractOptions& options, const ProgressCallback& progress,
                                          const CancelFlag& cancel) {
  // An own archive's manifest, checked when it was opened, bounds every file: the limits against
  // decompression bombs are for the formats whose sizes nobody vouches for.
  const auto* own = std::get_if<OwnListing>(&contents);
  // The own format takes just the thread count, conflict rule and digest switch from the options;
  // other formats get them whole.
  auto report = own != nullptr
                    ? kvip_extract_parallel(*own->archive, destination, options.threads, options.conflict, progress, cancel,
                                            default_zone_stream_system(), options.record_digests)
                    : extract_with_format_reader(std::get<ArchiveListing>(contents), destination, options, progress, cancel);
  if (!report) return fail(name_cut_part(contents_path(contents), std::move(report.error())));
  return report;
}

}  // namespace kovra
