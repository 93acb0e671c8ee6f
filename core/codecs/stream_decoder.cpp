/*
 * Turns a compressed source into a reader of plain bytes by putting zlib, bzip2, liblzma, zstd and
 * the Deflate64 decoder behind one DecodeEngine interface. open_decoding_reader gets an engine
 * from make_engine and hands it, with the source, to make_decode_pump. A step() call points the
 * library at the given input and output and reports bytes consumed and produced, whether the unit
 * ended, and an error if there was one. restart() readies an engine for another unit, and returns
 * false where the format has only one or the library walks through the units itself. Library
 * statuses become StreamDecodeFailure codes, while zstd's decoding errors keep their own category.
 */
#include "core/codecs/stream_decoder.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
// For ZSTD_getFrameHeader, a function of the library's advanced interface.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "core/codecs/decode_pump.hpp"
#include "core/codecs/deflate64.hpp"
#include "core/codecs/zstd_codec.hpp"

namespace kovra {
namespace {

using In = std::span<const std::byte>;
using Out = std::span<std::byte>;

// Input pieces each decoder takes from its source: the sizes its library is tuned for.
constexpr std::size_t kGzipInputBytes = 32 * 1024;
constexpr std::size_t kBzip2InputBytes = 8 * 1024;
constexpr std::size_t kXzInputBytes = 32 * 1024;
// Every gzip member opens with these two bytes.
constexpr std::array<std::byte, 2> kGzipMagic = {std::byte{0x1F}, std::byte{0x8B}};
// A zstd frame's magic number and its frame header descriptor, whose bit 2 announces the content
// checksum.
constexpr std::size_t kZstdFrameStartBytes = 5;
constexpr unsigned kZstdChecksumFlag = 0x04;

class StreamDecodeCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "stream-decode"; }
  // Undoes the packing of stream_decode_error: 35 is 2 * 16 + 3, so 35 / 16 names xz and 35 % 16
  // selects the text for truncated.
  std::string message(int code) const override {
    const auto codec = static_cast<StreamCodec>(code / kStreamDecodeCodecStep);
    return std::string(stream_codec_name(codec)) + ": " + failure_text(code % kStreamDecodeCodecStep);
  }

 private:
  static std::string failure_text(int failure) {
    switch (static_cast<StreamDecodeFailure>(failure)) {
      case StreamDecodeFailure::corrupt: return "dane uszkodzone";
      case StreamDecodeFailure::checksum: return "suma kontrolna danych sie nie zgadza";
      case StreamDecodeFailure::truncated: return "strumien urywa sie przed koncem";
      case StreamDecodeFailure::trailing: return "nieznane dane za koncem strumienia";
      case StreamDecodeFailure::memory: return "strumien wymaga wiecej pamieci niz dozwolono";
    }
    // Reached for a remainder that is no StreamDecodeFailure, such as 0.
    return "blad dekompresji";
  }
};

// zlib's inflate: gzip members one after another, or ZIP's single raw deflate unit.
class InflateEngine final : public DecodeEngine {
 public:
  explicit InflateEngine(StreamCodec codec) : codec_(codec) {
    // 15 is the 32 KiB window; adding 16 makes zlib expect a gzip header and trailer, and a
    // negative value means raw deflate with neither.
    ok_ = inflateInit2(&stream_, codec == StreamCodec::gzip ? 15 + 16 : -15) == Z_OK;
  }
  ~InflateEngine() override {
    if (ok_) inflateEnd(&stream_);
  }
  // A copy would share zlib's internal state with the original, and both destructors would end it.
  InflateEngine(const InflateEngine&) = delete;
  InflateEngine& operator=(const InflateEngine&) = delete;

  bool ready() const { return ok_; }
  // The const_cast only satisfies zlib's pointer type, as inflate does not write to its input.
  // Both spans must fit zlib's uInt counters, since their sizes are narrowed here.
  DecodeStep step(In in, Out out, bool) override {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in.data()));
    stream_.avail_in = static_cast<uInt>(in.size());
    stream_.next_out = reinterpret_cast<Bytef*>(out.data());
    stream_.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream_, Z_NO_FLUSH);
    // zlib counts down what is left, so the difference is what was used: 100 bytes offered with
    // avail_in at 30 afterwards means 70 consumed.
    DecodeStep result{in.size() - stream_.avail_in, out.size() - stream_.avail_out, status == Z_STREAM_END, {}};
    // Z_BUF_ERROR only says that no progress was possible with this input and output, so it goes
    // back as a step of 0 and 0 bytes, not as an error.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) result.error = failure(status);
    return result;
  }
  // inflateReset keeps the allocated state and the gzip mode, so the next member costs no new
  // set-up. Raw deflate is a single unit and refuses.
  bool restart() override { return codec_ == StreamCodec::gzip && inflateReset(&stream_) == Z_OK; }
  bool allows_zero_padding() const override { return codec_ == StreamCodec::gzip; }
  // A gzip member opens with 1F 8B; gzip itself ignores what does not, as trailing garbage.
  bool may_open_unit(In next) const override {
    // Needs at least one byte. With just one at hand only that is compared, so a lone 1F may still
    // open a member while 1F 00 does not.
    return next[0] == kGzipMagic[0] && (next.size() < 2 || next[1] == kGzipMagic[1]);
  }
  std::size_t input_bytes() const override { return kGzipInputBytes; }

 private:
  std::error_code failure(int status) const {
    if (status == Z_MEM_ERROR) return stream_decode_error(codec_, StreamDecodeFailure::memory);
    // zlib names the CRC-32 and length trailers "incorrect data check" and "incorrect length check".
    const std::string_view text = stream_.msg ? stream_.msg : "";
    // "incorrect header check" also contains "check" but concerns the opening bytes, not the
    // decoded data, so a text with "header" counts as corrupt.
    const bool check = text.find("check") != std::string_view::npos && text.find("header") == std::string_view::npos;
    return stream_decode_error(codec_, check ? StreamDecodeFailure::checksum : StreamDecodeFailure::corrupt);
  }

  StreamCodec codec_;
  z_stream stream_{};
  // Set only when inflateInit2 succeeded; the destructor must not end a stream that was never set
  // up.
  bool ok_ = false;
};

// Adapts the project's own decoder, which needs no set-up that could fail and therefore has no
// ready(). Whatever error kind it reports becomes corrupt, and its one unit cannot be restarted.
class Deflate64Engine final : public DecodeEngine {
 public:
  DecodeStep step(In in, Out out, bool) override {
    const Deflate64Step step = decoder_.decode(in, out);
    DecodeStep result{step.consumed, step.produced, step.finished, {}};
    if (step.error != Deflate64Error::none) {
      result.error = stream_decode_error(StreamCodec::deflate64, StreamDecodeFailure::corrupt);
    }
    return result;
  }
  bool restart() override { return false; }
  std::size_t input_bytes() const override { return kGzipInputBytes; }

 private:
  Deflate64Decoder decoder_;
};

class Bzip2Engine final : public DecodeEngine {
 public:
  // The zeros ask for no diagnostic output and for the faster of the library's two decoding
  // methods, which takes more memory.
  Bzip2Engine() { ok_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK; }
  ~Bzip2Engine() override { end(); }
  Bzip2Engine(const Bzip2Engine&) = delete;
  Bzip2Engine& operator=(const Bzip2Engine&) = delete;

  bool ready() const { return ok_; }
  // BZ2_bzDecompress returns BZ_OK when it merely runs out of input or output room, so any status
  // other than that or the end of the stream is a real failure.
  DecodeStep step(In in, Out out, bool) override {
    stream_.next_in = reinterpret_cast<char*>(const_cast<std::byte*>(in.data()));
    stream_.avail_in = static_cast<unsigned>(in.size());
    stream_.next_out = reinterpret_cast<char*>(out.data());
    stream_.avail_out = static_cast<unsigned>(out.size());
    const int status = BZ2_bzDecompress(&stream_);
    DecodeStep result{in.size() - stream_.avail_in, out.size() - stream_.avail_out, status == BZ_STREAM_END, {}};
    if (status != BZ_OK && status != BZ_STREAM_END) result.error = failure(status);
    return result;
  }
  // libbz2 has no reset, so the old state is freed and a new one made. end() has to come before
  // the struct is cleared, or the pointer to the old state would be lost.
  bool restart() override {
    end();
    stream_ = {};
    ok_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
    // From here on a missing magic means leftover bytes after a whole stream; failure() reads this
    // flag to tell that from a source that was never bzip2.
    later_stream_ = true;
    return ok_;
  }
  bool allows_zero_padding() const override { return true; }
  std::size_t input_bytes() const override { return kBzip2InputBytes; }

 private:
  void end() {
    if (ok_) BZ2_bzDecompressEnd(&stream_);
    // Makes end() harmless to repeat: if restart() fails to set up a new state, the destructor
    // finds nothing left to free.
    ok_ = false;
  }
  std::error_code failure(int status) const {
    if (status == BZ_MEM_ERROR) return stream_decode_error(StreamCodec::bzip2, StreamDecodeFailure::memory);
    // After a complete stream, bytes without the "BZh" magic are not a new stream.
    if (status == BZ_DATA_ERROR_MAGIC && later_stream_) {
      return stream_decode_error(StreamCodec::bzip2, StreamDecodeFailure::trailing);
    }
    // A wrong magic in the first stream ends here. So does a CRC mismatch, because libbz2 returns
    // the same BZ_DATA_ERROR for it as for a malformed block.
    return stream_decode_error(StreamCodec::bzip2, StreamDecodeFailure::corrupt);
  }

  bz_stream stream_{};
  bool ok_ = false;
  bool later_stream_ = false;
};

class XzEngine final : public DecodeEngine {
 public:
  // `checks` may be null. Then neither tell flag is set, liblzma never returns the two statuses
  // that step() answers by writing through checks_, and the pointer is not touched.
  XzEngine(std::uint64_t memory_limit, UnitChecks* checks) : checks_(checks) {
    const std::uint32_t tell = checks ? LZMA_TELL_NO_CHECK | LZMA_TELL_UNSUPPORTED_CHECK : 0;
    // LZMA_CONCATENATED lets liblzma pass from one stream to the next, padding included, by
    // itself, which is why restart() has nothing to do.
    ok_ = lzma_stream_decoder(&stream_, memory_limit, LZMA_CONCATENATED | tell) == LZMA_OK;
  }
  // Needs no ok_ test: lzma_end accepts a struct that still holds LZMA_STREAM_INIT.
  ~XzEngine() override { lzma_end(&stream_); }
  XzEngine(const XzEngine&) = delete;
  XzEngine& operator=(const XzEngine&) = delete;

  bool ready() const { return ok_; }
  // Once given LZMA_FINISH, liblzma rejects a later call with another action or a changed amount
  // of input. Waiting until the input has ended and is also empty keeps that amount at 0.
  DecodeStep step(In in, Out out, bool input_ended) override {
    stream_.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    stream_.avail_in = in.size();
    stream_.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream_.avail_out = out.size();
    // With concatenated streams the decoder knows the last one ended only when told the input did.
    lzma_ret status = lzma_code(&stream_, input_ended && in.empty() ? LZMA_FINISH : LZMA_RUN);
    // Only asked for with `checks`: the stream goes on decoding, its data unchecked.
    if (status == LZMA_NO_CHECK || status == LZMA_UNSUPPORTED_CHECK) {
      checks_->unchecked_unit = true;
      // The status is only a notice, so it must not reach the error test below, where anything but
      // LZMA_OK and LZMA_STREAM_END fails the step.
      status = LZMA_OK;
    }
    DecodeStep result{in.size() - stream_.avail_in, out.size() - stream_.avail_out, status == LZMA_STREAM_END, {}};
    if (status != LZMA_OK && status != LZMA_STREAM_END) result.error = failure(status, input_ended);
    return result;
  }
  bool restart() override { return false; }
  std::size_t input_bytes() const override { return kXzInputBytes; }

 private:
  static std::error_code failure(lzma_ret status, bool input_ended) {
    switch (status) {
      case LZMA_MEM_ERROR:
      case LZMA_MEMLIMIT_ERROR: return stream_decode_error(StreamCodec::xz, StreamDecodeFailure::memory);
      // liblzma returns this when repeated calls make no progress. If the source has ended, the
      // stream was cut; otherwise the data itself is to blame.
      case LZMA_BUF_ERROR:
        return stream_decode_error(StreamCodec::xz,
                                   input_ended ? StreamDecodeFailure::truncated : StreamDecodeFailure::corrupt);
      default: return stream_decode_error(StreamCodec::xz, StreamDecodeFailure::corrupt);
    }
  }

  lzma_stream stream_ = LZMA_STREAM_INIT;
  UnitChecks* checks_;
  bool ok_ = false;
};

// ZIP's method 14: a 4-byte header (version, size of the properties), the 5 property bytes and raw
// LZMA1 data. The properties and the stated size are handed to liblzma's .lzma decoder as the
// header of that format, which stops at the stated size and also accepts the end marker.
class ZipLzmaEngine final : public DecodeEngine {
 public:
  // Sets up no decoder yet, because its properties arrive with the input; the limit and size are
  // kept for start_decoder().
  ZipLzmaEngine(std::uint64_t memory_limit, std::optional<std::uint64_t> unit_size)
      : memory_limit_(memory_limit), unit_size_(unit_size) {}
  ~ZipLzmaEngine() override { lzma_end(&stream_); }
  ZipLzmaEngine(const ZipLzmaEngine&) = delete;
  ZipLzmaEngine& operator=(const ZipLzmaEngine&) = delete;

  // Nothing can have failed at this point. Errors of the late set-up come out of step(), through
  // take_header().
  bool ready() const { return true; }
  // Passes through three phases: gathering the 9 header bytes, feeding the 13 bytes of prefix_,
  // then feeding the member's own data. Only the last two call liblzma.
  DecodeStep step(In in, Out out, bool input_ended) override {
    if (header_.size() < kZipHeaderBytes) return take_header(in);
    // The made-up header goes in first; liblzma reads input only while it has room for output.
    const bool in_prefix = prefix_used_ < prefix_.size();
    // During the prefix phase the caller's input is left alone and offered again on a later step.
    const In input = in_prefix ? In(prefix_).subspan(prefix_used_) : in;
    stream_.next_in = reinterpret_cast<const std::uint8_t*>(input.data());
    stream_.avail_in = input.size();
    stream_.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream_.avail_out = out.size();
    // The prefix must be used up first: liblzma takes LZMA_FINISH as a promise that no input
    // follows, and the member's data comes after the prefix.
    const bool finish = !in_prefix && input_ended && in.empty();
    const lzma_ret status = lzma_code(&stream_, finish ? LZMA_FINISH : LZMA_RUN);
    const std::size_t consumed = input.size() - stream_.avail_in;
    // Prefix bytes are not the caller's, so they are reported as 0 consumed and counted in
    // prefix_used_ instead.
    DecodeStep result{in_prefix ? 0 : consumed, out.size() - stream_.avail_out, status == LZMA_STREAM_END, {}};
    if (in_prefix) prefix_used_ += consumed;
    if (status != LZMA_OK && status != LZMA_STREAM_END) result.error = failure(status, input_ended);
    return result;
  }
  bool restart() override { return false; }
  std::size_t input_bytes() const override { return kXzInputBytes; }

 private:
  static constexpr std::size_t kZipHeaderBytes = 9;  // version (2), properties size (2), properties (5)
  static constexpr std::size_t kPropertiesBytes = 5;

  // Collects the header across pieces of any size. With 4 bytes in the first piece and 100 in the
  // second it takes 4, then 5, and leaves 95 for the decoder. The ninth byte starts the decoder
  // within the same step.
  DecodeStep take_header(In in) {
    const std::size_t take = std::min(in.size(), kZipHeaderBytes - header_.size());
    header_.insert(header_.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(take));
    DecodeStep result{take, 0, false, {}};
    if (header_.size() == kZipHeaderBytes) result.error = start_decoder();
    return result;
  }

  std::error_code start_decoder() {
    // The size of the properties is a little-endian 16-bit number at offset 2, so 5 is stored as
    // 05 00. The version in bytes 0 and 1 is not examined.
    if (header_[2] != std::byte{kPropertiesBytes} || header_[3] != std::byte{0}) {
      return stream_decode_error(StreamCodec::zip_lzma, StreamDecodeFailure::corrupt);
    }
    prefix_.assign(header_.begin() + 4, header_.end());
    // All bits set is how the .lzma format says that the size is unknown, so the decoder then
    // relies on the end marker.
    const std::uint64_t size = unit_size_.value_or(~std::uint64_t{0});
    // Lowest byte first: a size of 1000 (0x3E8) is appended as E8 03 and six zero bytes, which
    // makes the prefix 5 + 8 = 13 bytes long.
    for (std::size_t i = 0; i < 8; ++i) prefix_.push_back(std::byte(size >> (8 * i)));
    // The properties have not been looked at yet, so a refusal here is reported as lack of memory;
    // bad properties show up later, from lzma_code.
    if (lzma_alone_decoder(&stream_, memory_limit_) != LZMA_OK) {
      return stream_decode_error(StreamCodec::zip_lzma, StreamDecodeFailure::memory);
    }
    return {};
  }

  static std::error_code failure(lzma_ret status, bool input_ended) {
    switch (status) {
      case LZMA_MEM_ERROR:
      case LZMA_MEMLIMIT_ERROR: return stream_decode_error(StreamCodec::zip_lzma, StreamDecodeFailure::memory);
      case LZMA_BUF_ERROR:
        return stream_decode_error(StreamCodec::zip_lzma,
                                   input_ended ? StreamDecodeFailure::truncated : StreamDecodeFailure::corrupt);
      default: return stream_decode_error(StreamCodec::zip_lzma, StreamDecodeFailure::corrupt);
    }
  }

  lzma_stream stream_ = LZMA_STREAM_INIT;
  std::uint64_t memory_limit_;
  std::optional<std::uint64_t> unit_size_;
  // Its length doubles as the phase marker: below kZipHeaderBytes, step() is still collecting.
  std::vector<std::byte> header_;
  std::vector<std::byte> prefix_;  // the .lzma header made of the properties and the size
  std::size_t prefix_used_ = 0;
};

// Whether a frame that starts with these bytes (its magic number and, in a zstd frame, the frame
// header descriptor) has the checksum of its content: bit 2 of the descriptor. A skippable frame
// holds no data; a frame of the legacy formats has no such checksum.
bool zstd_frame_is_checked(std::span<const std::byte, kZstdFrameStartBytes> start) {
  const std::uint32_t magic = std::to_integer<std::uint32_t>(start[0]) | std::to_integer<std::uint32_t>(start[1]) << 8 |
                              std::to_integer<std::uint32_t>(start[2]) << 16 |
                              std::to_integer<std::uint32_t>(start[3]) << 24;
  // The mask drops the low four bits, so all sixteen skippable magic numbers match. The fifth byte
  // is then no descriptor and must not be tested.
  if ((magic & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START) return true;
  // A descriptor of 0x24 has bit 2 set and gives true, 0x20 gives false.
  return magic == ZSTD_MAGICNUMBER && (std::to_integer<unsigned>(start[4]) & kZstdChecksumFlag) != 0;
}

class ZstdEngine final : public DecodeEngine {
 public:
  // Takes ownership of the stream and frees it in the destructor; `checks` stays the caller's and
  // may be null.
  ZstdEngine(ZSTD_DStream* stream, UnitChecks* checks) : stream_(stream), checks_(checks) {}
  ~ZstdEngine() override { ZSTD_freeDStream(stream_); }
  ZstdEngine(const ZstdEngine&) = delete;
  ZstdEngine& operator=(const ZstdEngine&) = delete;

  DecodeStep step(In in, Out out, bool) override {
    ZSTD_inBuffer input{in.data(), in.size(), 0};
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    const std::size_t status = ZSTD_decompressStream(stream_, &output, &input);
    // A return of 0 means the frame is decoded and fully written out; another value that is no
    // error is a hint about how much input to offer next.
    DecodeStep result{input.pos, output.pos, status == 0, {}};
    if (ZSTD_isError(status)) result.error = {static_cast<int>(ZSTD_getErrorCode(status)), zstd_error_category()};
    // Only consumed bytes are watched. The rest is offered again in a later step and would
    // otherwise be gathered twice.
    watch_frame_start(in.first(input.pos));
    return result;
  }
  // A finished frame leaves the context ready for the next one.
  bool restart() override {
    // Starts the gathering over, so that the checksum flag of the next frame is looked at too.
    start_used_ = 0;
    return true;
  }
  std::size_t input_bytes() const override { return ZSTD_DStreamInSize(); }

 private:
  // The decoder takes a frame's bytes in any pieces; its first bytes are gathered here until the
  // header descriptor has come.
  void watch_frame_start(In consumed) {
    if (checks_ == nullptr || start_used_ == start_.size()) return;
    // Pieces of 3 and then 10 consumed bytes give 3 and then 2, which fills the five; later bytes
    // of the frame are skipped by the test above.
    const std::size_t take = std::min(consumed.size(), start_.size() - start_used_);
    std::copy_n(consumed.begin(), take, start_.begin() + static_cast<std::ptrdiff_t>(start_used_));
    start_used_ += take;
    // The flag is set and never cleared here, so a single frame without a checksum marks the whole
    // source.
    if (start_used_ == start_.size() && !zstd_frame_is_checked(start_)) checks_->unchecked_unit = true;
  }

  ZSTD_DStream* stream_;
  UnitChecks* checks_;
  std::array<std::byte, kZstdFrameStartBytes> start_{};
  std::size_t start_used_ = 0;
};

CoreError zstd_setup_error(std::size_t status) {
  return CoreError::io({static_cast<int>(ZSTD_getErrorCode(status)), zstd_error_category()});
}

Result<std::unique_ptr<DecodeEngine>> zstd_engine(const DecoderSettings& settings) {
  ZSTD_DStream* stream = ZSTD_createDStream();
  // zstd returns errors as negated codes in a size_t. ZSTD_createDStream gives only a null
  // pointer, so the value is built by hand for zstd_setup_error to decode.
  if (stream == nullptr) return fail(zstd_setup_error(static_cast<std::size_t>(-ZSTD_error_memory_allocation)));
  // The engine owns the stream before the setting is tried, so a refused window limit frees it on
  // the way out.
  auto engine = std::make_unique<ZstdEngine>(stream, settings.checks);
  if (settings.zstd_window_log_max) {
    const std::size_t set = ZSTD_DCtx_setParameter(stream, ZSTD_d_windowLogMax, *settings.zstd_window_log_max);
    if (ZSTD_isError(set)) return fail(zstd_setup_error(set));
  }
  return std::unique_ptr<DecodeEngine>(std::move(engine));
}

template <class E, class... Args>
Result<std::unique_ptr<DecodeEngine>> ready_engine(StreamCodec codec, Args... args) {
  auto engine = std::make_unique<E>(args...);
  // The engine reports only that its set-up failed, not why, so every such failure is given as
  // memory.
  if (!engine->ready()) return fail(CoreError::io(stream_decode_error(codec, StreamDecodeFailure::memory)));
  return std::unique_ptr<DecodeEngine>(std::move(engine));
}

Result<std::unique_ptr<DecodeEngine>> make_engine(StreamCodec codec, const DecoderSettings& settings) {
  switch (codec) {
    // The first codec names the error if set-up fails; the second goes to the engine's
    // constructor, where it selects gzip or raw deflate.
    case StreamCodec::gzip: return ready_engine<InflateEngine>(codec, codec);
    case StreamCodec::bzip2: return ready_engine<Bzip2Engine>(codec);
    case StreamCodec::xz: return ready_engine<XzEngine>(codec, settings.xz_memory_limit, settings.checks);
    case StreamCodec::zstd: return zstd_engine(settings);
    case StreamCodec::deflate: return ready_engine<InflateEngine>(codec, codec);
    case StreamCodec::zip_lzma: return ready_engine<ZipLzmaEngine>(codec, settings.xz_memory_limit, settings.unit_size);
    case StreamCodec::deflate64: return std::unique_ptr<DecodeEngine>(std::make_unique<Deflate64Engine>());
  }
  // Only a value outside the enumeration gets here.
  return fail(CoreError::io(stream_decode_error(codec, StreamDecodeFailure::corrupt)));
}

}  // namespace

std::optional<std::uint64_t> zstd_frame_window(std::span<const std::byte> start) {
  ZSTD_frameHeader header{};
  // ZSTD_getFrameHeader returns 0 only when the header was read. Too few bytes give the number
  // needed and foreign bytes an error code, and both count as no answer.
  if (ZSTD_getFrameHeader(&header, start.data(), start.size()) != 0 || header.frameType != ZSTD_frame) {
    return std::nullopt;
  }
  return header.windowSize;
}

bool is_trailing_data_error(std::error_code error) {
  // The category is compared first, since a number from another one could also leave the remainder
  // 4. For bzip2 the trailing code is 1 * 16 + 4 = 20, and 20 % 16 is 4.
  return error.category() == stream_decode_category() &&
         error.value() % kStreamDecodeCodecStep == static_cast<int>(StreamDecodeFailure::trailing);
}

std::string_view stream_codec_name(StreamCodec codec) {
  switch (codec) {
    case StreamCodec::gzip: return "gzip";
    case StreamCodec::bzip2: return "bzip2";
    case StreamCodec::xz: return "xz";
    case StreamCodec::zstd: return "zstd";
    case StreamCodec::deflate: return "deflate";
    case StreamCodec::zip_lzma: return "lzma";
    case StreamCodec::deflate64: return "deflate64";
  }
  return "?";
}

const std::error_category& stream_decode_category() {
  // Error categories compare by address, so there must be just this one instance.
  static const StreamDecodeCategory category;
  return category;
}

std::error_code stream_decode_error(StreamCodec codec, StreamDecodeFailure failure) {
  // Kinds start at 1, which keeps gzip's codes off 0, the value std::error_code treats as success:
  // gzip with corrupt is 0 * 16 + 1 = 1.
  return {static_cast<int>(codec) * kStreamDecodeCodecStep + static_cast<int>(failure), stream_decode_category()};
}

Result<std::unique_ptr<ByteReader>> open_decoding_reader(StreamCodec codec, std::unique_ptr<ByteReader> source,
                                                         const DecoderSettings& settings) {
  // The engine is made first, so on a refused setting the source is simply destroyed unread with
  // its parameter.
  auto engine = make_engine(codec, settings);
  if (!engine) return fail(engine.error());
  // Lets the pump raise errors of its own that carry this codec's name, without knowing the codec.
  const auto failure = [codec](StreamDecodeFailure kind) { return stream_decode_error(codec, kind); };
  return make_decode_pump(std::move(source), std::move(*engine), failure, settings.decoded_size);
}

}  // namespace kovra
