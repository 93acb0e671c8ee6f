#include "core/codecs/lzma_encoder.hpp"

#include <lzma.h>

#include <array>
#include <cassert>
#include <limits>
#include <map>
#include <new>

#include "core/base/pipeline.hpp"
#include "core/codecs/stream_encoder.hpp"

namespace kovra {
namespace {

constexpr std::size_t kOutputPiece = 1 << 20;

std::error_code failure_of(lzma_ret status) {
  if (status == LZMA_MEM_ERROR || status == LZMA_MEMLIMIT_ERROR) return lzma_encode_error(StreamEncodeFailure::memory);
  if (status == LZMA_OPTIONS_ERROR) return lzma_encode_error(StreamEncodeFailure::settings);
  return lzma_encode_error(StreamEncodeFailure::failed);
}

Result<lzma_options_lzma> options_of(const LzmaSettings& settings) {
  lzma_options_lzma options{};
  if (lzma_lzma_preset(&options, settings.preset)) {
    return fail(CoreError::io(lzma_encode_error(StreamEncodeFailure::settings)));
  }
  if (settings.dictionary != 0) options.dict_size = std::max(settings.dictionary, LZMA_DICT_SIZE_MIN);
  return options;
}

// Counts the input it has encoded into `progress`, when given.
class LzmaRawWriter final : public EncodingWriter {
 public:
  LzmaRawWriter(ByteWriter& out, const lzma_options_lzma& options, SharedProgress* progress = nullptr)
      : out_(&out), options_(options), progress_(progress) {}
  ~LzmaRawWriter() override { lzma_end(&stream_); }

  // Starts new data into `out` (by default the writer given at construction). Starting again
  // after a finish keeps the encoder's memory, so a series of streams pays for it once.
  Status start(lzma_vli filter_id) { return start(filter_id, *out_); }
  Status start(lzma_vli filter_id, ByteWriter& out) {
    out_ = &out;
    const std::array<lzma_filter, 2> filters = {{{filter_id, &options_}, {LZMA_VLI_UNKNOWN, nullptr}}};
    const lzma_ret status = lzma_raw_encoder(&stream_, filters.data());
    if (status != LZMA_OK) return fail(CoreError::io(failure_of(status)));
    return {};
  }

  IoResult<void> write(std::span<const std::byte> input) override {
    auto written = code(input, LZMA_RUN);
    if (written && progress_ != nullptr) progress_->add(input.size());
    return written;
  }
  IoResult<void> finish() override { return code({}, LZMA_FINISH); }

 private:
  // Runs the encoder until it has taken all of `input` (and, when finishing, ended the data),
  // passing on every piece of output as it comes.
  IoResult<void> code(std::span<const std::byte> input, lzma_action action) {
    stream_.next_in = reinterpret_cast<const std::uint8_t*>(input.data());
    stream_.avail_in = input.size();
    for (;;) {
      stream_.next_out = reinterpret_cast<std::uint8_t*>(piece_.data());
      stream_.avail_out = piece_.size();
      const lzma_ret status = lzma_code(&stream_, action);
      const std::size_t produced = piece_.size() - stream_.avail_out;
      if (status != LZMA_OK && status != LZMA_STREAM_END) return std::unexpected(failure_of(status));
      if (produced != 0) {
        if (auto written = out_->write(std::span(piece_).first(produced)); !written) return written;
      }
      if (status == LZMA_STREAM_END) return {};
      if (action == LZMA_RUN && stream_.avail_in == 0 && stream_.avail_out != 0) return {};
    }
  }

  ByteWriter* out_;
  lzma_options_lzma options_;
  SharedProgress* progress_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  std::vector<std::byte> piece_ = std::vector<std::byte>(kOutputPiece);
};

Result<std::vector<std::byte>> encode_properties(lzma_vli filter_id, lzma_options_lzma& options) {
  const lzma_filter filter{filter_id, &options};
  std::uint32_t size = 0;
  if (lzma_properties_size(&size, &filter) != LZMA_OK) {
    return fail(CoreError::io(lzma_encode_error(StreamEncodeFailure::settings)));
  }
  std::vector<std::byte> properties(size);
  if (lzma_properties_encode(&filter, reinterpret_cast<std::uint8_t*>(properties.data())) != LZMA_OK) {
    return fail(CoreError::io(lzma_encode_error(StreamEncodeFailure::settings)));
  }
  return properties;
}

// ---- The parallel LZMA2 encoder ----
//
// The caller's thread cuts the input into pieces of `chunk` bytes and hands them to up to W
// worker threads; each worker compresses a piece into a complete LZMA2 stream of its own, whose
// first chunk resets the dictionary. Such streams joined without their end byte form one LZMA2
// stream, so the caller's thread writes the pieces in order, each without its end, and finish()
// writes the one end. The pieces depend on the input alone, never on W or on the writes.
//
// At most W + 1 pieces are in flight (queued, being compressed, or compressed and waiting for
// their turn) besides the one being filled: a slow `out` holds the caller, and with it the input.

constexpr std::byte kLzma2End{0x00};
constexpr std::uint64_t kMinimumChunk = 4 << 20;

struct Piece {
  std::uint64_t index;
  std::vector<std::byte> input;
};

struct PackedPiece {
  std::uint64_t index;
  IoResult<std::vector<std::byte>> packed;
};

// One worker's encoder: every piece is a fresh LZMA2 stream, but the encoder's memory stays.
class PieceEncoder {
 public:
  PieceEncoder(const lzma_options_lzma& options, SharedProgress* progress) : writer_(sink_, options, progress) {}

  // The piece's stream with its end byte; `interrupted` is asked before every step of the input.
  template <class Interrupted>
  IoResult<std::vector<std::byte>> encode(std::span<const std::byte> input, const Interrupted& interrupted) {
    std::vector<std::byte> packed;
    packed.reserve(lzma_stream_buffer_bound(input.size()));
    VectorWriter sink(packed);
    if (auto started = writer_.start(LZMA_FILTER_LZMA2, sink); !started) return std::unexpected(started.error().io_code());
    for (std::size_t offset = 0; offset < input.size(); offset += kEncoderCancelStep) {
      if (interrupted()) return std::unexpected(cancelled_io_error());
      auto written = writer_.write(input.subspan(offset, std::min(kEncoderCancelStep, input.size() - offset)));
      if (!written) return std::unexpected(written.error());
    }
    if (auto finished = writer_.finish(); !finished) return std::unexpected(finished.error());
    return packed;
  }

 private:
  std::vector<std::byte> unused_;
  VectorWriter sink_{unused_};
  LzmaRawWriter writer_;
};

class ParallelLzma2Writer final : public EncodingWriter {
 public:
  ParallelLzma2Writer(ByteWriter& out, const lzma_options_lzma& options, std::size_t chunk,
                      const ParallelLzma2Settings& settings)
      : out_(out),
        options_(options),
        threads_(std::max<std::uint32_t>(settings.threads, 1)),
        chunk_(chunk),
        cancel_(settings.cancel),
        progress_(settings.progress) {}

  ~ParallelLzma2Writer() override { stop_workers(); }

  IoResult<void> write(std::span<const std::byte> input) override {
    if (auto usable = check(); !usable) return usable;
    while (!input.empty()) {
      if (filling_.capacity() == 0) filling_.reserve(chunk_);
      const std::size_t taken = std::min(input.size(), chunk_ - filling_.size());
      filling_.insert(filling_.end(), input.begin(), input.begin() + static_cast<std::ptrdiff_t>(taken));
      input = input.subspan(taken);
      if (filling_.size() == chunk_) {
        if (auto sent = send_filling(); !sent) return sent;
      }
    }
    return {};
  }

  IoResult<void> finish() override {
    if (auto usable = check(); !usable) return usable;
    if (!filling_.empty()) {
      if (auto sent = send_filling(); !sent) return sent;
    }
    while (committed_ < sent_) {
      if (auto done = commit_next(); !done) return done;
    }
    jobs_.close();
    workers_.clear();
    const std::byte end[] = {kLzma2End};
    return pass_on(out_.write(end));
  }

 private:
  // The failure that ends the stream, once one is known: a cancel, else the first recorded.
  // A fault of a worker is thrown here, once every worker has ended.
  IoResult<void> check() {
    if (failure_.faulted()) {
      stop_workers();
      failure_.raise_fault();
    }
    if (cancel_ != nullptr && is_cancel_set(*cancel_)) {
      failure_.record_error(CoreError::io(cancelled_io_error()));
      return std::unexpected(cancelled_io_error());
    }
    if (auto error = failure_.error()) return std::unexpected(error->io_code());
    return {};
  }

  bool interrupted() const { return failure_.stopped() || (cancel_ != nullptr && is_cancel_set(*cancel_)); }

  // Records `error` unless an earlier failure was, which stops the workers, and reports the first.
  IoResult<void> fail_with(std::error_code error) {
    failure_.record_error(CoreError::io(error));
    return check();
  }

  IoResult<void> pass_on(IoResult<void> written) {
    if (!written) return fail_with(written.error());
    return written;
  }

  IoResult<void> send_filling() {
    while (sent_ - committed_ > threads_) {
      if (auto done = commit_next(); !done) return done;
    }
    if (workers_.size() < threads_) start_worker();
    if (!jobs_.push({sent_, std::exchange(filling_, {})})) return fail_with(cancelled_io_error());
    ++sent_;
    return commit_ready();
  }

  void start_worker() {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (...) {
      // The workers already running take the pieces; with none, the stream cannot go on.
      if (workers_.empty()) record_fault(kFaultThreadStart);
    }
  }

  void work() noexcept {
    try {
      PieceEncoder encoder(options_, progress_);
      while (auto piece = jobs_.pop()) {
        PackedPiece done{piece->index, encoder.encode(piece->input, [this] { return interrupted(); })};
        piece.reset();
        if (!done.packed && !failure_.stopped()) failure_.record_error(CoreError::io(done.packed.error()));
        if (!results_.push(std::move(done))) return;
      }
    } catch (const std::bad_alloc&) {
      failure_.record_error(CoreError::io(lzma_encode_error(StreamEncodeFailure::memory)));
      abort_queues();
    } catch (...) {
      record_fault(kFaultWorkerThread);
    }
  }

  void record_fault(const char* text) noexcept {
    failure_.record_fault(text);
    abort_queues();
  }

  void abort_queues() noexcept {
    jobs_.abort();
    results_.abort();
  }

  void stop_workers() noexcept {
    failure_.stop();
    abort_queues();
    workers_.clear();
  }

  // Writes the pieces whose turn has come and that are done, without waiting.
  IoResult<void> commit_ready() {
    while (auto done = results_.try_pop()) hold(std::move(*done));
    while (committed_ < sent_ && waiting_.contains(committed_)) {
      if (auto written = commit_held(); !written) return written;
    }
    return {};
  }

  // Waits for the next piece in order and writes it.
  IoResult<void> commit_next() {
    while (!waiting_.contains(committed_)) {
      auto done = results_.pop();
      if (!done) return fail_with(cancelled_io_error());
      hold(std::move(*done));
    }
    return commit_held();
  }

  void hold(PackedPiece&& done) { waiting_.emplace(done.index, std::move(done.packed)); }

  IoResult<void> commit_held() {
    auto node = waiting_.extract(committed_);
    if (!node.mapped()) return fail_with(node.mapped().error());
    const std::vector<std::byte>& packed = *node.mapped();
    assert(!packed.empty() && packed.back() == kLzma2End);
    if (auto written = pass_on(out_.write(std::span(packed).first(packed.size() - 1))); !written) return written;
    ++committed_;
    return {};
  }

  ByteWriter& out_;
  const lzma_options_lzma options_;
  const std::uint64_t threads_;
  const std::size_t chunk_;
  const CancelFlag* cancel_;
  SharedProgress* progress_;

  FirstFailure failure_;
  BudgetQueue<Piece> jobs_{kUnlimitedBudget};
  BudgetQueue<PackedPiece> results_{kUnlimitedBudget};
  // Touched only by the caller's thread.
  std::vector<std::byte> filling_;
  std::map<std::uint64_t, IoResult<std::vector<std::byte>>> waiting_;
  std::uint64_t sent_ = 0;
  std::uint64_t committed_ = 0;
  // Last, so that the workers end before anything they use goes.
  std::vector<ScopedThread> workers_;
};

// The piece size: max(dictionary, 4 MiB) unless given; a piece is held in memory, so it must fit.
Result<std::size_t> chunk_of(const ParallelLzma2Settings& settings, const lzma_options_lzma& options) {
  const std::uint64_t chunk = settings.chunk != 0 ? settings.chunk : std::max<std::uint64_t>(options.dict_size, kMinimumChunk);
  if (chunk > std::numeric_limits<std::size_t>::max() / 2) {
    return fail(CoreError::io(lzma_encode_error(StreamEncodeFailure::settings)));
  }
  return static_cast<std::size_t>(chunk);
}

}  // namespace

std::uint8_t lzma2_dictionary_property(std::uint32_t dictionary) {
  lzma_options_lzma options{};
  options.dict_size = std::max(dictionary, LZMA_DICT_SIZE_MIN);
  auto properties = encode_properties(LZMA_FILTER_LZMA2, options);
  return properties && properties->size() == 1 ? std::to_integer<std::uint8_t>((*properties)[0]) : 40;
}

Result<std::unique_ptr<EncodingWriter>> make_lzma2_writer(const LzmaSettings& settings, ByteWriter& out,
                                                          SharedProgress* progress) {
  auto options = options_of(settings);
  if (!options) return fail(options.error());
  auto writer = std::make_unique<LzmaRawWriter>(out, *options, progress);
  if (auto started = writer->start(LZMA_FILTER_LZMA2); !started) return fail(started.error());
  return writer;
}

Result<std::unique_ptr<EncodingWriter>> make_parallel_lzma2_writer(const ParallelLzma2Settings& settings,
                                                                   ByteWriter& out) {
  auto options = options_of(settings.lzma);
  if (!options) return fail(options.error());
  auto chunk = chunk_of(settings, *options);
  if (!chunk) return fail(chunk.error());
  return std::make_unique<ParallelLzma2Writer>(out, *options, *chunk, settings);
}

Result<LzmaPacked> lzma_compress(std::span<const std::byte> input, const LzmaSettings& settings) {
  auto options = options_of(settings);
  if (!options) return fail(options.error());
  auto properties = encode_properties(LZMA_FILTER_LZMA1, *options);
  if (!properties) return fail(properties.error());
  LzmaPacked packed{std::move(*properties), {}};
  VectorWriter out(packed.data);
  LzmaRawWriter writer(out, *options);
  if (auto started = writer.start(LZMA_FILTER_LZMA1); !started) return fail(started.error());
  auto written = writer.write(input);
  if (written) written = writer.finish();
  if (!written) return fail(CoreError::io(written.error()));
  return packed;
}

}  // namespace kovra
