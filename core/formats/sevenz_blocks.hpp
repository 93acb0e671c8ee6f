// The blocks of a 7z archive being written: how the files are grouped into blocks (each one
// folder with one pack stream), how one block is compressed (and encrypted) on a worker, and the
// pipeline that compresses blocks on N workers and appends them to the archive in block order.
//
//   SevenZBlockContext context{...};                    // one per archive, shared by all workers
//   auto blocks = sevenz_group_blocks(files, kSevenZBlockMaxBytes);  // 4096 files, 32 MiB at most
//   auto bytes = sevenz_block_pipeline(context, blocks, layout, output, workers);
//
// A block of several files, or of one file of at most kSevenZBlockMaxBytes, is compressed in
// memory by one LZMA2 encoder whose dictionary fits the block. A block of one larger file is
// compressed by the parallel LZMA2 encoder into a temporary file beside the archive that is gone
// once closed; the threads of such encoders come from one pool of the archive, and the disk
// their files take is bounded by a spill limit that the block appended next may pass.
//
// Failures: the first failure of the archive is kept in the context's first-error slot; a block
// that stops because another one failed ends Cancelled. A file must hold exactly its listed size
// when it is read, in either kind of block, so that the archive never records a file that changed
// halfway: one that grew is InvalidInput "Plik <path> urósł w trakcie pakowania - spakuj go
// ponownie.", one that ends sooner InvalidInput "<path>: plik skrócił się do X z Y bajtów (plik
// zmienił się w trakcie pakowania?)".
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/shared_progress.hpp"
#include "core/codecs/lzma_encoder.hpp"
#include "core/disk/collect.hpp"
#include "core/formats/sevenz_coders.hpp"
#include "core/formats/sevenz_header_write.hpp"
#include "core/system/file.hpp"

namespace kovra {

inline constexpr std::uint64_t kSevenZBlockMaxFiles = 4096;
inline constexpr std::uint64_t kSevenZBlockMaxBytes = 32ull * 1024 * 1024;
inline constexpr std::uint64_t kSevenZMinBlockDictionary = 64 * 1024;
inline constexpr std::uint8_t kSevenZAesCyclesPower = 19;
inline constexpr std::size_t kSevenZSpillBufferBytes = 1024 * 1024;
inline constexpr std::string_view kSevenZSpillPrefix = "kovra-blok-";

// One block: its files in list order and the sum of their listed sizes (held at the largest
// value on overflow).
struct SevenZBlockJob {
  std::vector<const PackEntry*> files;
  std::uint64_t total = 0;
};

// Files go into the current block until it holds kSevenZBlockMaxFiles files or the next file
// would take it past `max_bytes` (kSevenZBlockMaxBytes in every pack); a larger file forms a
// block of its own.
std::vector<SevenZBlockJob> sevenz_group_blocks(std::span<const PackEntry* const> files, std::uint64_t max_bytes);

// The dictionary of an in-memory block: the smallest power of two that holds its data, at least
// kSevenZMinBlockDictionary, at most the level's.
std::uint32_t sevenz_block_dictionary(std::uint64_t total, std::uint32_t level_dictionary);

// ---- Coder chains ----

// The 7zAES settings of one archive: the password as 7z hashes it, one salt for all chains.
struct SevenZAesSettings {
  SevenZPassword password;
  std::array<std::byte, kAesBlockSize> salt{};
  std::uint8_t cycles_power = kSevenZAesCyclesPower;
};

// The coders of one block or of the header: the compression coder, and 7zAES behind it with an
// IV of its own when the archive is encrypted.
struct SevenZMethodChain {
  SevenZCoder compression;
  const SevenZAesSettings* aes = nullptr;
  std::array<std::byte, kAesBlockSize> iv{};
};

// Draws a fresh IV when `aes` is given. Failure: the random generator's.
Result<SevenZMethodChain> sevenz_method_chain(const SevenZAesSettings* aes, SevenZCoder compression);
SevenZCoder sevenz_lzma2_coder(std::uint32_t dictionary);
// The folder of a chain: the compression coder's output is the folder's data; with 7zAES its
// input is the decrypted pack stream.
SevenZFolder sevenz_chain_folder(const SevenZMethodChain& chain, std::uint64_t unpacked, std::uint64_t compressed);

// ---- Shared state of one archive ----

// The steps of a large block that an observer is told of, on the block's worker, with no lock
// held: before it reserves spill space, when it has to wait for spill space or for encoder
// threads (once per wait), when it holds both and starts compressing, and when its temporary
// file is complete (`spill` is then that open file, before the block is appended).
enum class SevenZBlockStep : std::uint8_t { Reserving, WaitingForSpill, WaitingForThreads, Encoding, Spilled };

struct SevenZBlockEvent {
  SevenZBlockStep step;
  std::uint64_t index = 0;
  File* spill = nullptr;
};

// Sees the budgets at work (tests); every pack runs without one.
using SevenZBlockObserver = std::function<void(const SevenZBlockEvent&)>;

// Disk space of the temporary files of large blocks.
struct SevenZSpillBudget {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t next = 0;      // the block the pipeline appends next
  std::uint64_t reserved = 0;  // bytes held by large blocks not yet appended
  std::uint64_t limit = 0;     // 0: one large block at a time
};

// Threads of the parallel LZMA2 encoders of large blocks.
struct SevenZEncoderPool {
  std::mutex mutex;
  std::condition_variable returned;
  std::uint64_t free = 1;
};

struct SevenZBlockContext {
  explicit SevenZBlockContext(const CancelFlag& caller_cancel) : cancel(caller_cancel) {}

  std::uint32_t preset = 6;
  std::uint32_t dictionary = 0;  // the level's
  std::uint64_t chunk = 0;       // of the parallel encoder
  std::uint64_t block_max_bytes = kSevenZBlockMaxBytes;  // of a block; a one-file block above it spills
  std::uint64_t encoder_threads = 1;  // the most one large block may use; the pool starts with them
  const SevenZAesSettings* aes = nullptr;
  std::filesystem::path spill_folder;
  const CancelFlag& cancel;  // the caller's
  CancelFlag internal_cancel{0};  // polled by the parallel encoders; set at any failure
  std::atomic<bool> failed{false};
  std::mutex first_error_mutex;
  std::optional<CoreError> first_error;
  SevenZSpillBudget spill;
  SevenZEncoderPool pool;
  SevenZBlockObserver observer;
  // Counts the bytes of the files as the encoders take them in, on every worker; none counts
  // nothing.
  SharedProgress* progress = nullptr;
  // The pack entries the blocks' files point into, and the SHA-256 of each file as it was read,
  // by the entry's place there (empty for folders). Each worker fills only its own block's
  // places. Without entries no digest is kept.
  std::span<const PackEntry> entries;
  std::vector<std::string> digests;
};

// One compressed block, ready to be appended.
struct SevenZPreparedBlock {
  std::optional<SevenZFolder> folder;  // none when every file turned out empty
  std::vector<std::byte> packed;       // in memory, or
  File spill;                          // the temporary file (open) of a large block
  std::uint64_t packed_size = 0;
  std::uint32_t packed_crc = 0;        // of the bytes in the temporary file
  std::vector<SevenZEntry> entries;
  std::uint64_t total = 0;  // the job's total
};

Result<SevenZPreparedBlock> sevenz_prepare_block(SevenZBlockContext& context, std::uint64_t index,
                                                 const SevenZBlockJob& job);

// Writes the block's pack stream to `output`, records it in `layout` and releases its share of
// the spill budget.
Status sevenz_append_block(SevenZBlockContext& context, std::uint64_t index, SevenZPreparedBlock& block,
                           SevenZLayout& layout, ByteWriter& output);

// Packs bytes held in memory through a chain (the header). Returns the pack stream.
Result<std::vector<std::byte>> sevenz_pack_in_memory(const SevenZMethodChain& chain, std::span<const std::byte> compressed);

// Compresses the blocks on `workers` threads and appends them in order. Returns the sum of their
// totals. A failure is the first in block order; Cancelled when a block stopped because of a
// later one (the caller then takes context.first_error). Progress is counted by the encoders
// (context.progress), not by the appending, which a large block would hold back until its end.
Result<std::uint64_t> sevenz_block_pipeline(SevenZBlockContext& context, std::vector<SevenZBlockJob> blocks,
                                            SevenZLayout& layout, ByteWriter& output, std::uint64_t workers);

}  // namespace kovra
