// The steps a pack job runs on the finished archive, always in this order: reading it back
// before any source is deleted, turning it into a self-extracting program, and cutting it into
// numbered parts. At every moment the archive exists whole at least once on disk: the program
// is committed before the plain archive is deleted, and all parts are written and flushed
// before the single file goes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/progress.hpp"
#include "core/jobs/pack.hpp"
#include "core/system/file.hpp"

namespace kovra {

// Parts smaller than this would turn one archive into thousands of files.
inline constexpr std::uint64_t kMinVolumeSize = 65'536;
// A stub is a small program read whole; anything larger is no stub of ours.
inline constexpr std::uint64_t kMaxSfxStubBytes = 64ull * 1024 * 1024;

struct FinishContext {
  const PackOptions& options;
  const ProgressCallback& progress;
  PackResult& result;                  // output, bytes_out and parts are updated in place
  const std::filesystem::path& target;  // what the format job wrote
  const std::filesystem::path& output;  // the absolute output the user asked for
  const CancelFlag& cancel;             // only the verification can be cancelled
};

// Verifies (when asked, and always when sources are to be deleted), makes the self-extracting
// program (with a stub) and splits (with a part size). On a failure the archive the format job
// wrote stays, and a split removes the parts it had written.
Status finish_pack(const FinishContext& context);

// Reads the archive back completely with the same secrets, checks every entry against the
// archive's own checksums and compares every file's SHA-256 with the one taken while it was
// packed (the result's digests), so that a format without checksums of its own is checked too.
// Fails with the opener's or the extraction's error, or with Tampered "archiwum nie przeszło
// sprawdzenia - pliki źródłowe NIE zostały usunięte" when an entry does not match, a name is
// unsafe, or the files that come back are not exactly the files packed with their digests. A
// ZIP with hidden names is checked by the files of its inner ZIP, not by its one container entry.
Status verify_packed_archive(const FinishContext& context);

// The stub's bytes followed by the whole archive, written to `out` and flushed to the device.
Status write_sfx_image(File& out, std::span<const std::byte> stub, const std::filesystem::path& archive);

// Cuts the file into parts of `volume_size` bytes (the last one shorter) named by
// volume_part_path, then deletes the single file; a file no larger than one part stays whole
// and the result is empty. An existing part file is refused (InvalidInput "Plik X już
// istnieje.") whatever overwriting says. On any failure the parts written so far are deleted
// and the file stays. The bytes copied are reported as they go (phase splitting, the part being
// written as current, `threads` passed on).
Result<std::vector<std::filesystem::path>> split_into_parts(const std::filesystem::path& file,
                                                            std::uint64_t volume_size,
                                                            const ProgressCallback& progress = {},
                                                            std::uint64_t threads = 1);

}  // namespace kovra
