#include "core/kvip/writer.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "core/base/bytes.hpp"
#include "core/base/cancel.hpp"
#include "core/base/fill_block.hpp"
#include "core/base/le_bytes.hpp"
#include "core/base/pipeline.hpp"
#include "core/base/text.hpp"
#include "core/codecs/zstd_codec.hpp"
#include "core/crypto/primitives.hpp"
#include "core/disk/selection.hpp"
#include "core/kvip/kvip.hpp"
#include "core/base/buffer_pool.hpp"
#include "core/kvip/manifest.hpp"
#include "core/kvip/signature.hpp"

namespace kovra {
namespace {

// One block of an input file on its way to a worker; its length is the bytes read.
using Block = BlockBytes;
// A finished frame: frame header and payload.
using FrameBytes = BlockBytes;
// The blocks and the frames of one run, which both fit a frame's room.
using PackBuffers = BufferPool<BlockBytes>;

// What the reader learnt about one file entry; folders have none.
struct FileRead {
  Sha256Digest sha256{};
  std::uint64_t first_frame = 0;
  std::uint64_t frames = 0;
  std::uint64_t bytes_read = 0;
  bool rewritten = false;  // written to while it was read: what was read may mix old and new
};
using PackReadResult = std::optional<FileRead>;

// The archive file behind one buffer: pieces that fit are copied into it; a piece of at least
// kPackDirectWrite bytes (a frame of a large file) goes to the file directly once the buffer is
// written out, so the committing thread does not copy it once more. Every kPackWritebackStep
// bytes the system is asked to start writing to the device, so the final flush finds little
// left to do.
class ArchiveOutput {
 public:
  explicit ArchiveOutput(File& file)
      : file_(file, kPackWritebackStep), buffer_(std::make_unique_for_overwrite<std::byte[]>(kPackWriteBuffer)) {}

  std::uint64_t offset() const { return file_.size() + used_; }

  Status append(std::span<const std::byte> bytes) {
    if (bytes.size() >= kPackDirectWrite || bytes.size() > kPackWriteBuffer - used_) {
      if (auto drained = drain(); !drained) return drained;
      if (bytes.size() >= kPackDirectWrite) return write(bytes);
    }
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return {};
  }

  // Writes out what is buffered and makes the system put the file's data on the device.
  Status finish() {
    if (auto drained = drain(); !drained) return drained;
    if (auto synced = file_.sync(); !synced) return fail(CoreError::io(synced.error()));
    return {};
  }

 private:
  Status drain() {
    if (used_ == 0) return {};
    return write(std::span<const std::byte>(buffer_.get(), std::exchange(used_, 0)));
  }

  Status write(std::span<const std::byte> bytes) {
    if (auto written = file_.append(bytes); !written) return fail(CoreError::io(written.error()));
    return {};
  }

  AppendOnlyFile file_;
  std::unique_ptr<std::byte[]> buffer_;
  std::size_t used_ = 0;
};

void report(const ProgressCallback& progress, std::uint64_t done, std::uint64_t total, std::uint64_t threads,
            ProgressPhase phase) {
  if (progress) progress(Progress{{}, done, total, threads, phase});
}

CoreError open_error(const std::filesystem::path& source, std::error_code error) {
  return CoreError::invalid_input("Nie mozna otworzyc " + name_text(source) + ": " + system_error_text(error));
}

// What a reading thread learnt about one file once it reached the file's end.
struct FileEnd {
  Sha256Digest sha256{};
  std::uint64_t bytes_read = 0;
  bool rewritten = false;
};

// One piece of a file on its way from a reading thread to the feed: a block, or (end set) the
// file's end with its digest or the error that ended it.
struct ReadPiece {
  Block block;
  std::optional<Result<FileEnd>> end;
};

// Files are read and hashed ahead of the feed by kPackReadThreads threads, each taking every
// kPackReadThreads-th entry in order, so that neither the reads nor SHA-256 (slower on one core
// than compressing at level fast on all of them) holds the workers back. Each thread hands its
// pieces over through its own queue, and the feed empties the queues in entry order. Each file
// is still read once, to its actual end, and hashed in order by one thread. An exception that
// ends a reading thread stops them all and is thrown again by the feed.
class ReadAhead {
 public:
  ReadAhead(const std::vector<PackEntry>& entries, std::size_t block_size, PackBuffers& buffers,
            const CancelFlag& cancel)
      : entries_(entries), block_size_(block_size), buffers_(buffers), cancel_(cancel) {
    queues_.reserve(kPackReadThreads);
    for (std::size_t i = 0; i < kPackReadThreads; ++i) {
      // A waiting block weighs its pooled buffer's capacity (buffer_weight).
      queues_.push_back(std::make_unique<PieceQueue>(std::max(block_size, buffers.capacity()) * kPackReadAheadBlocks));
    }
    threads_.reserve(kPackReadThreads);
    for (std::size_t i = 0; i < kPackReadThreads; ++i) {
      threads_.emplace_back([this, i] { read_files(i); });
    }
  }
  // Stops the reading threads and waits for them.
  ~ReadAhead() {
    abort();
    threads_.clear();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next piece of the file entry `at`; entries must be asked for in order.
  ReadPiece next(std::size_t at) {
    // Every file ends with an end piece, so nothing comes only once a reading thread has failed.
    auto piece = queues_[at % kPackReadThreads]->pop();
    if (!piece) failure_.rethrow_fault();
    return std::move(*piece);
  }

 private:
  using PieceQueue = BudgetQueue<ReadPiece>;

  void read_files(std::size_t first) noexcept {
    PieceQueue& queue = *queues_[first];
    try {
      for (std::size_t at = first; at < entries_.size(); at += kPackReadThreads) {
        if (entries_[at].is_dir) continue;
        auto end = read_file(entries_[at], queue);
        // Aborted, or the file's error is handed over and this thread's work is done.
        if (!end) return;
        const bool failed = !end->has_value();
        if (!queue.push({{}, std::move(*end)}, 0) || failed) return;
      }
    } catch (...) {
      failure_.record_fault(kFaultReaderThread);
      abort();
    }
  }

  void abort() noexcept {
    for (auto& queue : queues_) queue->abort();
  }

  // The file's end, or nothing once the feed has stopped taking pieces.
  std::optional<Result<FileEnd>> read_file(const PackEntry& entry, PieceQueue& queue) {
    if (is_cancel_set(cancel_)) return fail(CoreError::cancelled());
    auto file = File::open(entry.source, FileOpen::read_existing, FileShare::all, FileAccess::sequential);
    if (!file) return fail(open_error(entry.source, file.error()));
    FileEnd end;
    // A rewrite of the same length shows only in the file's times; one that cannot be read
    // counts as none.
    const auto before = file->change_stamp();
    Hasher hash(HashFunction::sha256);
    for (;;) {
      // What the listing promised for this block, plus the slack to see the end.
      const std::uint64_t expected =
          std::min<std::uint64_t>(entry.size > end.bytes_read ? entry.size - end.bytes_read : 0, block_size_);
      Block block = buffers_.take_room(
          static_cast<std::size_t>(std::min<std::uint64_t>(expected + kReadSlackBytes, block_size_)));
      if (auto filled = fill_block(*file, block, block_size_, expected, cancel_); !filled) return fail(filled.error());
      const std::size_t length = block.size();
      if (length == 0) break;
      hash.update(block);
      end.bytes_read += length;
      const std::size_t weight = buffer_weight(block);
      if (!queue.push({std::move(block), std::nullopt}, weight)) return std::nullopt;
      if (length < block_size_) break;
    }
    end.sha256 = hash.finish<kSha256Size>();
    const auto after = file->change_stamp();
    end.rewritten = before && after && *before != *after;
    return end;
  }

  const std::vector<PackEntry>& entries_;
  const std::size_t block_size_;
  PackBuffers& buffers_;
  const CancelFlag& cancel_;
  std::vector<std::unique_ptr<PieceQueue>> queues_;
  FirstFailure failure_;
  std::vector<ScopedThread> threads_;  // joined before the queues go
};

// The reader body: feeds the files' blocks to the workers in entry order as the reading threads
// deliver them. An empty file, and the end of a file whose length is a multiple of the block
// size, make no frame.
class PackReader {
 public:
  PackReader(const std::vector<PackEntry>& entries, std::size_t block_size, PackBuffers& buffers,
             const CancelFlag& cancel)
      : entries_(entries), block_size_(block_size), buffers_(buffers), cancel_(cancel) {}

  Result<std::vector<PackReadResult>> operator()(Feeder<Block>& feeder) {
    ReadAhead ahead(entries_, block_size_, buffers_, cancel_);
    std::vector<PackReadResult> results;
    results.reserve(entries_.size());
    for (std::size_t at = 0; at < entries_.size(); ++at) {
      if (is_cancel_set(cancel_)) return fail(CoreError::cancelled());
      if (entries_[at].is_dir) {
        results.emplace_back();
        continue;
      }
      auto read = feed_file(at, ahead, feeder);
      if (!read) return fail(read.error());
      results.emplace_back(std::move(*read));
    }
    return results;
  }

 private:
  static Result<FileRead> feed_file(std::size_t at, ReadAhead& ahead, Feeder<Block>& feeder) {
    FileRead read;
    read.first_frame = feeder.next_index();
    for (;;) {
      ReadPiece piece = ahead.next(at);
      if (piece.end) {
        if (!*piece.end) return fail(piece.end->error());
        read.sha256 = (*piece.end)->sha256;
        read.bytes_read = (*piece.end)->bytes_read;
        read.rewritten = (*piece.end)->rewritten;
        break;
      }
      const std::size_t weight = piece.block.size();
      if (auto fed = feeder.feed(std::move(piece.block), weight); !fed) return fail(fed.error());
    }
    read.frames = feeder.next_index() - read.first_frame;
    return read;
  }

  const std::vector<PackEntry>& entries_;
  const std::size_t block_size_;
  PackBuffers& buffers_;
  const CancelFlag& cancel_;
};

// A worker's frame: sealed, or compressed before the key existed and waiting for its seal.
struct MadeFrame {
  FrameBytes bytes;
  std::optional<FrameFill> unsealed;
};

// One worker's state: its own compressor (none when the frames are stored). While the key is
// still being derived, a worker compresses and leaves the sealing to the committing thread.
class FrameWorker {
 public:
  FrameWorker(const ArchiveWriteRequest& request, std::optional<ZstdCompressor> compressor, PackBuffers& buffers)
      : request_(&request), compressor_(std::move(compressor)), buffers_(&buffers) {}

  Result<MadeFrame> operator()(std::uint64_t index, Block&& block) {
    if (is_cancel_set(request_->cancel)) return fail(CoreError::cancelled());
    const bool compressed = compressor_.has_value();
    FrameBytes frame = buffers_->take_room(kvip_frame_room(request_->suite, compressed, block.size()));
    auto filled = kvip_fill_frame(request_->suite, request_->cancel, compressed ? &*compressor_ : nullptr, block, frame);
    buffers_->give(std::move(block));
    if (!filled) return fail(filled.error());
    if (!request_->seal.ready()) return MadeFrame{std::move(frame), *filled};
    auto seal = request_->seal.get();
    if (!seal) return fail(seal.error());
    kvip_seal_frame(*seal->frame, index, kFrameKindData, *filled, frame);
    return MadeFrame{std::move(frame), std::nullopt};
  }

 private:
  const ArchiveWriteRequest* request_;
  std::optional<ZstdCompressor> compressor_;
  PackBuffers* buffers_;
};

// What the data-frame stage leaves for the manifest.
struct DataFrames {
  std::vector<PackReadResult> reads;
  std::vector<std::uint64_t> offsets;  // offset of data frame i
  std::uint64_t plain_total = 0;
};

// The committing thread's side: appends the frames in order, the header before the first. Frames
// that come before the key are held, in order, until it exists or they weigh kPackHeldBeforeKey.
class FrameCommitter {
 public:
  FrameCommitter(const ArchiveWriteRequest& request, ArchiveOutput& out, PackBuffers& buffers, DataFrames& frames)
      : request_(request), out_(out), buffers_(buffers), frames_(frames) {}

  Status commit(std::uint64_t index, MadeFrame&& made) {
    if (is_cancel_set(request_.cancel)) return fail(CoreError::cancelled());
    if (held_.empty() && !made.unsealed) return append(made.bytes);
    hold(index, std::move(made));
    if (held_bytes_ < kPackHeldBeforeKey && !request_.seal.ready()) return {};
    return release();
  }

  // After the last frame: what is held, and the header when no frame came.
  Status finish() {
    if (auto released = release(); !released) return released;
    return write_header_first();
  }

 private:
  struct Held {
    std::uint64_t index;
    MadeFrame made;
  };

  // A frame much smaller than its pooled buffer is copied out, so held frames weigh their bytes.
  void hold(std::uint64_t index, MadeFrame&& made) {
    const std::size_t used = made.unsealed ? kvip_sealed_frame_size(request_.suite, *made.unsealed) : made.bytes.size();
    if (made.bytes.capacity() > 2 * used) {
      FrameBytes exact(used);
      std::memcpy(exact.data(), made.bytes.data(), used);
      buffers_.give(std::move(made.bytes));
      made.bytes = std::move(exact);
    }
    held_bytes_ += made.bytes.capacity();
    held_.push_back({index, std::move(made)});
  }

  Status release() {
    if (held_.empty()) return {};
    auto seal = request_.seal.get();
    if (!seal) return fail(seal.error());
    for (Held& held : held_) {
      // A cancel seen in the progress of one held frame keeps the rest out, as it does for
      // frames that come one at a time.
      if (is_cancel_set(request_.cancel)) return fail(CoreError::cancelled());
      if (held.made.unsealed) {
        kvip_seal_frame(*seal->frame, held.index, kFrameKindData, *held.made.unsealed, held.made.bytes);
      }
      if (auto written = append(held.made.bytes); !written) return written;
    }
    held_.clear();
    held_bytes_ = 0;
    return {};
  }

  Status append(FrameBytes& frame) {
    if (auto started = write_header_first(); !started) return started;
    frames_.offsets.push_back(out_.offset());
    if (auto written = out_.append(frame); !written) return written;
    const auto header = kvip_parse_frame_header(std::span<const std::byte, kFrameHeaderSize>(frame.data(), kFrameHeaderSize));
    frames_.plain_total += header.plain_len;
    buffers_.give(std::move(frame));
    report(request_.progress, frames_.plain_total, request_.total_bytes, request_.threads, ProgressPhase::Packing);
    return {};
  }

  // The header opens the archive but exists only with the key.
  Status write_header_first() {
    if (out_.offset() != 0) return {};
    auto seal = request_.seal.get();
    if (!seal) return fail(seal.error());
    return out_.append(kvip_encode_header(*seal->header));
  }

  const ArchiveWriteRequest& request_;
  ArchiveOutput& out_;
  PackBuffers& buffers_;
  DataFrames& frames_;
  std::deque<Held> held_;
  std::size_t held_bytes_ = 0;
};

Result<DataFrames> write_data_frames(const ArchiveWriteRequest& request, ArchiveOutput& out) {
  DataFrames frames;
  const int level = kovra_data_zstd_level(request.level);
  // As many buffers idle as the run may hold at once: the blocks and frames under the pipeline's
  // tokens, one more in every worker, and the blocks the reading threads have ahead.
  PackBuffers buffers(kvip_frame_room(request.suite, level >= 1, request.block_size),
                      static_cast<std::size_t>((kPipelineTokensPerWorker + 1) * request.threads) +
                          kPackReadThreads * (kPackReadAheadBlocks + 1));
  PackReader reader(request.entries, request.block_size, buffers, request.cancel);
  auto make_worker = [&](std::uint64_t) -> Result<FrameWorker> {
    if (level < 1) return FrameWorker(request, std::nullopt, buffers);
    auto compressor = ZstdCompressor::create(level);
    if (!compressor) return fail(compressor.error());
    return FrameWorker(request, std::move(*compressor), buffers);
  };
  FrameCommitter committer(request, out, buffers, frames);
  auto commit = [&](std::uint64_t index, MadeFrame&& made) { return committer.commit(index, std::move(made)); };
  auto reads = run_pipeline<Block>(request.threads, request.cancel, reader, make_worker, commit);
  if (!reads) return fail(reads.error());
  if (auto finished = committer.finish(); !finished) return fail(finished.error());
  frames.reads = std::move(*reads);
  return frames;
}

std::int64_t unix_now() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  return std::max<std::int64_t>(seconds, 0);
}

struct ManifestDraft {
  Manifest manifest;
  std::uint64_t files = 0;
  std::uint64_t dirs = 0;
  std::vector<std::string> changed;
};

ManifestDraft draft_manifest(const ArchiveWriteRequest& request, const DataFrames& frames) {
  ManifestDraft draft;
  Manifest& manifest = draft.manifest;
  manifest.created_unix = unix_now();
  manifest.tool = std::string(kManifestTool);
  manifest.data_frames = frames.offsets.size();
  manifest.total_size = frames.plain_total;
  manifest.entries.reserve(request.entries.size());
  for (std::size_t i = 0; i < request.entries.size(); ++i) {
    const PackEntry& source = request.entries[i];
    Entry entry;
    entry.path = source.name;
    entry.kind = EntryKind::Dir;
    entry.attributes = source.attributes;
    entry.created = source.created;
    entry.modified = source.modified;
    if (const PackReadResult& read = frames.reads[i]) {
      entry.kind = EntryKind::File;
      entry.size = read->bytes_read;
      entry.sha256 = read->sha256;
      entry.first_frame = read->first_frame;
      entry.frames = read->frames;
      // An empty file after the last data frame points nowhere.
      entry.offset = read->first_frame < frames.offsets.size() ? frames.offsets[read->first_frame] : 0;
      if (read->bytes_read != source.size || read->rewritten) draft.changed.push_back(source.name);
      ++draft.files;
    } else {
      ++draft.dirs;
    }
    manifest.entries.push_back(std::move(entry));
  }
  return draft;
}

Status write_manifest_frame(const ArchiveWriteRequest& request, const FrameContext& context, const Manifest& manifest,
                            ArchiveOutput& out) {
  auto json = serialize_manifest_json(manifest);
  if (!json) return fail(json.error());
  auto compressor = ZstdCompressor::create(kovra_manifest_zstd_level(request.level));
  if (!compressor) return fail(compressor.error());
  FrameBytes frame;
  if (auto built = kvip_build_frame_into(context, &*compressor, manifest.data_frames, kFrameKindManifest,
                                         std::as_bytes(std::span(*json)), frame);
      !built) {
    return fail(built.error());
  }
  return out.append(frame);
}

}  // namespace

Result<ArchiveSeal> PendingSeal::get() {
  const std::lock_guard lock(mutex_);
  if (!seal_) seal_.emplace(wait_());
  return *seal_;
}

bool PendingSeal::ready() {
  const std::lock_guard lock(mutex_);
  return seal_.has_value() || ready_();
}

Result<ArchiveWriteResult> kvip_write_archive(const ArchiveWriteRequest& request) {
  ArchiveOutput out(request.file);
  auto frames = write_data_frames(request, out);
  if (!frames) return fail(frames.error());
  report(request.progress, frames->plain_total, request.total_bytes, request.threads, ProgressPhase::Finishing);
  // The header is written by now, so the seal is there.
  const FrameContext& context = *request.seal.get()->frame;

  ManifestDraft draft = draft_manifest(request, *frames);
  frames->reads.clear();
  Manifest& manifest = draft.manifest;
  if (request.signer) {
    manifest.signature = sign_manifest(request.signer->keys, context.context_hash, manifest);
  }
  const std::uint64_t manifest_offset = out.offset();
  if (auto written = write_manifest_frame(request, context, manifest, out); !written) return fail(written.error());

  if (request.padding) {
    auto padded = kvip_write_padding(context, manifest.data_frames + 1, out.offset() + kFooterSize,
                                     [&](std::span<const std::byte> frame) { return out.append(frame); });
    if (!padded) return fail(padded.error());
  }
  const std::uint64_t total_len = out.offset() + kFooterSize;
  if (auto written = out.append(kvip_build_footer(manifest_offset, total_len)); !written) return fail(written.error());
  if (auto finished = out.finish(); !finished) return fail(finished.error());

  return ArchiveWriteResult{draft.files, draft.dirs, frames->plain_total, total_len, std::move(draft.changed),
                            std::move(manifest.entries)};
}

}  // namespace kovra
