// The own-format archive writer: header, data frames, manifest frame, optional padding and the
// footer, into a file the caller has opened. One reader thread reads every input file once,
// hashes it and cuts it into blocks; N workers compress and encrypt the blocks into frames; the
// calling thread appends the frames in order (and seals those made before the key existed). The
// manifest is built, signed and written after the last data frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/progress.hpp"
#include "core/crypto/identity.hpp"
#include "core/disk/collect.hpp"
#include "core/kvip/frame.hpp"
#include "core/kvip/header.hpp"
#include "core/kvip/manifest.hpp"
#include "core/system/file.hpp"

namespace kovra {

// The size of the writer's output buffer; larger pieces go to the file directly.
inline constexpr std::size_t kPackWriteBuffer = 8'388'608;
// Pieces of at least this size bypass the output buffer.
inline constexpr std::size_t kPackDirectWrite = 1'048'576;
// How much written output makes the writer ask the system to start putting it on the device.
inline constexpr std::uint64_t kPackWritebackStep = 33'554'432;
// Threads that read and hash input files ahead of the pipeline's reader, each a whole file at
// a time; each keeps up to kPackReadAheadBlocks blocks waiting besides the one it fills. One
// block would leave the second thread waiting for most of a large file that the first reads:
// two let both hash side by side (four were no faster and held more memory).
inline constexpr std::size_t kPackReadThreads = 2;
inline constexpr std::size_t kPackReadAheadBlocks = 2;
// Frames compressed while a password's key is still being derived wait in memory for it, up to
// this many bytes; then the writer waits for the key.
inline constexpr std::size_t kPackHeldBeforeKey = 67'108'864;

// What the writer seals frames with: the header goes first into the archive, and both exist only
// once the archive's key does.
struct ArchiveSeal {
  const Header* header;       // complete, tag included
  const FrameContext* frame;  // its keys' cipher stack already acquired
};

// The seal, waited for once by whichever thread needs it first: a password's key derivation may
// still run while the writer reads and compresses the first blocks. Every later call gives the
// same answer, a failure included.
class PendingSeal {
 public:
  using Wait = std::function<Result<ArchiveSeal>()>;
  using Ready = std::function<bool()>;
  // `ready` tells, without waiting, whether `wait` would return at once.
  PendingSeal(Wait wait, Ready ready) : wait_(std::move(wait)), ready_(std::move(ready)) {}
  Result<ArchiveSeal> get();
  bool ready();

 private:
  std::mutex mutex_;
  Wait wait_;
  Ready ready_;
  std::optional<Result<ArchiveSeal>> seal_;
};

// Everything is borrowed from the caller for the duration of the call.
struct ArchiveWriteRequest {
  CipherSuite suite;  // the seal's
  PendingSeal& seal;
  CompressionLevel level;
  std::uint32_t block_size;
  bool padding;
  const UnlockedIdentity* signer;  // signs the manifest when present
  std::uint64_t threads;  // N, at least 1
  const std::vector<PackEntry>& entries;
  const CancelFlag& cancel;
  const ProgressCallback& progress;
  std::uint64_t total_bytes;  // sum of the entries' sizes
  // Positioned at 0. Flushed to the device on success; on failure it holds an unusable prefix
  // that the caller deletes.
  File& file;
};

// What the writer stored.
struct ArchiveWriteResult {
  std::uint64_t files = 0;
  std::uint64_t dirs = 0;
  std::uint64_t bytes_in = 0;   // file data read
  std::uint64_t bytes_out = 0;  // the whole archive
  std::vector<std::string> changed;  // files whose size changed while they were read
  std::vector<Entry> entries;        // the manifest's
};

// Writes the whole archive. Failures: Io (writes, flush), InvalidInput "Nie mozna otworzyc
// <source>: <system text>", Cancelled, the frame builder's, signature's and padding's errors,
// InvalidInput "Za duzo plikow w jednym archiwum.". A fault inside the pipeline's threads throws
// PipelineFault.
Result<ArchiveWriteResult> kvip_write_archive(const ArchiveWriteRequest& request);

}  // namespace kovra
