#include "core/codecs/lzma2_parallel.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/base/bytes.hpp"
#include "core/base/cancel.hpp"
#include "core/base/pipeline.hpp"
#include "core/codecs/raw_decoder.hpp"
#include "core/system/memory.hpp"

namespace kovra {
namespace {

constexpr std::size_t kPieceBytes = 1024 * 1024;
constexpr std::uint64_t kUnknownMemoryBudget = 512ull * 1024 * 1024;
// Segments decode at very different speeds (text against data that hardly compresses): with
// twice as many segments in the window as workers, a worker done with a quick one goes on with a
// later one instead of waiting for the reader to get past a slow one.
constexpr std::size_t kSegmentsPerWorker = 2;

// The dictionary an LZMA2 property byte names (40 and above: the largest there is).
std::uint32_t lzma2_dictionary_of(std::span<const std::byte> properties) {
  const auto property = properties.empty() ? 40u : std::to_integer<std::uint32_t>(properties[0]);
  if (property >= 40) return 0xFFFF'FFFFu;
  return (2u | (property & 1u)) << (property / 2 + 11);
}

// What one segment's worker has decoded and the reader has not taken yet.
struct SegmentOutput {
  std::deque<std::vector<std::byte>> pieces;
  std::size_t held = 0;
  bool finished = false;
  std::error_code error;
};

// One segment's packed bytes, read a piece at a time so that a segment of data that hardly
// compresses never sits in memory whole. The workers share the packed stream's reader.
class SegmentSource final : public ByteReader {
 public:
  SegmentSource(const PackedReadAt& read_at, std::mutex& mutex, const Lzma2Segment& segment)
      : read_at_(read_at), mutex_(mutex), at_(segment.packed_offset), left_(segment.packed_size) {}

  IoResult<std::size_t> read(std::span<std::byte> out) override {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
    if (count == 0) return 0;
    std::lock_guard lock(mutex_);
    if (auto read = read_at_(at_, out.first(count)); !read) return std::unexpected(read.error());
    at_ += count;
    left_ -= count;
    return count;
  }

 private:
  const PackedReadAt& read_at_;
  std::mutex& mutex_;
  std::uint64_t at_;
  std::uint64_t left_;
};

class ParallelLzma2Reader final : public ByteReader {
 public:
  ParallelLzma2Reader(PackedReadAt read_at, std::vector<std::byte> properties, std::vector<Lzma2Segment> segments,
                      std::size_t workers)
      : read_at_(std::move(read_at)),
        chain_{RawFilter{RawFilterId::lzma2, std::move(properties)}},
        segments_(std::move(segments)),
        outputs_(segments_.size()),
        window_(lzma2_segment_window(kSegmentsPerWorker * workers, lzma2_dictionary_of(chain_[0].properties),
                                     installed_memory_bytes())),
        thread_count_(std::min(std::max<std::size_t>(workers, 1), window_)) {}

  // Starts the workers after construction, so that a thread the system refuses cannot leave
  // half-made threads waiting on a reader that never was. The threads that did start share the
  // work; false when none did.
  bool start() {
    try {
      threads_.reserve(thread_count_);
      while (threads_.size() < thread_count_) threads_.emplace_back([this] { work(); });
    } catch (...) {
      // Fewer workers, same result.
    }
    return !threads_.empty();
  }

  ~ParallelLzma2Reader() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    threads_.clear();
  }
  ParallelLzma2Reader(const ParallelLzma2Reader&) = delete;
  ParallelLzma2Reader& operator=(const ParallelLzma2Reader&) = delete;

  IoResult<std::size_t> read(std::span<std::byte> out) override {
    if (out.empty()) return 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (reading_ == segments_.size()) return 0;
      SegmentOutput& output = outputs_[reading_];
      changed_.wait(lock, [&] { return !output.pieces.empty() || output.finished; });
      if (!output.pieces.empty()) return take(output, out);
      if (output.error) return std::unexpected(output.error);
      ++reading_;
      changed_.notify_all();
    }
  }

 private:
  std::size_t take(SegmentOutput& output, std::span<std::byte> out) {
    std::vector<std::byte>& piece = output.pieces.front();
    const std::size_t count = std::min(out.size(), piece.size() - taken_);
    std::copy_n(piece.begin() + static_cast<std::ptrdiff_t>(taken_), count, out.begin());
    taken_ += count;
    if (taken_ == piece.size()) {
      output.held -= piece.size();
      output.pieces.pop_front();
      taken_ = 0;
      changed_.notify_all();
    }
    return count;
  }

  // Takes the next segment once it is within the window of the one being read.
  std::optional<std::size_t> next_segment() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || claimed_ == segments_.size() || claimed_ < reading_ + window_; });
    if (stopping_ || claimed_ == segments_.size()) return std::nullopt;
    return claimed_++;
  }

  void work() noexcept {
    while (const auto index = next_segment()) {
      std::error_code error;
      try {
        error = decode(*index);
      } catch (...) {
        // Memory for a piece ran out: the segment fails, the reader reports it in order.
        error = std::make_error_code(std::errc::not_enough_memory);
      }
      std::lock_guard lock(mutex_);
      outputs_[*index].error = error;
      outputs_[*index].finished = true;
      changed_.notify_all();
    }
  }

  std::error_code decode(std::size_t index) {
    const Lzma2Segment& segment = segments_[index];
    auto source = std::make_unique<SegmentSource>(read_at_, read_mutex_, segment);
    auto decoder = open_raw_lzma_reader(chain_, std::move(source), segment.unpacked_size);
    if (!decoder) return {kRawMemory, raw_decode_category()};
    for (;;) {
      std::vector<std::byte> piece(kPieceBytes);
      std::error_code error;
      const std::size_t filled = fill(**decoder, piece, error);
      const bool ended = filled < piece.size();
      piece.resize(filled);
      if (filled != 0 && !hand_over(outputs_[index], std::move(piece))) return {};
      if (error || ended) return error;
    }
  }

  // Fills the piece as far as the segment goes. A decoder step can give far less than a piece,
  // and a piece holds its whole capacity however little it carries: pieces handed over part-full
  // would let the held bytes stand for many times that much memory.
  static std::size_t fill(ByteReader& decoder, std::span<std::byte> piece, std::error_code& error) {
    std::size_t filled = 0;
    while (filled < piece.size()) {
      const auto got = read_retrying(decoder, piece.subspan(filled));
      if (!got) {
        error = got.error();
        break;
      }
      if (*got == 0) break;
      filled += *got;
    }
    return filled;
  }

  // Waits for room in the segment's output; false once the reader is going away.
  bool hand_over(SegmentOutput& output, std::vector<std::byte> piece) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || output.held < kLzma2SegmentHeldBytes; });
    if (stopping_) return false;
    output.held += piece.size();
    output.pieces.push_back(std::move(piece));
    changed_.notify_all();
    return true;
  }

  PackedReadAt read_at_;
  std::vector<RawFilter> chain_;
  std::vector<Lzma2Segment> segments_;
  std::mutex read_mutex_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SegmentOutput> outputs_;  // guarded by mutex_
  std::size_t reading_ = 0;             // guarded by mutex_
  std::size_t claimed_ = 0;             // guarded by mutex_
  bool stopping_ = false;               // guarded by mutex_
  std::size_t taken_ = 0;               // of the reader's first piece
  const std::size_t window_;
  const std::size_t thread_count_;
  std::vector<ScopedThread> threads_;  // last: they end before anything they use goes
};

}  // namespace

std::size_t lzma2_segment_window(std::size_t wanted, std::uint32_t dictionary, std::optional<std::uint64_t> installed) {
  const std::uint64_t budget = installed ? *installed / 4 : kUnknownMemoryBudget;
  const std::uint64_t per_segment = std::uint64_t{kLzma2SegmentHeldBytes} + dictionary;
  const auto affordable = static_cast<std::size_t>(std::min<std::uint64_t>(budget / per_segment, wanted));
  return std::max<std::size_t>(affordable, 2);
}

Result<std::unique_ptr<ByteReader>> open_parallel_lzma2_reader(PackedReadAt read_at, std::vector<std::byte> properties,
                                                               std::vector<Lzma2Segment> segments, std::size_t workers) {
  // The workers open their decoders later, where a refusal could only be a stream error.
  const std::vector<RawFilter> chain{RawFilter{RawFilterId::lzma2, properties}};
  if (auto probe = open_raw_lzma_reader(chain, std::make_unique<SpanReader>(std::span<const std::byte>{}), 0); !probe) {
    return fail(probe.error());
  }
  auto reader = std::make_unique<ParallelLzma2Reader>(std::move(read_at), std::move(properties), std::move(segments),
                                                      workers);
  if (!reader->start()) return fail(CoreError::io(std::make_error_code(std::errc::resource_unavailable_try_again)));
  return std::unique_ptr<ByteReader>(std::move(reader));
}

}  // namespace kovra
