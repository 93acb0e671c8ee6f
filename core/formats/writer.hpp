// The writers of the archive formats other than the own one, one per format that can be
// written: what the pack job hands a writer and what it gets back. Each writer lives in its own
// file pair under core/formats/ (zip_write.cpp, tar_write.cpp, ...) and is entered in the row of
// its formats in writer.cpp; one writer may serve several formats (the TAR family). A writable
// format without its writer yet (ZIP, 7z) is refused by the pack job before anything is read or
// written.
//
// The pack job does everything around the writer: it refuses what the format cannot do (a
// password for the TAR family, second factors, recipients, a signature), collects the entries,
// creates the temporary file beside the target, and after the writer returns commits the file
// or deletes it. A writer only turns the entries into the archive's bytes.
//
// Every failure of a writer ends the pack; there is no per-entry grade. A source that cannot be
// opened is InvalidInput "Nie można otworzyć <source>: <system text>", the cancel flag seen
// between pieces is Cancelled, an output that cannot be written or flushed is Io, and a password
// the format cannot use is InvalidInput. The job also treats a cancel flag still set when the
// writer returns as Cancelled.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/names.hpp"
#include "core/base/progress.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/secret.hpp"
#include "core/disk/collect.hpp"
#include "core/system/file.hpp"

namespace kovra {

// Everything is borrowed from the pack job for the duration of the call.
struct FormatWriteRequest {
  ArchiveFormat format;
  CompressionLevel level;
  const std::optional<SecretBuffer>& password;  // none for the TAR family
  bool hide_names;                              // names encrypted too; only with a password
  std::uint64_t threads;                        // N, at least 1
  const std::vector<PackEntry>& entries;        // in archive order, read only from here
  std::uint64_t total_bytes;                    // total_entry_bytes(entries), the progress total
  const ProgressCallback& progress;             // phase packing, done up to total_bytes
  const CancelFlag& cancel;
  // The temporary file, positioned at 0. Flushed to the device on success; on failure it holds
  // an unusable prefix that the job deletes.
  File& file;
};

struct FormatWriteResult {
  std::string protection;      // the label the pack result shows, "bez szyfrowania" without one
  std::uint64_t bytes_in = 0;  // source bytes read
  std::uint64_t threads = 0;   // threads the writer used
  std::vector<std::string> changed;  // names of files that changed while they were read
  // By entry index: the SHA-256 (64 lower-case hex digits) of exactly the bytes of the file that
  // went into the archive, empty for a folder. What the archive gives back is compared with it
  // before any source is deleted, whether or not the format carries checksums of its own.
  std::vector<std::string> digests;
};

// The SHA-256 of one source file, fed with the bytes a writer puts into the archive as it reads
// them, so that the file is read only once.
class SourceHasher {
 public:
  SourceHasher() : hash_(HashFunction::sha256) {}
  void add(std::span<const std::byte> bytes) { hash_.update(bytes); }
  // 64 lower-case hex digits; the hasher is spent.
  std::string finish();

 private:
  Hasher hash_;
};

using FormatWriter = Result<FormatWriteResult> (*)(const FormatWriteRequest& request);

// What a writer adds to a failure that a file changing while it was read may explain.
inline constexpr std::string_view kSourceChangedNote = " (plik zmienił się w trakcie pakowania?)";

// A file that ended before the size listed when it was collected: InvalidInput "<name>: plik
// skrócił się do <read> z <listed> bajtów (plik zmienił się w trakcie pakowania?)".
CoreError source_shrunk_error(std::string_view name, std::uint64_t read, std::uint64_t listed);

// A listed file opened for one sequential read; failing, InvalidInput "Nie można otworzyć <path>:
// <system text>".
Result<File> open_pack_source(const PackEntry& entry);

// The writer of a format, or none: the own format is written by the pack job, and single
// streams and the formats of the system archive tool are only read.
FormatWriter format_writer(ArchiveFormat format);

}  // namespace kovra
