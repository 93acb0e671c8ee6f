/*
 * Turns a tar archive or a single compressed stream, possibly split into parts, into a reader of
 * plain decoded bytes, and lists and extracts archives that hold one stream. The joined parts are
 * wrapped in a reader that owns them, passed to the decoder of the format's codec and read ahead;
 * a plain tar needs only the buffered parts. Extraction drains that reader into the sink, then
 * looks at the UnitChecks gathered during decoding to decide whether the output counts as
 * verified.
 */
#include "core/formats/stream_read.hpp"

#include <array>

#include "core/base/read_ahead.hpp"
#include "core/base/text.hpp"
#include "core/kvip/volumes.hpp"
#include "core/system/file.hpp"

namespace kovra {
namespace {

constexpr std::string_view kUnnamedSuffix = ".rozpakowany";

// The parts of an archive read in large requests; owns both the parts and the buffer over them.
class BufferedParts final : public ByteReader {
 public:
  explicit BufferedParts(VolumeReader parts) : parts_(std::move(parts)), buffered_(parts_, kDecompressingReadBytes) {}
  IoResult<std::size_t> read(std::span<std::byte> buffer) override { return buffered_.read(buffer); }

 private:
  // Declared before buffered_, which is built over it and must be destroyed first.
  VolumeReader parts_;
  BufferedReader buffered_;
};

// Keeps the parts alive for a decoder without adding a buffer, so its requests reach them in the
// size it chose.
class OwnedParts final : public ByteReader {
 public:
  explicit OwnedParts(VolumeReader parts) : parts_(std::move(parts)) {}
  IoResult<std::size_t> read(std::span<std::byte> buffer) override { return parts_.read(buffer); }

 private:
  VolumeReader parts_;
};

// Relies on the order of the enum: each value from Tar to Zst passes, so a format of another kind
// must not be placed between them.
bool is_tar_family_or_stream(ArchiveFormat format) {
  const auto code = static_cast<std::uint8_t>(format);
  return code >= static_cast<std::uint8_t>(ArchiveFormat::Tar) && code <= static_cast<std::uint8_t>(ArchiveFormat::Zst);
}

// A zstd file whose first frame asks for a larger window than the readers take is refused by
// its name before a decoder is made; a later frame that does is refused by the decoder itself.
Status check_zstd_window(const std::filesystem::path& path) {
  // Opens the parts a second time, so the reader that the caller later decodes from stays at its
  // start.
  auto parts = open_volume_parts(path);
  if (!parts) return fail(parts.error());
  std::array<std::byte, kZstdFrameHeaderMaxBytes> start{};
  std::size_t got = 0;
  // One read may return less than asked for, for instance at the end of a part, so reading goes on
  // until the array is full. A file shorter than that, or a failed read, ends the loop with the
  // bytes gathered so far.
  while (got < start.size()) {
    const auto read = parts->read(std::span(start).subspan(got));
    if (!read || *read == 0) break;
    got += *read;
  }
  const auto window = zstd_frame_window(std::span(start).first(got));
  // A start that yields no window size is let through for the decoder to judge; a window of
  // exactly the limit is accepted.
  if (!window || *window <= (std::uint64_t{1} << kZstdLargestWindowLog)) return {};
  return fail(CoreError::limit(name_text(path.filename()) +
                               ": ramka zstd wymaga okna wiekszego niz 128 MiB - tyle pamieci nie przydzielamy"));
}

}  // namespace

// Empty for a plain tar and also for formats outside the family, so the result alone cannot tell
// the two apart.
std::optional<StreamCodec> stream_codec_of(ArchiveFormat format) {
  switch (format) {
    case ArchiveFormat::TarGz:
    case ArchiveFormat::Gz: return StreamCodec::gzip;
    case ArchiveFormat::TarBz2:
    case ArchiveFormat::Bz2: return StreamCodec::bzip2;
    case ArchiveFormat::TarXz:
    case ArchiveFormat::Xz: return StreamCodec::xz;
    case ArchiveFormat::TarZst:
    case ArchiveFormat::Zst: return StreamCodec::zstd;
    default: return std::nullopt;
  }
}

Result<std::unique_ptr<ByteReader>> open_decompressing_reader(const std::filesystem::path& path,
                                                              ArchiveFormat format, UnitChecks* checks) {
  auto parts = open_volume_parts(path);
  if (!parts) return fail(parts.error());
  // Must come before the codec lookup: a format such as 7z has no stream codec either, and its raw
  // bytes would otherwise be returned as if they were a tar.
  if (!is_tar_family_or_stream(format)) {
    return fail(CoreError::unsupported(std::string(archive_format_label(format)) + " nie jest formatem tar"));
  }
  const auto codec = stream_codec_of(format);
  if (!codec) return std::unique_ptr<ByteReader>(std::make_unique<BufferedParts>(std::move(*parts)));
  if (*codec == StreamCodec::zstd) {
    if (auto window = check_zstd_window(path); !window) return fail(window.error());
  }
  // zstd reads in its own input size; the others through the 1 MiB buffer.
  std::unique_ptr<ByteReader> source = *codec == StreamCodec::zstd
                                           ? std::unique_ptr<ByteReader>(std::make_unique<OwnedParts>(std::move(*parts)))
                                           : std::make_unique<BufferedParts>(std::move(*parts));
  auto decoder =
      open_decoding_reader(*codec, std::move(source), {.zstd_window_log_max = kZstdLargestWindowLog, .checks = checks});
  if (!decoder) return fail(decoder.error());
  return std::unique_ptr<ByteReader>(
      std::make_unique<ReadAheadReader>(std::move(*decoder), kDecompressingReadBytes, kDecodedPiecesAhead));
}

// True only when a codec was involved and no unit without a check was met; a plain tar has no
// codec and gives false. Ask after the data has been read, as the flag is set during decoding.
bool decoded_data_was_checked(ArchiveFormat format, const UnitChecks& checks) {
  return stream_codec_of(format).has_value() && !checks.unchecked_unit.load();
}

// With the extension gz, "notes.txt.gz" becomes "notes.txt" and "DATA.GZ" becomes "DATA". A name
// without the extension gets the suffix appended instead, so the result differs from the archive's
// own name.
std::string single_stream_member_name(const std::filesystem::path& path, ArchiveFormat format) {
  const std::string name = name_text(path.filename());
  std::string suffix(1, '.');
  suffix += archive_format_extension(format);
  const std::string lower = ascii_lower(name);
  // The strict size comparison keeps a file named just ".gz" from ending up with an empty name.
  // Lowering ASCII letters keeps the length, so the cut fits the original spelling.
  if (lower.size() > suffix.size() && lower.ends_with(suffix)) return name.substr(0, name.size() - suffix.size());
  return name + std::string(kUnnamedSuffix);
}

// Nothing is decoded for the listing, so the entry is given no size, and the password is not used.
// The date is that of the archive file, or 0 when it cannot be read.
Status list_single_stream(ArchiveListing& listing, const std::optional<SecretBuffer>&) {
  Entry entry;
  entry.path = single_stream_member_name(listing.path, listing.format);
  entry.attributes = kListedFileAttributes;
  const auto info = file_info(listing.path);
  entry.modified = info ? info->last_write_time : 0;
  listing.entries.push_back(std::move(entry));
  return {};
}

Result<ExtractReport> extract_single_stream(const ArchiveListing& listing,
                                            const std::optional<std::filesystem::path>& destination,
                                            const ExtractOptions& options, const ProgressCallback& progress,
                                            const CancelFlag& cancel) {
  // Guards the front() below, which is undefined on an empty list.
  if (listing.entries.size() != 1) return fail(CoreError::invalid_input("pojedynczy strumien ma dokladnie jedna pozycje"));
  const Entry& member = listing.entries.front();
  auto sink = sink_new(listing.path, destination, options.conflict, options.limits, 0, progress, cancel);
  if (!sink) return fail(sink.error());
  sink->hash_files = false;
  sink->record_digests = options.record_digests;
  // Declared before the stream that holds a pointer to it, so it is destroyed later.
  UnitChecks checks;
  auto stream = open_decompressing_reader(listing.path, listing.format, &checks);
  if (!stream) return fail(stream.error());
  auto written = sink_write_file(*sink, member.path, std::nullopt, member.modified, kExtractedFileAttributes, **stream);
  if (!written) return fail(written.error());
  ExtractReport report = sink_finish(std::move(*sink));
  // Decided only now that the whole stream has been written; otherwise verified stays as
  // sink_finish left it.
  if (decoded_data_was_checked(listing.format, checks)) report.verified = report.files;
  return report;
}

}  // namespace kovra
