// Extracting or testing the files of an opened own archive on the parallel block pipeline.
//
// The data frames are read in order (in lanes of whole files side by side, see kExtractLanes),
// decoded on N workers and each file is written under a temporary name beside its target; the
// file takes its place only once all its data has arrived, so a cancel or a damaged frame never
// leaves half a file, and a file that is to be overwritten is replaced only by complete content
// that matches its SHA-256.
//
//   auto opened = kvip_open_archive(path, password, factors);
//   auto report = kvip_extract_parallel(*opened, destination, 0, ConflictMode::rename, progress, cancel);
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/base/error.hpp"
#include "core/base/progress.hpp"
#include "core/disk/extract_report.hpp"
#include "core/disk/sink.hpp"
#include "core/kvip/open.hpp"

namespace kovra {

// Lanes: the files are cut into up to this many runs of about equal work, each extracted by its
// own reader, workers and writer side by side, so the SHA-256 of several large files runs at once
// (one file's hash runs on one core). An archive gets a lane per kExtractLaneMinBlocks blocks of
// files (32 MiB at pack's 4 MiB blocks), and no more lanes than workers.
inline constexpr std::uint64_t kExtractLanes = 4;
inline constexpr std::uint64_t kExtractLaneMinBlocks = 8;
// Making, filling and placing a small file costs about what hashing this many bytes does, so
// the lanes of an extraction weigh each file at its size plus this much; in a test, where a file
// is only hashed, at its size plus kTestFileWeight.
inline constexpr std::uint64_t kExtractFileWeight = 64 * 1024;
inline constexpr std::uint64_t kTestFileWeight = 8 * 1024;
// The reader's buffer in front of the archive stream. It gathers the frames of small files; a
// larger frame (a large file's, up to 4 MiB) is read past it straight into its own buffer, which
// a larger buffer here would copy once more on the one thread that reads the archive.
inline constexpr std::size_t kExtractReadBufferBytes = 1024 * 1024;
// Threads that hash and write the extracted files, each a whole file at a time (at most one per
// worker, shared out among the lanes), and the blocks each may have waiting: two blocks, and no more than two of the 4 MiB
// blocks pack writes with any cipher's overhead weigh (a block weighs the buffer it holds). A
// large file keeps its writer busy long after its last block was handed out; the room lets the
// next files start on the other writers meanwhile instead of the committing thread waiting for
// that one. More room bought no speed, only memory.
inline constexpr std::uint64_t kExtractWriteThreads = 4;
inline constexpr std::uint64_t kExtractWriterQueueBlocks = 2;
inline constexpr std::uint64_t kExtractWriterQueueBytes = 2 * (4 * 1024 * 1024 + 64 * 1024);
// The weight of the frames between the reader and the commit step, per worker; a frame weighs
// the larger of its stored and its decoded bytes. Two 4 MiB blocks with their cipher's overhead
// stay under it, so it holds back only frames larger than pack writes: the block size of an
// archive made to exhaust memory buys fewer frames at a time, not more memory.
inline constexpr std::uint64_t kExtractBytesPerWorker = 8 * 1024 * 1024 + 128 * 1024;

// Extracts every entry under the destination, or without one tests the archive: every data
// frame is read, authenticated, decompressed and hashed, and nothing is written. A file whose
// SHA-256 differs from the manifest is listed in `mismatched` and is no error; in overwrite
// mode it does not replace the existing file (a warning says so). An entry path that is not
// safe fails the whole extraction with UnsafePath before anything is created, the destination
// included. On failure the file being written is dropped; finished files and folders stay.
// The limits against decompression bombs do not apply: the manifest, checked when the archive
// was opened, bounds every file, and data beyond an entry's size fails the extraction.
// With record_digests every file's SHA-256 as read is listed in the report's digests.
// Throws PipelineFault (core/base/pipeline.hpp) for an internal fault.
Result<ExtractReport> kvip_extract_parallel(const OpenedArchive& archive,
                                            const std::optional<std::filesystem::path>& destination,
                                            std::uint64_t threads, ConflictMode conflict,
                                            const ProgressCallback& progress, const CancelFlag& cancel,
                                            const ZoneStreamSystem& zones = default_zone_stream_system(),
                                            bool record_digests = false);

}  // namespace kovra
