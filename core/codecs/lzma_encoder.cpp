#include "core/codecs/lzma_encoder.hpp"

#include <lzma.h>

#include <array>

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

class LzmaRawWriter final : public EncodingWriter {
 public:
  LzmaRawWriter(ByteWriter& out, const lzma_options_lzma& options) : out_(out), options_(options) {}
  ~LzmaRawWriter() override { lzma_end(&stream_); }

  Status start(lzma_vli filter_id) {
    const std::array<lzma_filter, 2> filters = {{{filter_id, &options_}, {LZMA_VLI_UNKNOWN, nullptr}}};
    const lzma_ret status = lzma_raw_encoder(&stream_, filters.data());
    if (status != LZMA_OK) return fail(CoreError::io(failure_of(status)));
    return {};
  }

  IoResult<void> write(std::span<const std::byte> input) override { return code(input, LZMA_RUN); }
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
        if (auto written = out_.write(std::span(piece_).first(produced)); !written) return written;
      }
      if (status == LZMA_STREAM_END) return {};
      if (action == LZMA_RUN && stream_.avail_in == 0 && stream_.avail_out != 0) return {};
    }
  }

  ByteWriter& out_;
  lzma_options_lzma options_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  std::vector<std::byte> piece_ = std::vector<std::byte>(kOutputPiece);
};

class VectorWriter final : public ByteWriter {
 public:
  explicit VectorWriter(std::vector<std::byte>& bytes) : bytes_(bytes) {}
  IoResult<void> write(std::span<const std::byte> data) override {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return {};
  }

 private:
  std::vector<std::byte>& bytes_;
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

}  // namespace

std::uint8_t lzma2_dictionary_property(std::uint32_t dictionary) {
  lzma_options_lzma options{};
  options.dict_size = std::max(dictionary, LZMA_DICT_SIZE_MIN);
  auto properties = encode_properties(LZMA_FILTER_LZMA2, options);
  return properties && properties->size() == 1 ? std::to_integer<std::uint8_t>((*properties)[0]) : 40;
}

Result<std::unique_ptr<EncodingWriter>> make_lzma2_writer(const LzmaSettings& settings, ByteWriter& out) {
  auto options = options_of(settings);
  if (!options) return fail(options.error());
  auto writer = std::make_unique<LzmaRawWriter>(out, *options);
  if (auto started = writer->start(LZMA_FILTER_LZMA2); !started) return fail(started.error());
  return writer;
}

// Single-threaded until the parallel encoder lands: the same stream, on one core.
Result<std::unique_ptr<EncodingWriter>> make_parallel_lzma2_writer(const ParallelLzma2Settings& settings,
                                                                   ByteWriter& out) {
  return make_lzma2_writer(settings.lzma, out);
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
