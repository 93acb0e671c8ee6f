// The decompressing readers: one byte stream of the uncompressed data of a TAR-family archive or
// of a single compressed file, read through all its numbered parts; and the reader-table entries
// of the single compressed files (gz, bz2, xz, zst), which hold exactly one member.
//
//   auto stream = open_decompressing_reader("logs.tar.zst.001", ArchiveFormat::TarZst);
//   TarStreamReader tar(**stream);
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/names.hpp"
#include "core/codecs/stream_decoder.hpp"
#include "core/formats/reader.hpp"

namespace kovra {

// The request size of the buffered reader over the parts (every format but zstd, which reads in
// the library's own input size).
inline constexpr std::size_t kDecompressingReadBytes = 1024 * 1024;

// How many decoded pieces (of kDecompressingReadBytes) the decoder's own thread keeps ready ahead
// of the reader, so that decompressing overlaps with what is done with the data.
inline constexpr std::size_t kDecodedPiecesAhead = 4;

// The codec of a compressed format of the TAR family or a single stream; none for plain TAR and
// every other format.
std::optional<StreamCodec> stream_codec_of(ArchiveFormat format);

// The uncompressed stream of a `tar`, `tar_gz` ... `zst` archive, over all its parts. Failures:
// the errors of open_volume_parts, Unsupported "{0} nie jest formatem tar" for any other format,
// Io when the zstd decoder cannot be created or set up (its window limit is raised to 2 GiB).
// Damaged data is reported only when it is read, as an I/O error of the read. A compressed stream
// is decoded on a thread of its own, a few pieces ahead of the reader (read_ahead.hpp). `checks`,
// when given, must outlive the reader and learns of compressed units without a checksum.
Result<std::unique_ptr<ByteReader>> open_decompressing_reader(const std::filesystem::path& path,
                                                              ArchiveFormat format, UnitChecks* checks = nullptr);

// Whether everything read through open_decompressing_reader with these checks, to its end, was
// covered by the checksums of its compressed units: never for plain TAR, and not when a unit had
// none (a zstd frame or an xz stream written without).
bool decoded_data_was_checked(ArchiveFormat format, const UnitChecks& checks);

// The name of the one member of a single compressed file: the file name without ".gz", ".bz2",
// ".xz" or ".zst" (compared without ASCII case), else the whole name + ".rozpakowany".
std::string single_stream_member_name(const std::filesystem::path& path, ArchiveFormat format);

// The reader-table entries of gz, bz2, xz and zst. The listing decompresses nothing: the member's
// size is unknown (0) and its time is the archive file's.
Status list_single_stream(ArchiveListing& listing, const std::optional<SecretBuffer>& password);
Result<ExtractReport> extract_single_stream(const ArchiveListing& listing,
                                            const std::optional<std::filesystem::path>& destination,
                                            const ExtractOptions& options, const ProgressCallback& progress,
                                            const CancelFlag& cancel);

}  // namespace kovra
