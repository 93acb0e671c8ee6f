/*
 * Packs files into 7z blocks, each with its own compressed and, with a password, encrypted pack
 * stream. Workers prepare blocks side by side: a single file above block_max_bytes goes through a
 * parallel encoder into a temporary spill file, anything else into memory. The blocks are then
 * appended in index order, each stream copied to the output and recorded in the layout. The
 * workers share SevenZBlockContext, which holds the spill budget, the pool of encoder threads and
 * the flags by which one failure stops the rest. A large block reserves spill space before it
 * takes threads.
 */
#include "core/formats/sevenz_blocks.hpp"

#include <algorithm>
#include <bit>
#include <chrono>

#include "core/base/bytes.hpp"
#include "core/base/cancel.hpp"
#include "core/base/pipeline.hpp"
#include "core/base/text.hpp"
#include "core/codecs/crc32.hpp"
#include "core/crypto/random.hpp"
#include "core/disk/selection.hpp"
#include "core/formats/writer.hpp"

namespace kovra {
namespace {

constexpr std::size_t kSourcePieceBytes = 256 * 1024;
constexpr std::size_t kSpillCopyBytes = 1024 * 1024;
constexpr std::size_t kAesPieceBytes = 64 * 1024;
constexpr std::size_t kSpillNameRandomBytes = 8;
// Setting a cancel or failure flag wakes no condition variable, so a waiting worker notices it
// after at most about this long.
constexpr auto kWaitStep = std::chrono::milliseconds(100);

// Counts and checksums what passes through to the next writer.
class TallyWriter final : public ByteWriter {
 public:
  explicit TallyWriter(ByteWriter& next) : next_(next) {}
  IoResult<void> write(std::span<const std::byte> data) override {
    // Tallied before the write, so after a failed write the numbers include bytes that were not
    // stored; the callers give the block up in that case.
    crc_ = crc32_update(crc_, data);
    count_ += data.size();
    return next_.write(data);
  }
  IoResult<void> flush() override { return next_.flush(); }
  std::uint64_t count() const { return count_; }
  std::uint32_t crc() const { return crc_; }

 private:
  ByteWriter& next_;
  std::uint64_t count_ = 0;
  std::uint32_t crc_ = 0;
};

// 7zAES: AES-256-CBC over whole blocks; the last block is padded with zero bytes, which the
// reader cuts off by the size the folder records.
class AesWriter final : public ByteWriter {
 public:
  AesWriter(ByteWriter& next, const SevenZAesSettings& aes, std::span<const std::byte, kAesBlockSize> iv) : next_(next) {
    std::array<std::byte, kAes256KeySize> key{};
    sevenz_aes_key(aes.cycles_power, aes.salt, *aes.password, key);
    cipher_ = std::make_unique<Aes256CbcEncryptor>(key, iv);
    // The cipher is already set up from the key, so the local copy is wiped at once.
    wipe(key);
  }
  ~AesWriter() override { wipe(pending_); }

  IoResult<void> write(std::span<const std::byte> data) override {
    pending_.insert(pending_.end(), data.begin(), data.end());
    // Data are collected so that the cipher gets larger runs of whole blocks. With 70,010 bytes
    // pending, 70,000 are sent and the last 10 wait for the next write.
    if (pending_.size() < kAesPieceBytes) return {};
    return send(pending_.size() - pending_.size() % kAesBlockSize);
  }

  IoResult<void> finish() {
    // Rounds up to whole blocks of 16: 10 pending bytes become 16, while 0 or 32 stay as they are.
    // Call it once, after the last write, because zero bytes added earlier would land in the
    // middle of the stream.
    pending_.resize((pending_.size() + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize);
    return send(pending_.size());
  }

 private:
  IoResult<void> send(std::size_t count) {
    // Encrypts in place, so `count` must be a multiple of the block size. The cipher carries the
    // CBC state from one call to the next, which is why pieces have to be sent in stream order.
    cipher_->encrypt(std::span(pending_).first(count));
    auto written = next_.write(std::span(pending_).first(count));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    return written;
  }

  ByteWriter& next_;
  std::unique_ptr<Aes256CbcEncryptor> cipher_;
  std::vector<std::byte> pending_;
};

// Where a chain's compression coder writes: through 7zAES when the chain has it, into the sink;
// counts the compressed bytes (the size the folder records between the two coders).
class ChainOutput {
 public:
  ChainOutput(const SevenZMethodChain& chain, ByteWriter& sink)
      : aes_(chain.aes ? std::make_unique<AesWriter>(sink, *chain.aes, chain.iv) : nullptr),
        tally_(aes_ ? static_cast<ByteWriter&>(*aes_) : sink) {}
  // The compression coder writes here. The tally sits in front of 7zAES and so counts bytes before
  // padding: 1000 compressed bytes count as 1000 although 1008 leave the cipher.
  ByteWriter& input() { return tally_; }
  IoResult<void> finish() { return aes_ ? aes_->finish() : IoResult<void>{}; }
  std::uint64_t compressed() const { return tally_.count(); }

 private:
  // Must stay declared before tally_, whose initializer binds to the writer this pointer owns.
  std::unique_ptr<AesWriter> aes_;
  TallyWriter tally_;
};

// ---- Reading the sources ----

CoreError grown(const PackEntry& entry) {
  return CoreError::invalid_input("Plik " + name_text(entry.source) + " urósł w trakcie pakowania - spakuj go ponownie.");
}

// The encoder's failure: Cancelled once the caller or another block stopped the archive.
CoreError encoder_error(const SevenZBlockContext& context, std::error_code error) {
  // The internal cancel flag also stops an encoder when another block has failed, so a cancelled
  // write counts as Cancelled only if one of the two causes really holds.
  if (is_cancelled_io(error) && (context.failed.load() || is_cancel_set(context.cancel))) return CoreError::cancelled();
  return io_error_to_core(error, context.cancel);
}

bool stopping(const SevenZBlockContext& context) { return context.failed.load() || is_cancel_set(context.cancel); }

struct FileRead {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::string sha256;
};

void keep_digest(SevenZBlockContext& context, const PackEntry& file, std::string sha256) {
  if (context.entries.empty()) return;
  // The entry's index comes from its address, so `file` must be an element of context.entries and
  // not a copy, and `digests` needs a slot for each entry. An empty `entries` means that no
  // digests are kept.
  context.digests[static_cast<std::size_t>(&file - context.entries.data())] = std::move(sha256);
}

// The whole file into the encoder; it must hold its listed size, neither more nor less.
Result<FileRead> feed_file(SevenZBlockContext& context, const PackEntry& entry, ByteWriter& encoder,
                           std::span<std::byte> buffer) {
  auto file = open_pack_source(entry);
  if (!file) return fail(file.error());
  if (context.progress != nullptr) context.progress->work_on(entry.name);
  FileRead read;
  SourceHasher hash;
  for (;;) {
    // Asked before each piece, so a large file stops within one read of the flag being set.
    if (stopping(context)) return fail(CoreError::cancelled());
    const auto got = read_retrying(*file, buffer);
    if (!got) {
      if (is_cancel_set(context.cancel)) return fail(CoreError::cancelled());
      return fail(CoreError::invalid_input("Błąd odczytu " + name_text(entry.source) + ": " + system_error_text(got.error())));
    }
    if (*got == 0) break;
    read.size += *got;
    // Tested before the piece is written, so the encoder does not receive more than the listed
    // size. A file listed with 100 bytes that yields 150 fails here; one that yields 80 fails
    // after the loop.
    if (read.size > entry.size) return fail(grown(entry));
    const auto piece = std::span<const std::byte>(buffer.first(*got));
    read.crc = crc32_update(read.crc, piece);
    hash.add(piece);
    if (auto written = encoder.write(piece); !written) return fail(encoder_error(context, written.error()));
  }
  if (read.size < entry.size) return fail(source_shrunk_error(name_text(entry.source), read.size, entry.size));
  read.sha256 = hash.finish();
  return read;
}

SevenZEntry file_entry(const PackEntry& file, const FileRead& read) {
  SevenZEntry entry;
  entry.name = file.name;
  // An empty file is recorded without data and without a checksum, since it takes no part of the
  // folder's stream.
  entry.has_data = read.size > 0;
  entry.size = read.size;
  if (entry.has_data) entry.crc = read.crc;
  entry.modified = file.modified;
  // A creation time of 0 stands for none and is left unset.
  if (file.created != 0) entry.created = file.created;
  entry.attributes = file.attributes & ~sevenz_id::kDirectoryAttribute;
  return entry;
}

// Every file of the job into the encoder; returns the bytes read.
Result<std::uint64_t> feed_files(SevenZBlockContext& context, const SevenZBlockJob& job, ByteWriter& encoder,
                                 std::vector<SevenZEntry>& entries) {
  std::uint64_t total = 0;
  std::vector<std::byte> buffer(kSourcePieceBytes);
  for (const PackEntry* file : job.files) {
    auto read = feed_file(context, *file, encoder, buffer);
    if (!read) return fail(read.error());
    // Entries are added in the order their bytes enter the encoder; the reader splits the folder's
    // stream by these sizes, so the two orders must agree.
    entries.push_back(file_entry(*file, *read));
    total += read->size;
    keep_digest(context, *file, std::move(read->sha256));
  }
  return total;
}

// ---- Preparing a block ----

SevenZPreparedBlock start_block(const SevenZBlockJob& job) {
  SevenZPreparedBlock block;
  block.total = job.total;
  return block;
}

// Compresses the job's files through the encoder and the chain's output into the sink.
Status encode_files(SevenZBlockContext& context, const SevenZBlockJob& job, EncodingWriter& encoder, ChainOutput& output,
                    SevenZPreparedBlock& block) {
  auto unpacked = feed_files(context, job, encoder, block.entries);
  if (!unpacked) return fail(unpacked.error());
  // The encoder finishes first, because that pushes its last compressed bytes into the output;
  // only then may 7zAES pad and encrypt the final block.
  if (auto finished = encoder.finish(); !finished) return fail(encoder_error(context, finished.error()));
  if (auto finished = output.finish(); !finished) return fail(encoder_error(context, finished.error()));
  return {};
}

void settle_folder(SevenZPreparedBlock& block, const SevenZMethodChain& chain, std::uint64_t compressed) {
  std::uint64_t unpacked = 0;
  for (const auto& entry : block.entries) unpacked += entry.size;
  if (unpacked == 0) return;  // every file was empty: no folder, no pack stream
  block.folder = sevenz_chain_folder(chain, unpacked, compressed);
}

Result<SevenZPreparedBlock> prepare_in_memory(SevenZBlockContext& context, const SevenZBlockJob& job) {
  // The same dictionary size goes into the coder's property and into the encoder, because the
  // reader sizes its window from the property.
  const auto dictionary = sevenz_block_dictionary(job.total, context.dictionary);
  auto chain = sevenz_method_chain(context.aes, sevenz_lzma2_coder(dictionary));
  if (!chain) return fail(chain.error());
  auto block = start_block(job);
  VectorWriter sink(block.packed);
  ChainOutput output(*chain, sink);
  auto encoder = make_lzma2_writer({context.preset, dictionary}, output.input(), context.progress);
  if (!encoder) return fail(encoder.error());
  if (auto encoded = encode_files(context, job, **encoder, output, block); !encoded) return fail(encoded.error());
  settle_folder(block, *chain, output.compressed());
  // Even with no input the encoder can leave end bytes in the sink; without a folder nothing would
  // refer to them, so they are dropped.
  if (!block.folder) block.packed.clear();
  block.packed_size = block.packed.size();
  return block;
}

void report(const SevenZBlockContext& context, SevenZBlockStep step, std::uint64_t index, File* spill = nullptr) {
  if (context.observer) context.observer({step, index, spill});
}

// Waits on `changed` in steps until `ready` holds, telling the observer once when it has to
// wait; Cancelled once the archive stops.
template <class Ready>
Status wait_until(const SevenZBlockContext& context, std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                  Ready ready, SevenZBlockStep waiting, std::uint64_t index) {
  if (!ready() && context.observer) {
    // The observer is called without the lock, so it can take its time without holding up the
    // other workers. The loop below tests `ready` again, as the state may have changed meanwhile.
    lock.unlock();
    report(context, waiting, index);
    lock.lock();
  }
  while (!ready()) {
    if (stopping(context)) return fail(CoreError::cancelled());
    changed.wait_for(lock, kWaitStep);
  }
  return {};
}

Status reserve_spill(SevenZBlockContext& context, std::uint64_t index, std::uint64_t bytes) {
  auto& spill = context.spill;
  std::unique_lock lock(spill.mutex);
  const auto fits = [&] {
    // Space is granted within the limit and in two more cases. With nothing reserved, even a block
    // larger than the whole limit may go ahead. The block to be appended next is let in too,
    // because later blocks keep their space until it has been appended: with a limit of 100 and 80
    // held by block 3, block 2 may still take 50, as refusing it would leave both waiting for
    // ever.
    return spill.reserved == 0 || saturating_add(spill.reserved, bytes) <= spill.limit || index == spill.next;
  };
  if (auto waited = wait_until(context, lock, spill.changed, fits, SevenZBlockStep::WaitingForSpill, index); !waited) {
    return waited;
  }
  spill.reserved = saturating_add(spill.reserved, bytes);
  return {};
}

Result<std::uint64_t> take_encoder_threads(SevenZBlockContext& context, std::uint64_t index, std::uint64_t wanted) {
  auto& pool = context.pool;
  std::unique_lock lock(pool.mutex);
  // The threads are taken all at once, not one by one, so two blocks cannot each hold a part and
  // wait for the other's. `wanted` must not exceed the size of the pool, or the wait ends only
  // when the archive stops.
  const auto enough = [&] { return pool.free >= wanted; };
  if (auto waited = wait_until(context, lock, pool.returned, enough, SevenZBlockStep::WaitingForThreads, index); !waited) {
    return fail(waited.error());
  }
  pool.free -= wanted;
  return wanted;
}

void give_encoder_threads(SevenZBlockContext& context, std::uint64_t count) {
  {
    std::lock_guard lock(context.pool.mutex);
    context.pool.free += count;
  }
  context.pool.returned.notify_all();
}

std::uint64_t encoder_threads_for(const SevenZBlockContext& context, std::uint64_t bytes) {
  // One thread per started chunk: 10 bytes in chunks of 4 make 3 pieces and so 3 threads, or 2
  // when encoder_threads is 2. The clamp needs encoder_threads to be at least 1.
  const std::uint64_t pieces = bytes / context.chunk + (bytes % context.chunk != 0 ? 1 : 0);
  return std::clamp<std::uint64_t>(pieces, 1, context.encoder_threads);
}

Result<File> create_spill_file(const SevenZBlockContext& context) {
  std::array<std::byte, kSpillNameRandomBytes> random{};
  if (auto drawn = secret_random_bytes(random); !drawn) return fail(drawn.error());
  const std::string name = std::string(kSevenZSpillPrefix) +
                           hex_lower(std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
  // The random part keeps the spill files of several blocks, or of several running archives, apart
  // in one folder.
  return open_file(context.spill_folder / name, FileOpen::create_new_temporary);
}

Result<SevenZPreparedBlock> compress_large(SevenZBlockContext& context, const SevenZBlockJob& job,
                                           std::uint64_t threads) {
  auto chain = sevenz_method_chain(context.aes, sevenz_lzma2_coder(context.dictionary));
  if (!chain) return fail(chain.error());
  auto file = create_spill_file(context);
  if (!file) return fail(file.error());
  auto block = start_block(job);
  CancellableWriter cancellable(*file, context.cancel);
  BufferedWriter buffered(cancellable, kSevenZSpillBufferBytes);
  // Compressed data pass from the encoder through the chain's output, this tally and the buffer
  // into the file. This tally sees the bytes after encryption and padding, which is the size and
  // checksum copy_spill compares with; the chain's own count is the size before them.
  TallyWriter packed(buffered);
  ChainOutput output(*chain, packed);
  const ParallelLzma2Settings settings{{context.preset, context.dictionary}, static_cast<std::uint32_t>(threads),
                                       context.chunk, &context.internal_cancel, context.progress};
  auto encoder = make_parallel_lzma2_writer(settings, output.input());
  if (!encoder) return fail(encoder.error());
  if (auto encoded = encode_files(context, job, **encoder, output, block); !encoded) return fail(encoded.error());
  // The buffer may still hold the tail of the stream, so it is flushed before the file is handed
  // to the block.
  if (auto flushed = buffered.flush(); !flushed) return fail(encoder_error(context, flushed.error()));
  settle_folder(block, *chain, output.compressed());
  block.packed_size = packed.count();
  block.packed_crc = packed.crc();
  block.spill = std::move(*file);
  return block;
}

Result<SevenZPreparedBlock> prepare_large(SevenZBlockContext& context, std::uint64_t index, const SevenZBlockJob& job) {
  report(context, SevenZBlockStep::Reserving, index);
  // Space comes first, so a block waiting for it holds no threads. Threads are held only while
  // encoding, which waits for no other block, so they do come back.
  if (auto reserved = reserve_spill(context, index, job.total); !reserved) return fail(reserved.error());
  auto threads = take_encoder_threads(context, index, encoder_threads_for(context, job.total));
  if (!threads) return fail(threads.error());
  report(context, SevenZBlockStep::Encoding, index);
  auto block = compress_large(context, job, *threads);
  // Given back before the result is looked at, so a failed block returns its threads as well.
  give_encoder_threads(context, *threads);
  if (block) report(context, SevenZBlockStep::Spilled, index, &block->spill);
  return block;
}

// The first failure of the archive is kept (as the text the user sees) and returned; a block
// that fails after another one ends Cancelled, since its failure is a consequence.
CoreError settle_failure(SevenZBlockContext& context, CoreError error) {
  // The exchange is atomic, so when several workers fail at once exactly one of them sees false
  // and goes on to record its error.
  const bool was_failed = context.failed.exchange(true);
  // Stops the parallel encoders, which watch this flag and not `failed`.
  context.internal_cancel.store(1);
  if (error.kind() == ErrorKind::Cancelled || is_cancel_set(context.cancel)) return CoreError::cancelled();
  if (was_failed) return CoreError::cancelled();
  std::lock_guard lock(context.first_error_mutex);
  context.first_error = CoreError::invalid_input(error.message());
  return error;
}

// ---- Appending ----

CoreError spill_fault(std::string_view text) { return CoreError::invalid_input("7z: " + std::string(text)); }

Status copy_spill(SevenZBlockContext& context, SevenZPreparedBlock& block, ByteWriter& output) {
  // Encoding left the file position at the end, so the copy starts by going back to 0.
  if (auto moved = block.spill.seek(0); !moved) return fail(CoreError::io(moved.error()));
  std::vector<std::byte> buffer(kSpillCopyBytes);
  std::uint64_t left = block.packed_size;
  std::uint32_t crc = 0;
  while (left > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
    const auto got = read_retrying(block.spill, std::span(buffer).first(want));
    if (!got) return fail(io_error_to_core(got.error(), context.cancel));
    if (*got == 0) return fail(spill_fault("prepared block data is shorter than recorded"));
    const auto piece = std::span<const std::byte>(buffer).first(*got);
    crc = crc32_update(crc, piece);
    if (auto written = output.write(piece); !written) return fail(io_error_to_core(written.error(), context.cancel));
    left -= *got;
  }
  // One more read must find the end. Bytes behind the recorded size would otherwise go unnoticed,
  // as the loop stops at packed_size.
  const auto after = read_retrying(block.spill, std::span(buffer).first(1));
  if (!after) return fail(io_error_to_core(after.error(), context.cancel));
  if (*after != 0) return fail(spill_fault("prepared block data is longer than recorded"));
  // The checksum is known only once everything has been copied, so the output already holds the
  // stream when this fails; the error has to end the whole archive.
  if (crc != block.packed_crc) return fail(spill_fault("prepared block data changed after compression"));
  block.spill.close();
  return {};
}

Status write_pack_stream(SevenZBlockContext& context, SevenZPreparedBlock& block, ByteWriter& output) {
  if (block.spill.is_open()) return copy_spill(context, block, output);
  if (auto written = output.write(block.packed); !written) return fail(io_error_to_core(written.error(), context.cancel));
  return {};
}

void release_spill(SevenZBlockContext& context, std::uint64_t index, std::uint64_t spilled) {
  {
    std::lock_guard lock(context.spill.mutex);
    // Advanced for each appended block, also for one without a spill, which passes 0 bytes;
    // otherwise a large block behind it would not become the next one and could wait without end.
    context.spill.next = index + 1;
    context.spill.reserved -= std::min(context.spill.reserved, spilled);
  }
  context.spill.changed.notify_all();
}

}  // namespace

std::vector<SevenZBlockJob> sevenz_group_blocks(std::span<const PackEntry* const> files, std::uint64_t max_bytes) {
  std::vector<SevenZBlockJob> blocks;
  SevenZBlockJob group;
  for (const PackEntry* file : files) {
    const bool full = group.files.size() >= kSevenZBlockMaxFiles ||
                      saturating_add(group.total, file->size) > max_bytes;
    // A group is closed before the file that would overfill it. With a limit of 100, sizes 60, 30,
    // 20, 150, 10 give the blocks {60, 30}, {20}, {150} and {10}: a file above the limit stands
    // alone, and the order of the files is kept.
    if (!group.files.empty() && full) blocks.push_back(std::exchange(group, {}));
    group.files.push_back(file);
    group.total = saturating_add(group.total, file->size);
  }
  if (!group.files.empty()) blocks.push_back(std::move(group));
  return blocks;
}

// A window larger than the block's data finds no further matches and only costs memory. With a
// level dictionary of 64 MiB, a total of 5,000,000 bytes, if above the minimum, is rounded up to
// 8,388,608.
std::uint32_t sevenz_block_dictionary(std::uint64_t total, std::uint32_t level_dictionary) {
  const std::uint64_t needed = std::max(total, kSevenZMinBlockDictionary);
  if (needed >= level_dictionary) return level_dictionary;
  return static_cast<std::uint32_t>(std::bit_ceil(needed));
}

Result<SevenZMethodChain> sevenz_method_chain(const SevenZAesSettings* aes, SevenZCoder compression) {
  SevenZMethodChain chain{std::move(compression), aes, {}};
  if (aes) {
    // Each chain draws its own IV, since all blocks share one password and equal beginnings would
    // otherwise encrypt alike. The folder must be built from the chain that encrypted the data, as
    // it records this IV. The chain only borrows `aes`.
    if (auto drawn = secret_random_bytes(chain.iv); !drawn) return fail(drawn.error());
  }
  return chain;
}

SevenZCoder sevenz_lzma2_coder(std::uint32_t dictionary) {
  return {{kSevenZLzma2Method.begin(), kSevenZLzma2Method.end()}, 1, 1,
          {static_cast<std::byte>(lzma2_dictionary_property(dictionary))}};
}

SevenZFolder sevenz_chain_folder(const SevenZMethodChain& chain, std::uint64_t unpacked, std::uint64_t compressed) {
  SevenZFolder folder;
  if (!chain.aes) {
    folder.coders.push_back(chain.compression);
    folder.unpack_sizes.push_back(unpacked);
    folder.packed_in_streams.push_back(0);
    return folder;
  }
  // The outer coder first, as other writers list it: 7zAES reads the pack stream, and the
  // compression coder reads what 7zAES decrypts.
  SevenZCoder aes{{kSevenZAesMethod.begin(), kSevenZAesMethod.end()}, 1, 1,
                  sevenz_aes_properties(chain.aes->cycles_power, chain.aes->salt, chain.iv)};
  folder.coders = {std::move(aes), chain.compression};
  // One size per coder, in coder order: 5000 bytes compressed to 1000 give {1000, 5000}. The first
  // tells the reader where the 7zAES padding starts.
  folder.unpack_sizes = {compressed, unpacked};
  // Input 1, that of the compression coder, is fed by output 0, that of 7zAES; the pack stream
  // enters at input 0.
  folder.bind_pairs.push_back({1, 0});
  folder.packed_in_streams.push_back(0);
  return folder;
}

Result<SevenZPreparedBlock> sevenz_prepare_block(SevenZBlockContext& context, std::uint64_t index,
                                                 const SevenZBlockJob& job) {
  // Several small files stay in memory even if their total passes the limit; only a single file
  // takes the spill path.
  const bool large = job.files.size() == 1 && job.total > context.block_max_bytes;
  auto block = large ? prepare_large(context, index, job) : prepare_in_memory(context, job);
  if (!block) return fail(settle_failure(context, block.error()));
  return block;
}

Status sevenz_append_block(SevenZBlockContext& context, std::uint64_t index, SevenZPreparedBlock& block,
                           SevenZLayout& layout, ByteWriter& output) {
  // Remembered before the write, because copy_spill closes the file and the reserved space could
  // then no longer be told.
  const bool spilled = block.spill.is_open();
  if (block.folder) {
    // Call this for one block at a time and in index order: the layout must list the pack streams
    // in the order in which they lie in the output.
    if (auto written = write_pack_stream(context, block, output); !written) return written;
    layout.add_folder(std::move(*block.folder), block.packed_size, std::move(block.entries));
  } else {
    for (auto& entry : block.entries) layout.add_entry(std::move(entry));
  }
  // Returns job.total, the amount reserve_spill took, and not the smaller or larger size of the
  // packed data.
  release_spill(context, index, spilled ? block.total : 0);
  return {};
}

// Takes data that are already compressed, so only the 7zAES step of the chain is applied; without
// a password the result is a plain copy.
Result<std::vector<std::byte>> sevenz_pack_in_memory(const SevenZMethodChain& chain,
                                                     std::span<const std::byte> compressed) {
  std::vector<std::byte> packed;
  VectorWriter sink(packed);
  ChainOutput output(chain, sink);
  if (auto written = output.input().write(compressed); !written) return fail(CoreError::io(written.error()));
  if (auto finished = output.finish(); !finished) return fail(CoreError::io(finished.error()));
  return packed;
}

Result<std::uint64_t> sevenz_block_pipeline(SevenZBlockContext& context, std::vector<SevenZBlockJob> blocks,
                                            SevenZLayout& layout, ByteWriter& output, std::uint64_t workers) {
  std::uint64_t done = 0;
  auto reader = [&](Feeder<std::size_t>& feeder) -> Result<std::uint64_t> {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (is_cancel_set(context.cancel)) return fail(CoreError::cancelled());
      if (auto fed = feeder.feed(i); !fed) return fail(fed.error());
    }
    return 0;
  };
  // Only block numbers travel through the pipeline; the jobs stay in `blocks`, which the workers
  // read without changing.
  auto work = [&](std::uint64_t index, std::size_t&& block) { return sevenz_prepare_block(context, index, blocks[block]); };
  auto commit = [&](std::uint64_t index, SevenZPreparedBlock&& block) -> Status {
    if (auto appended = sevenz_append_block(context, index, block, layout, output); !appended) {
      // A failed append does not pass through settle_failure, so the flags are set here; without
      // them, workers waiting for spill space or threads would not learn that the archive has
      // ended.
      context.failed.store(true);
      context.internal_cancel.store(1);
      return appended;
    }
    // Adds up the listed sizes of the blocks already appended, so the result counts source bytes
    // and not packed ones.
    done = saturating_add(done, block.total);
    return {};
  };
  auto finished = run_pipeline<std::size_t>(workers, context.cancel, reader, shared_worker(work), commit);
  if (!finished) return fail(finished.error());
  return done;
}

}  // namespace kovra
