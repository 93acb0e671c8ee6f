#include "core/codecs/raw_decoder.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <string>

#include "core/base/cancel.hpp"
#include "core/codecs/deflate64.hpp"

namespace kovra {
namespace {

constexpr std::size_t kInputBufferBytes = 64 * 1024;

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

// What one call of a decoder did with the input it was shown and the output room it was given.
struct StepOutcome {
  std::size_t consumed = 0;
  std::size_t produced = 0;
  bool stream_end = false;  // the decoder saw the end of its data
  int error = 0;
};

// Feeds a decoder from the source through a fixed input buffer and stops after exactly the
// decoded size; a decoder ending early, or the source ending before the size is reached, is damage.
class PumpedReader : public ByteReader {
 public:
  PumpedReader(std::unique_ptr<ByteReader> source, std::uint64_t decoded_size)
      : source_(std::move(source)), input_(kInputBufferBytes), left_(decoded_size) {}

  IoResult<std::size_t> read(std::span<std::byte> out) override {
    if (left_ == 0 || out.empty()) return 0;
    out = out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_)));
    for (;;) {
      if (at_ == end_ && !source_ended_) {
        if (auto filled = fill(); !filled) return std::unexpected(filled.error());
      }
      const auto outcome = step(std::span(input_).subspan(at_, end_ - at_), out, source_ended_ && at_ == end_);
      if (outcome.error != 0) return std::unexpected(raw_error(outcome.error));
      at_ += outcome.consumed;
      left_ -= outcome.produced;
      if (outcome.produced > 0) return outcome.produced;
      if (outcome.stream_end && !restart()) return std::unexpected(raw_error(kRawTruncated));
      if (outcome.consumed == 0 && source_ended_ && at_ == end_) return std::unexpected(raw_error(kRawTruncated));
    }
  }

 protected:
  // Decodes from `in` into `out`; `finishing` says the source has nothing more.
  virtual StepOutcome step(std::span<const std::byte> in, std::span<std::byte> out, bool finishing) = 0;
  // After the end of one stream while output is still owed: whether another stream may follow.
  virtual bool restart() { return false; }

 private:
  IoResult<void> fill() {
    const auto got = read_retrying(*source_, input_);
    if (!got) return std::unexpected(got.error());
    at_ = 0;
    end_ = *got;
    source_ended_ = *got == 0;
    return {};
  }

  std::unique_ptr<ByteReader> source_;
  std::vector<std::byte> input_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::uint64_t left_;
  bool source_ended_ = false;
};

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
  return LZMA_VLI_UNKNOWN;
}

// The filter array liblzma takes, owning the option structures that lzma_properties_decode made.
class LzmaFilters {
 public:
  LzmaFilters() { filters_.fill({LZMA_VLI_UNKNOWN, nullptr}); }
  ~LzmaFilters() {
    for (auto& filter : filters_) free(filter.options);
  }
  LzmaFilters(const LzmaFilters&) = delete;
  LzmaFilters& operator=(const LzmaFilters&) = delete;

  bool add(const RawFilter& raw, std::size_t index) {
    lzma_filter& filter = filters_[index];
    filter.id = lzma_id_of(raw.id);
    const auto* props = reinterpret_cast<const std::uint8_t*>(raw.properties.data());
    return lzma_properties_decode(&filter, nullptr, props, raw.properties.size()) == LZMA_OK;
  }
  // LZMA as archives store it may end with or without its end marker once the size is reached.
  void bound_lzma1(std::size_t index, std::uint64_t decoded_size) {
    lzma_filter& filter = filters_[index];
    auto* options = static_cast<lzma_options_lzma*>(filter.options);
    filter.id = LZMA_FILTER_LZMA1EXT;
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options->ext_size_low = static_cast<std::uint32_t>(decoded_size);
    options->ext_size_high = static_cast<std::uint32_t>(decoded_size >> 32);
  }
  lzma_filter* data() { return filters_.data(); }

 private:
  std::array<lzma_filter, LZMA_FILTERS_MAX + 1> filters_{};
};

class LzmaRawReader final : public PumpedReader {
 public:
  LzmaRawReader(std::unique_ptr<ByteReader> source, std::uint64_t decoded_size)
      : PumpedReader(std::move(source), decoded_size) {}
  ~LzmaRawReader() override { lzma_end(&stream_); }

  lzma_stream& stream() { return stream_; }

 private:
  StepOutcome step(std::span<const std::byte> in, std::span<std::byte> out, bool finishing) override {
    stream_.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    stream_.avail_in = in.size();
    stream_.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream_.avail_out = out.size();
    const lzma_ret ret = lzma_code(&stream_, finishing ? LZMA_FINISH : LZMA_RUN);
    StepOutcome outcome{in.size() - stream_.avail_in, out.size() - stream_.avail_out, ret == LZMA_STREAM_END, 0};
    if (ret == LZMA_MEMLIMIT_ERROR || ret == LZMA_MEM_ERROR) outcome.error = kRawMemory;
    else if (ret == LZMA_BUF_ERROR) outcome.error = kRawTruncated;
    else if (ret != LZMA_OK && ret != LZMA_STREAM_END) outcome.error = kRawCorrupt;
    return outcome;
  }

  lzma_stream stream_ = LZMA_STREAM_INIT;
};

// ---- zlib ----

class Deflate64RawReader final : public PumpedReader {
 public:
  using PumpedReader::PumpedReader;

 private:
  StepOutcome step(std::span<const std::byte> in, std::span<std::byte> out, bool) override {
    const Deflate64Step step = decoder_.decode(in, out);
    return {step.consumed, step.produced, step.finished, step.error == Deflate64Error::none ? 0 : kRawCorrupt};
  }

  Deflate64Decoder decoder_;
};

class DeflateRawReader final : public PumpedReader {
 public:
  DeflateRawReader(std::unique_ptr<ByteReader> source, std::uint64_t decoded_size)
      : PumpedReader(std::move(source), decoded_size) {}
  ~DeflateRawReader() override {
    if (ready_) inflateEnd(&stream_);
  }
  bool start() {
    constexpr int kRawWindowBits = -15;
    ready_ = inflateInit2(&stream_, kRawWindowBits) == Z_OK;
    return ready_;
  }

 private:
  StepOutcome step(std::span<const std::byte> in, std::span<std::byte> out, bool) override {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in.data()));
    stream_.avail_in = static_cast<uInt>(in.size());
    stream_.next_out = reinterpret_cast<Bytef*>(out.data());
    stream_.avail_out = static_cast<uInt>(out.size());
    const int ret = inflate(&stream_, Z_NO_FLUSH);
    StepOutcome outcome{in.size() - stream_.avail_in, out.size() - stream_.avail_out, ret == Z_STREAM_END, 0};
    if (ret == Z_MEM_ERROR) outcome.error = kRawMemory;
    else if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) outcome.error = kRawCorrupt;
    return outcome;
  }

  z_stream stream_{};
  bool ready_ = false;
};

// ---- libbz2 ----

class Bzip2RawReader final : public PumpedReader {
 public:
  Bzip2RawReader(std::unique_ptr<ByteReader> source, std::uint64_t decoded_size)
      : PumpedReader(std::move(source), decoded_size) {}
  ~Bzip2RawReader() override { stop(); }
  bool start() {
    ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
    return ready_;
  }

 private:
  void stop() {
    if (ready_) BZ2_bzDecompressEnd(&stream_);
    ready_ = false;
  }
  bool restart() override {
    stop();
    stream_ = {};
    return start();
  }
  StepOutcome step(std::span<const std::byte> in, std::span<std::byte> out, bool) override {
    stream_.next_in = reinterpret_cast<char*>(const_cast<std::byte*>(in.data()));
    stream_.avail_in = static_cast<unsigned>(in.size());
    stream_.next_out = reinterpret_cast<char*>(out.data());
    stream_.avail_out = static_cast<unsigned>(out.size());
    const int ret = BZ2_bzDecompress(&stream_);
    StepOutcome outcome{in.size() - stream_.avail_in, out.size() - stream_.avail_out, ret == BZ_STREAM_END, 0};
    if (ret == BZ_MEM_ERROR) outcome.error = kRawMemory;
    else if (ret != BZ_OK && ret != BZ_STREAM_END) outcome.error = kRawCorrupt;
    return outcome;
  }

  bz_stream stream_{};
  bool ready_ = false;
};

CoreError chain_refused(std::string_view why) { return CoreError::unsupported("LZMA: " + std::string(why)); }

}  // namespace

const std::error_category& raw_decode_category() {
  static const RawDecodeCategory category;
  return category;
}

bool raw_filter_is_compressor(RawFilterId id) { return id == RawFilterId::lzma1 || id == RawFilterId::lzma2; }

Result<std::unique_ptr<ByteReader>> open_raw_lzma_reader(std::span<const RawFilter> chain,
                                                         std::unique_ptr<ByteReader> source,
                                                         std::uint64_t decoded_size) {
  if (chain.empty() || chain.size() > LZMA_FILTERS_MAX || !raw_filter_is_compressor(chain.back().id)) {
    return fail(chain_refused("nieobslugiwany lancuch filtrow"));
  }
  LzmaFilters filters;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (!filters.add(chain[i], i)) return fail(chain_refused("nieprawidlowe parametry filtra"));
  }
  if (chain.back().id == RawFilterId::lzma1) filters.bound_lzma1(chain.size() - 1, decoded_size);
  if (lzma_raw_decoder_memusage(filters.data()) > kRawMemoryLimit) {
    return fail(CoreError::limit("LZMA: slownik wymaga zbyt duzo pamieci"));
  }
  auto reader = std::make_unique<LzmaRawReader>(std::move(source), decoded_size);
  if (lzma_raw_decoder(&reader->stream(), filters.data()) != LZMA_OK) {
    return fail(chain_refused("nie mozna utworzyc dekodera"));
  }
  return std::unique_ptr<ByteReader>(std::move(reader));
}

Result<std::unique_ptr<ByteReader>> open_raw_deflate_reader(std::unique_ptr<ByteReader> source,
                                                            std::uint64_t decoded_size) {
  auto reader = std::make_unique<DeflateRawReader>(std::move(source), decoded_size);
  if (!reader->start()) return fail(CoreError::io(raw_error(kRawMemory)));
  return std::unique_ptr<ByteReader>(std::move(reader));
}

Result<std::unique_ptr<ByteReader>> open_raw_deflate64_reader(std::unique_ptr<ByteReader> source,
                                                              std::uint64_t decoded_size) {
  return std::unique_ptr<ByteReader>(std::make_unique<Deflate64RawReader>(std::move(source), decoded_size));
}

Result<std::unique_ptr<ByteReader>> open_raw_bzip2_reader(std::unique_ptr<ByteReader> source,
                                                          std::uint64_t decoded_size) {
  auto reader = std::make_unique<Bzip2RawReader>(std::move(source), decoded_size);
  if (!reader->start()) return fail(CoreError::io(raw_error(kRawMemory)));
  return std::unique_ptr<ByteReader>(std::move(reader));
}

}  // namespace kovra
