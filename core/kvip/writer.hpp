// The own-format archive writer: header, data frames, manifest frame, optional padding and the
// footer, into a file the pack job has opened. One reader thread reads every input file once,
// hashes it and cuts it into blocks; N workers compress and encrypt the blocks into frames; the
// calling thread only appends the frames in order. The manifest is built, signed and written
// after the last data frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/progress.hpp"
#include "core/disk/collect.hpp"
#include "core/jobs/pack.hpp"
#include "core/kvip/frame.hpp"
#include "core/kvip/header.hpp"
#include "core/system/file.hpp"

namespace kovra {

// The size of the writer's output buffer; larger pieces go to the file directly.
inline constexpr std::size_t kPackWriteBuffer = 8'388'608;
// Pieces of at least this size bypass the output buffer.
inline constexpr std::size_t kPackDirectWrite = 1'048'576;
// How much written output makes the writer ask the system to start putting it on the device.
inline constexpr std::uint64_t kPackWritebackStep = 33'554'432;
// The largest single read from an input file, so a cancel is seen between reads.
inline constexpr std::size_t kPackReadPiece = 4'194'304;
// Threads that read and hash input files ahead of the pipeline's reader, each a whole file at
// a time; each keeps up to kPackReadAheadBlocks blocks waiting besides the one it fills. One
// block would leave the second thread waiting for most of a large file that the first reads:
// a few let both hash side by side.
inline constexpr std::size_t kPackReadThreads = 2;
inline constexpr std::size_t kPackReadAheadBlocks = 4;

// Everything is borrowed from the pack job for the duration of the call.
struct ArchiveWriteRequest {
  const Header& header;  // complete, tag included
  const PackOptions& options;  // block_size, level, padding, signer, password
  std::uint64_t threads;  // N, at least 1
  const std::vector<PackEntry>& entries;
  const CancelFlag& cancel;
  const FrameContext& frame;  // its keys' cipher stack already acquired
  const ProgressCallback& progress;
  std::uint64_t total_bytes;  // sum of the entries' sizes
  const std::filesystem::path& target;  // reported as output
  bool has_recipients;
  CipherSuite suite;
  std::chrono::steady_clock::time_point started;
  const std::vector<std::string>& skipped;
  // Positioned at 0. Flushed to the device on success; on failure it holds an unusable prefix
  // that the caller deletes.
  File& file;
};

// Writes the whole archive and returns the figures of the result. Failures: Io (writes, flush),
// InvalidInput "Nie mozna otworzyc <source>: <system text>", Cancelled, the frame builder's,
// signature's and padding's errors, InvalidInput "Za duzo plikow w jednym archiwum.". A fault
// inside the pipeline's threads throws PipelineFault.
Result<PackResult> kvip_write_archive(const ArchiveWriteRequest& request);

}  // namespace kovra
