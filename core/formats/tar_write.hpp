// Writing the TAR family (.tar, .tar.gz, .tar.bz2, .tar.xz, .tar.zst): the format writer that the
// pack job calls for these five formats.
//
// One thread writes the TAR stream of the pack entries and cuts it into blocks of the format's
// block size (tar_compress.hpp); N compressor threads turn each block into one unit of the format;
// the calling thread appends the units to the archive in block order (core/base/pipeline.hpp
// runs the three and bounds the blocks in flight to 3N). The file is flushed to the device at the
// end.
//
// The stream: for every entry, in list order, an entry header of the GNU form (mode 644 for a
// file, 755 for a folder, whose name ends with "/"; uid, gid and owner names empty), the file's
// data and zeros up to the next 512 bytes; two zero records end it. A name that is not ASCII is
// preceded by a pax extended header ("PaxHeaders/kovra") whose record holds it as "path"; a name
// longer than the 100-byte field by a GNU "././@LongLink" entry that holds it whole, while the
// field keeps its first 100 bytes cut back to a whole UTF-8 character. Sizes of 8 GiB and more
// and times outside 1970 to 2242 are written base-256, as GNU tar does; a missing time is 0.
//
// A file is read up to the size listed when it was collected: a file that grew since is cut
// there and named in the result's `changed`; a file that ends sooner is refused, since the
// header already promised its size, with InvalidInput "<name>: plik skrócił się do X z Y bajtów
// (plik zmienił się w trakcie pakowania?)". A read error is InvalidInput "<name>: <system text>
// (plik zmienił się w trakcie pakowania?)", or Cancelled when the cancel flag is set by then.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/base/bytes.hpp"
#include "core/base/error.hpp"
#include "core/base/shared_progress.hpp"
#include "core/formats/writer.hpp"

namespace kovra {

// The most compressor threads one pack starts, whatever count it is asked for.
inline constexpr std::uint64_t kMaxTarCompressors = 256;

inline constexpr std::string_view kTarPaxHeaderName = "PaxHeaders/kovra";
inline constexpr std::string_view kTarLongLinkName = "././@LongLink";
inline constexpr std::uint64_t kTarFileMode = 0644;
inline constexpr std::uint64_t kTarFolderMode = 0755;

// The compressor threads for a requested count (at least 1, at most kMaxTarCompressors).
std::uint64_t tar_compressor_count(std::uint64_t requested);

// The writer of format_writer for the five formats. Protection "bez szyfrowania"; threads = the
// compressor count. A format outside the family is Unsupported "kompresja <label>".
Result<FormatWriteResult> write_tar_family(const FormatWriteRequest& request);

// One block (its index in the stream and its bytes) to one unit of the archive, counting the
// block's bytes into the writer's progress as it compresses them.
using TarBlockCompressor =
    std::function<Result<BlockBytes>(std::uint64_t index, BlockBytes block, SharedProgress& progress)>;

// write_tar_family with the block compressor given, called on the compressor threads at the same
// time: the seam for a compressor that fails. The first failure in block order stops the stream
// and the other compressors and is the writer's error; blocks after it are not written.
Result<FormatWriteResult> write_tar_blocks(const FormatWriteRequest& request, const TarBlockCompressor& compress);

}  // namespace kovra
