/*
 * Builds readers over raw compressed bytes by one of two routes. LZMA-family chains are turned
 * into a liblzma filter array, checked against the memory limit, and run by an engine that the
 * decode pump drives. Converters on their own take the same route, with their input first wrapped
 * as stored LZMA2 so that the chain has a compressor to end on. Deflate, Deflate64 and BZip2
 * borrow a stream decoder behind a wrapper that rewrites its errors. On both routes decoding
 * failures come out in raw_decode_category, and the source is owned by the reader or destroyed
 * when opening fails.
 */
#include "core/codecs/raw_decoder.hpp"

#include <lzma.h>

#include <algorithm>
#include <array>
#include <string>

#include "core/base/cancel.hpp"
#include "core/codecs/decode_pump.hpp"
#include "core/codecs/stream_decoder.hpp"

namespace kovra {
namespace {

// LzmaFilters sizes its array from kRawMostFilters, so a differing liblzma limit must stop the
// build.
static_assert(kRawMostFilters == LZMA_FILTERS_MAX);

constexpr std::size_t kInputBufferBytes = 64 * 1024;

// The default case gives the text for kRawCorrupt and for a code outside the three.
class RawDecodeCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "raw-decode"; }
  std::string message(int code) const override {
    switch (code) {
      case kRawTruncated: return "dane skompresowane urywaja sie przed koncem";
      case kRawMemory: return "dekoder wymaga zbyt duzo pamieci";
      default: return "dane skompresowane sa uszkodzone";
    }
  }
};

std::error_code raw_error(int code) { return {code, raw_decode_category()}; }

// The raw readers speak raw_decode_category whatever decoder is behind them: 7z reads a
// decoding failure behind its cipher as a wrong password by that category.
int raw_code_of(StreamDecodeFailure failure) {
  switch (failure) {
    case StreamDecodeFailure::truncated: return kRawTruncated;
    case StreamDecodeFailure::memory: return kRawMemory;
    default: return kRawCorrupt;
  }
}

// Translates only errors of stream_decode_category. Others, such as a failed read of the source,
// pass with their own category, so callers can still tell them from bad data.
class RawErrorReader final : public ByteReader {
 public:
  explicit RawErrorReader(std::unique_ptr<ByteReader> inner) : inner_(std::move(inner)) {}

  IoResult<std::size_t> read(std::span<std::byte> out) override {
    auto got = inner_->read(out);
    if (got || got.error().category() != stream_decode_category()) return got;
    // The remainder by kStreamDecodeCodecStep is the failure kind; the multiple above it is
    // dropped, since raw codes don't distinguish codecs.
    const auto failure = static_cast<StreamDecodeFailure>(got.error().value() % kStreamDecodeCodecStep);
    return std::unexpected(raw_error(raw_code_of(failure)));
  }

 private:
  std::unique_ptr<ByteReader> inner_;
};

// One of the stream decoders, stopped after exactly the decoded size.
Result<std::unique_ptr<ByteReader>> open_sized_reader(StreamCodec codec, std::unique_ptr<ByteReader> source,
                                                      std::uint64_t decoded_size) {
  DecoderSettings settings;
  settings.decoded_size = decoded_size;
  auto reader = open_decoding_reader(codec, std::move(source), settings);
  if (!reader) return fail(CoreError::io(raw_error(kRawMemory)));
  return std::unique_ptr<ByteReader>(std::make_unique<RawErrorReader>(std::move(*reader)));
}

// ---- liblzma ----

lzma_vli lzma_id_of(RawFilterId id) {
  switch (id) {
    case RawFilterId::lzma1: return LZMA_FILTER_LZMA1;
    case RawFilterId::lzma2: return LZMA_FILTER_LZMA2;
    case RawFilterId::delta: return LZMA_FILTER_DELTA;
    case RawFilterId::x86: return LZMA_FILTER_X86;
    case RawFilterId::powerpc: return LZMA_FILTER_POWERPC;
    case RawFilterId::ia64: return LZMA_FILTER_IA64;
    case RawFilterId::arm: return LZMA_FILTER_ARM;
    case RawFilterId::arm_thumb: return LZMA_FILTER_ARMTHUMB;
    case RawFilterId::sparc: return LZMA_FILTER_SPARC;
    case RawFilterId::arm64: return LZMA_FILTER_ARM64;
  }
  // Reached only by a value outside the enum; lzma_properties_decode refuses this id, so add()
  // then returns false.
  return LZMA_VLI_UNKNOWN;
}

// The filter array liblzma takes, owning the option structures that lzma_properties_decode made.
class LzmaFilters {
 public:
  // liblzma reads the array up to the first LZMA_VLI_UNKNOWN. Filling every slot with it, one slot
  // more than the longest chain, keeps a terminator after whatever add() writes. The null options
  // make the destructor harmless for unused slots.
  LzmaFilters() { filters_.fill({LZMA_VLI_UNKNOWN, nullptr}); }
  ~LzmaFilters() {
    // The options were allocated with a null allocator, which means malloc, hence free. Filters
    // without properties, and ones whose decoding failed, leave null here.
    for (auto& filter : filters_) free(filter.options);
  }
  // A copy would free the same option structures twice.
  LzmaFilters(const LzmaFilters&) = delete;
  LzmaFilters& operator=(const LzmaFilters&) = delete;

  // The index must be below kRawMostFilters, or the terminator is overwritten;
  // open_raw_lzma_reader checks the chain length first.
  bool add(const RawFilter& raw, std::size_t index) {
    lzma_filter& filter = filters_[index];
    filter.id = lzma_id_of(raw.id);
    const auto* props = reinterpret_cast<const std::uint8_t*>(raw.properties.data());
    return lzma_properties_decode(&filter, nullptr, props, raw.properties.size()) == LZMA_OK;
  }
  // LZMA as archives store it may end with or without its end marker once the size is reached.
  void bound_lzma1(std::size_t index, std::uint64_t decoded_size) {
    // Needs a successful add() at this index, as it writes into the options made there. The
    // extended filter id takes the same structure but also reads the size, split in two halves: 5
    // GiB is 0x140000000, so low is 0x40000000 and high is 1.
    lzma_filter& filter = filters_[index];
    auto* options = static_cast<lzma_options_lzma*>(filter.options);
    filter.id = LZMA_FILTER_LZMA1EXT;
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options->ext_size_low = static_cast<std::uint32_t>(decoded_size);
    options->ext_size_high = static_cast<std::uint32_t>(decoded_size >> 32);
  }
  lzma_filter* data() { return filters_.data(); }

 private:
  std::array<lzma_filter, kRawMostFilters + 1> filters_{};
};

// The stream starts as LZMA_STREAM_INIT, so lzma_end is valid even if lzma_raw_decoder failed or
// never ran. The caller must initialise it through stream() before the first step.
class LzmaRawEngine final : public DecodeEngine {
 public:
  LzmaRawEngine() = default;
  ~LzmaRawEngine() override { lzma_end(&stream_); }
  LzmaRawEngine(const LzmaRawEngine&) = delete;
  LzmaRawEngine& operator=(const LzmaRawEngine&) = delete;

  lzma_stream& stream() { return stream_; }

  DecodeStep step(std::span<const std::byte> in, std::span<std::byte> out, bool input_ended) override {
    stream_.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    stream_.avail_in = in.size();
    stream_.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream_.avail_out = out.size();
    // LZMA_FINISH waits until the last input is consumed, because liblzma rejects a change in the
    // amount of input once finishing has begun.
    const lzma_ret ret = lzma_code(&stream_, input_ended && in.empty() ? LZMA_FINISH : LZMA_RUN);
    // liblzma counts down what is left, so progress is the difference: 100 bytes offered with
    // avail_in at 30 means 70 consumed.
    DecodeStep outcome{in.size() - stream_.avail_in, out.size() - stream_.avail_out, ret == LZMA_STREAM_END, {}};
    // LZMA_BUF_ERROR comes only from a second call in a row without progress; the first still
    // answers LZMA_OK.
    if (ret == LZMA_MEMLIMIT_ERROR || ret == LZMA_MEM_ERROR) outcome.error = raw_error(kRawMemory);
    else if (ret == LZMA_BUF_ERROR) outcome.error = raw_error(kRawTruncated);
    else if (ret != LZMA_OK && ret != LZMA_STREAM_END) outcome.error = raw_error(kRawCorrupt);
    return outcome;
  }
  bool restart() override { return false; }
  std::size_t input_bytes() const override { return kInputBufferBytes; }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

// The source framed as an LZMA2 stream of stored chunks (control byte, size less one as two
// big-endian bytes, the bytes), the first of which resets the dictionary, and the end byte.
class StoredLzma2Reader final : public ByteReader {
 public:
  explicit StoredLzma2Reader(std::unique_ptr<ByteReader> source) : source_(std::move(source)) {
    // Reserving the largest frame, 65539 bytes, up front means later resizes never reallocate.
    buffer_.reserve(kStoredChunkHeader + kStoredChunkBytes);
  }

  // Hands out at most the rest of one frame per call, so short counts are normal. The end byte is
  // delivered as a frame of its own before 0 is returned.
  IoResult<std::size_t> read(std::span<std::byte> out) override {
    if (at_ == buffer_.size()) {
      if (ended_) return 0;
      if (auto framed = frame_next(); !framed) return std::unexpected(framed.error());
    }
    const std::size_t count = std::min(out.size(), buffer_.size() - at_);
    std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(at_), count, out.begin());
    at_ += count;
    return count;
  }

 private:
  // The largest size that fits the two-byte field, since 65536 less one is 0xFFFF.
  static constexpr std::size_t kStoredChunkBytes = 64 * 1024;
  static constexpr std::size_t kStoredChunkHeader = 3;
  static constexpr std::byte kStoredResetDictionary{0x01};
  static constexpr std::byte kStored{0x02};
  static constexpr std::byte kEnd{0x00};

  IoResult<void> frame_next() {
    buffer_.resize(kStoredChunkHeader + kStoredChunkBytes);
    // The payload is read in behind a three-byte gap, so the header can be filled in once the
    // length is known, without moving data.
    const auto got = read_retrying(*source_, std::span(buffer_).subspan(kStoredChunkHeader));
    if (!got) return std::unexpected(got.error());
    at_ = 0;
    if (*got == 0) {
      buffer_.assign(1, kEnd);
      ended_ = true;
      return {};
    }
    // An LZMA2 decoder rejects a stream whose first chunk does not reset the dictionary.
    buffer_[0] = first_ ? kStoredResetDictionary : kStored;
    // For 1000 bytes, 999 is 0x03E7, stored as 03 E7. The empty case has returned above, so the
    // subtraction cannot wrap.
    buffer_[1] = static_cast<std::byte>((*got - 1) >> 8);
    buffer_[2] = static_cast<std::byte>((*got - 1) & 0xFF);
    buffer_.resize(kStoredChunkHeader + *got);
    first_ = false;
    return {};
  }

  std::unique_ptr<ByteReader> source_;
  std::vector<std::byte> buffer_;
  std::size_t at_ = 0;
  bool first_ = true;
  bool ended_ = false;
};

CoreError chain_refused(std::string_view why) { return CoreError::unsupported("LZMA: " + std::string(why)); }

}  // namespace

const std::error_category& raw_decode_category() {
  // One shared instance, because error categories compare by address.
  static const RawDecodeCategory category;
  return category;
}

bool raw_filter_is_compressor(RawFilterId id) { return id == RawFilterId::lzma1 || id == RawFilterId::lzma2; }

Result<std::unique_ptr<ByteReader>> open_raw_lzma_reader(std::span<const RawFilter> chain,
                                                         std::unique_ptr<ByteReader> source,
                                                         std::uint64_t decoded_size) {
  // The empty test comes first, as back() on an empty chain is undefined.
  if (chain.empty() || chain.size() > kRawMostFilters || !raw_filter_is_compressor(chain.back().id)) {
    return fail(chain_refused("nieobslugiwany lancuch filtrow"));
  }
  LzmaFilters filters;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (!filters.add(chain[i], i)) return fail(chain_refused("nieprawidlowe parametry filtra"));
  }
  // LZMA2 marks its own end, so only LZMA1 needs the size. This must follow add(), which creates
  // the options.
  if (chain.back().id == RawFilterId::lzma1) filters.bound_lzma1(chain.size() - 1, decoded_size);
  // lzma_raw_decoder takes no memory limit, so the estimate is checked before anything is
  // allocated for the dictionary.
  if (lzma_raw_decoder_memusage(filters.data()) > kRawMemoryLimit) {
    return fail(CoreError::limit("LZMA: slownik wymaga zbyt duzo pamieci"));
  }
  auto engine = std::make_unique<LzmaRawEngine>();
  if (lzma_raw_decoder(&engine->stream(), filters.data()) != LZMA_OK) {
    return fail(chain_refused("nie mozna utworzyc dekodera"));
  }
  // Gives the pump's own failures the same codes as the engine's.
  const auto failure = [](StreamDecodeFailure kind) { return raw_error(raw_code_of(kind)); };
  return make_decode_pump(std::move(source), std::move(engine), failure, decoded_size);
}

Result<std::unique_ptr<ByteReader>> open_raw_converter_reader(std::span<const RawFilter> converters,
                                                              std::unique_ptr<ByteReader> source,
                                                              std::uint64_t decoded_size) {
  // The smallest dictionary: stored chunks only pass through it.
  static constexpr std::byte kSmallestDictionary{0x00};
  // Checked here because open_raw_lzma_reader looks only at the last filter, which will be the
  // appended LZMA2.
  if (std::ranges::any_of(converters, [](const RawFilter& f) { return raw_filter_is_compressor(f.id); })) {
    return fail(chain_refused("nieobslugiwany lancuch filtrow"));
  }
  std::vector<RawFilter> chain(converters.begin(), converters.end());
  // The added filter counts towards kRawMostFilters, so at most three converters fit: {x86}
  // becomes {x86, lzma2}, while four would make five and be refused.
  chain.push_back({RawFilterId::lzma2, {kSmallestDictionary}});
  return open_raw_lzma_reader(chain, std::make_unique<StoredLzma2Reader>(std::move(source)), decoded_size);
}

Result<std::unique_ptr<ByteReader>> open_raw_deflate_reader(std::unique_ptr<ByteReader> source,
                                                            std::uint64_t decoded_size) {
  return open_sized_reader(StreamCodec::deflate, std::move(source), decoded_size);
}

Result<std::unique_ptr<ByteReader>> open_raw_deflate64_reader(std::unique_ptr<ByteReader> source,
                                                              std::uint64_t decoded_size) {
  return open_sized_reader(StreamCodec::deflate64, std::move(source), decoded_size);
}

Result<std::unique_ptr<ByteReader>> open_raw_bzip2_reader(std::unique_ptr<ByteReader> source,
                                                          std::uint64_t decoded_size) {
  return open_sized_reader(StreamCodec::bzip2, std::move(source), decoded_size);
}

}  // namespace kovra
