/*
 * Compresses a whole input held in memory into one gzip member, bzip2 stream or xz stream in a new
 * buffer. Each of the three compressing functions starts a library encoder, sizes the buffer by a
 * worst-case bound and runs encode_unit, which feeds the input piece by piece through feed_piece
 * and then closes the unit with finish_unit. The count of produced bytes is passed by reference
 * through them, so every step writes right behind the last. An encoder's start() must succeed
 * before step() is called. For gzip the library makes only raw deflate data, and the header and
 * trailer are written around it here.
 */
#include "core/codecs/stream_encoder.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <string>

#include "core/base/le_bytes.hpp"

namespace kovra {
namespace {

using In = std::span<const std::byte>;
using Out = std::span<std::byte>;

// The values index kCodecs in the message function and are multiplied into the error codes, so
// both lists must keep the same order. No encoder here uses lzma; it exists for lzma_encode_error.
enum class Codec : int { gzip = 0, bzip2 = 1, xz = 2, lzma = 3 };
// Failure kinds have to stay below this step, or they would spill into the codec part of the code.
constexpr int kCodecStep = 16;

// The two magic bytes, method 8 for deflate, and a flags byte of 0, which says that no optional
// header fields such as a file name follow.
constexpr std::array<std::byte, 4> kGzipLead = {std::byte{0x1F}, std::byte{0x8B}, std::byte{0x08}, std::byte{0x00}};
// 15 is the 32 KiB window; the minus sign tells zlib to write neither header nor trailer.
constexpr int kRawDeflateWindowBits = -15;
constexpr int kDeflateMemLevel = 8;
// Controls how soon libbz2 gives up its usual sort on very repetitive data for a slower but
// steadier one; 30 is also its default.
constexpr int kBzip2WorkFactor = 30;

class StreamEncodeCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "stream-encode"; }
  std::string message(int code) const override {
    static constexpr std::array<const char*, 4> kCodecs = {"gzip", "bzip2", "xz", "lzma"};
    // The cast turns a negative quotient into a huge index, so the range test below catches it as
    // well and the name becomes "?".
    const auto codec = static_cast<std::size_t>(code / kCodecStep);
    const char* name = codec < kCodecs.size() ? kCodecs[codec] : "?";
    return std::string(name) + ": " + failure_text(code % kCodecStep);
  }

 private:
  static const char* failure_text(int failure) {
    switch (static_cast<StreamEncodeFailure>(failure)) {
      case StreamEncodeFailure::memory: return "brak pamieci na koder";
      case StreamEncodeFailure::settings: return "koder odrzucil ustawienia";
      case StreamEncodeFailure::failed: return "blad kodera";
      case StreamEncodeFailure::no_room: return "brak miejsca na wynik kompresji";
    }
    return "blad kodera";
  }
};

CoreError encode_error(Codec codec, StreamEncodeFailure failure) {
  return CoreError::io({static_cast<int>(codec) * kCodecStep + static_cast<int>(failure), stream_encode_category()});
}

// One call of an encoder: what it took and gave, and whether the unit is complete.
struct Step {
  std::size_t consumed = 0;
  std::size_t produced = 0;
  bool ended = false;
};

// One library encoder for one unit. `finish` asks it to end the unit once the input is taken.
class Encoder {
 public:
  virtual ~Encoder() = default;
  // A step may take only part of the input or fill only part of the output, and one that does
  // neither is still no error; feed_piece and finish_unit decide what it means.
  virtual Result<Step> step(In in, Out out, bool finish) = 0;
};

// Hands one piece of input to the encoder until it has taken all of it.
Status feed_piece(Encoder& encoder, In piece, Out out, std::size_t& produced, Codec codec) {
  while (!piece.empty()) {
    auto step = encoder.step(piece, out.subspan(produced), false);
    if (!step) return fail(step.error());
    // Without this test a full buffer would loop forever, with input left and neither count
    // moving.
    if (step->consumed == 0 && step->produced == 0) return fail(encode_error(codec, StreamEncodeFailure::no_room));
    piece = piece.subspan(step->consumed);
    produced += step->produced;
  }
  return {};
}

Status finish_unit(Encoder& encoder, Out out, std::size_t& produced, Codec codec) {
  for (;;) {
    // The input stays empty and `finish` stays set over all these calls: bzip2 and liblzma reject
    // a change of either once the ending has begun.
    auto step = encoder.step({}, out.subspan(produced), true);
    if (!step) return fail(step.error());
    produced += step->produced;
    // Checked before the test for no output, because a step that completes the unit is a success
    // even if it wrote nothing.
    if (step->ended) return {};
    if (step->produced == 0) return fail(encode_error(codec, StreamEncodeFailure::no_room));
  }
}

// The whole input through the encoder into `out`, a step at a time, each step counted into
// `progress` once encoded; the bytes written.
Result<std::size_t> encode_unit(Encoder& encoder, In input, Out out, Codec codec, const CancelFlag& cancel,
                                SharedProgress* progress) {
  std::size_t produced = 0;
  // An empty input skips the loop and goes straight to finish_unit, which still produces a valid
  // empty unit.
  for (std::size_t offset = 0; offset < input.size(); offset += kEncoderCancelStep) {
    // Cancelling is noticed between pieces only, so the piece size bounds how long a request
    // waits; the ending is not interrupted.
    if (is_cancel_set(cancel)) return fail(CoreError::cancelled());
    const In piece = input.subspan(offset, std::min(kEncoderCancelStep, input.size() - offset));
    if (auto fed = feed_piece(encoder, piece, out, produced, codec); !fed) return fail(fed.error());
    if (progress != nullptr) progress->add(piece.size());
  }
  if (auto finished = finish_unit(encoder, out, produced, codec); !finished) return fail(finished.error());
  return produced;
}

// ---- gzip ----

class DeflateEncoder final : public Encoder {
 public:
  ~DeflateEncoder() override {
    // deflateEnd may run only on a stream that deflateInit2 set up.
    if (ready_) deflateEnd(&stream_);
  }

  // Raw deflate: the gzip framing is written around it.
  Status start(int level) {
    const int status = deflateInit2(&stream_, level, Z_DEFLATED, kRawDeflateWindowBits, kDeflateMemLevel,
                                    Z_DEFAULT_STRATEGY);
    if (status != Z_OK) return fail(failure(status));
    ready_ = true;
    return {};
  }

  // Call after start(): zlib derives the bound from the settings held in the stream.
  std::size_t bound(std::size_t input) { return deflateBound(&stream_, static_cast<uLong>(input)); }

  Result<Step> step(In in, Out out, bool finish) override {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in.data()));
    // No clamp here, unlike the output: encode_unit never offers more than kEncoderCancelStep
    // bytes, and that constant must fit a uInt.
    stream_.avail_in = static_cast<uInt>(in.size());
    stream_.next_out = reinterpret_cast<Bytef*>(out.data());
    // The rest of the output buffer can exceed zlib's 32-bit counter. With 5 GiB free, 4 GiB less
    // one byte is offered, and the next step gets what remains.
    stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT32_MAX));
    // Produced bytes are measured from this clamped figure; out.size() would overstate them
    // whenever the clamp applied.
    const uInt room = stream_.avail_out;
    const int status = deflate(&stream_, finish ? Z_FINISH : Z_NO_FLUSH);
    // Z_BUF_ERROR means no progress was possible and is passed on as an empty step, which the
    // callers report as no_room.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return fail(failure(status));
    return Step{in.size() - stream_.avail_in, room - stream_.avail_out, status == Z_STREAM_END};
  }

 private:
  static CoreError failure(int status) {
    if (status == Z_MEM_ERROR) return encode_error(Codec::gzip, StreamEncodeFailure::memory);
    if (status == Z_STREAM_ERROR) return encode_error(Codec::gzip, StreamEncodeFailure::settings);
    return encode_error(Codec::gzip, StreamEncodeFailure::failed);
  }

  z_stream stream_{};
  bool ready_ = false;
};

// Fills bytes 0 to 9, so `out` must hold at least ten.
void put_gzip_header(Out out, int level) {
  std::ranges::copy(kGzipLead, out.begin());
  std::ranges::fill(out.subspan(kGzipLead.size(), 4), std::byte{0});  // no modification time
  out[8] = std::byte{gzip_extra_flags(level)};
  out[9] = std::byte{kGzipOsUnknown};
}

void put_gzip_trailer(Out out, In input) {
  uLong crc = crc32_z(0, nullptr, 0);
  // The checksum covers the uncompressed input. crc32_z takes a size_t length, so one call is
  // enough even above 4 GiB.
  crc = crc32_z(crc, reinterpret_cast<const Bytef*>(input.data()), input.size());
  store_le<std::uint32_t>(out, static_cast<std::uint32_t>(crc));
  // The format stores the length modulo 2^32, so the cast is intended: an input of 5 GiB is
  // recorded as 1 GiB.
  store_le<std::uint32_t>(out.subspan(4), static_cast<std::uint32_t>(input.size()));
}

// ---- bzip2 ----

class Bzip2Encoder final : public Encoder {
 public:
  ~Bzip2Encoder() override {
    if (ready_) BZ2_bzCompressEnd(&stream_);
  }

  // The block size counts units of 100,000 bytes and must be 1 to 9; libbz2 refuses others with
  // BZ_PARAM_ERROR, which becomes a settings error.
  Status start(int block_size) {
    const int status = BZ2_bzCompressInit(&stream_, block_size, 0, kBzip2WorkFactor);
    if (status != BZ_OK) return fail(failure(status));
    ready_ = true;
    return {};
  }

  Result<Step> step(In in, Out out, bool finish) override {
    stream_.next_in = reinterpret_cast<char*>(const_cast<std::byte*>(in.data()));
    stream_.avail_in = static_cast<unsigned>(in.size());
    stream_.next_out = reinterpret_cast<char*>(out.data());
    stream_.avail_out = static_cast<unsigned>(std::min<std::size_t>(out.size(), UINT32_MAX));
    const unsigned room = stream_.avail_out;
    const int status = BZ2_bzCompress(&stream_, finish ? BZ_FINISH : BZ_RUN);
    // Besides the end of the stream, BZ_RUN_OK says that input was accepted and BZ_FINISH_OK that
    // the ending needs further calls.
    if (status != BZ_RUN_OK && status != BZ_FINISH_OK && status != BZ_STREAM_END) return fail(failure(status));
    return Step{in.size() - stream_.avail_in, room - stream_.avail_out, status == BZ_STREAM_END};
  }

 private:
  static CoreError failure(int status) {
    if (status == BZ_MEM_ERROR) return encode_error(Codec::bzip2, StreamEncodeFailure::memory);
    if (status == BZ_PARAM_ERROR) return encode_error(Codec::bzip2, StreamEncodeFailure::settings);
    return encode_error(Codec::bzip2, StreamEncodeFailure::failed);
  }

  bz_stream stream_{};
  bool ready_ = false;
};

// bzip2's documented worst case: 1 % more than the input and 600 bytes.
std::size_t bzip2_bound(std::size_t input) { return input + input / 100 + 600; }

// ---- xz ----

class XzEncoder final : public Encoder {
 public:
  ~XzEncoder() override { lzma_end(&stream_); }

  Status start(std::uint32_t preset, std::size_t input) {
    lzma_options_lzma options{};
    // lzma_lzma_preset returns true on failure, here for a preset it does not support.
    if (lzma_lzma_preset(&options, preset)) return fail(encode_error(Codec::xz, StreamEncodeFailure::settings));
    // A dictionary larger than the input brings nothing and costs memory on both sides. With a
    // preset of 8 MiB, a 1 MiB input gets 1 MiB and a 100-byte input the minimum of 4 KiB. The
    // inner max keeps the upper limit from falling below the lower one, which std::clamp requires.
    options.dict_size = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(input, LZMA_DICT_SIZE_MIN, std::max(options.dict_size, LZMA_DICT_SIZE_MIN)));
    // The entry with LZMA_VLI_UNKNOWN ends the chain; liblzma reads filters until it meets one.
    const std::array<lzma_filter, 2> filters = {{{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}}};
    const lzma_ret status = lzma_stream_encoder(&stream_, filters.data(), LZMA_CHECK_CRC64);
    if (status != LZMA_OK) return fail(failure(status));
    return {};
  }

  Result<Step> step(In in, Out out, bool finish) override {
    stream_.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    stream_.avail_in = in.size();
    stream_.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    stream_.avail_out = out.size();
    const lzma_ret status = lzma_code(&stream_, finish ? LZMA_FINISH : LZMA_RUN);
    // LZMA_BUF_ERROR reports a lack of progress, not damage, and leaves the verdict to the calling
    // loop.
    if (status != LZMA_OK && status != LZMA_STREAM_END && status != LZMA_BUF_ERROR) return fail(failure(status));
    return Step{in.size() - stream_.avail_in, out.size() - stream_.avail_out, status == LZMA_STREAM_END};
  }

 private:
  static CoreError failure(lzma_ret status) {
    if (status == LZMA_MEM_ERROR || status == LZMA_MEMLIMIT_ERROR) {
      return encode_error(Codec::xz, StreamEncodeFailure::memory);
    }
    if (status == LZMA_OPTIONS_ERROR || status == LZMA_UNSUPPORTED_CHECK) {
      return encode_error(Codec::xz, StreamEncodeFailure::settings);
    }
    return encode_error(Codec::xz, StreamEncodeFailure::failed);
  }

  lzma_stream stream_ = LZMA_STREAM_INIT;
};

// Runs a started encoder over the input into a buffer of `bound` bytes.
Result<BlockBytes> encode_into_new_buffer(Encoder& encoder, In input, std::size_t bound, Codec codec,
                                          const CancelFlag& cancel, SharedProgress* progress) {
  BlockBytes out(bound);
  auto length = encode_unit(encoder, input, out, codec, cancel, progress);
  if (!length) return fail(length.error());
  // The bound is a worst case, so the unused tail is cut off.
  out.resize(*length);
  return out;
}

}  // namespace

std::uint8_t gzip_extra_flags(int level) {
  // These are the gzip header's hints for strongest (2) and fastest (4) compression: level 9 gives
  // 2, level 1 gives 4, level 6 gives 0.
  if (level >= Z_BEST_COMPRESSION) return 2;
  return level <= Z_BEST_SPEED ? 4 : 0;
}

std::error_code lzma_encode_error(StreamEncodeFailure failure) {
  return {static_cast<int>(Codec::lzma) * kCodecStep + static_cast<int>(failure), stream_encode_category()};
}

const std::error_category& stream_encode_category() {
  // The only instance, because std::error_category objects are equal only when they are the same
  // object.
  static const StreamEncodeCategory category;
  return category;
}

Result<BlockBytes> gzip_compress_member(std::span<const std::byte> input, int level, const CancelFlag& cancel,
                                        SharedProgress* progress) {
  DeflateEncoder encoder;
  if (auto started = encoder.start(level); !started) return fail(started.error());
  // Comes after start(), which bound() depends on, and adds room for the framing that the deflate
  // bound leaves out.
  BlockBytes out(kGzipHeaderBytes + encoder.bound(input.size()) + kGzipTrailerBytes);
  // Reserves the trailer's bytes as well as the header's, so the encoder can never write into the
  // space the trailer may need.
  const Out body = Out(out).subspan(kGzipHeaderBytes, out.size() - kGzipHeaderBytes - kGzipTrailerBytes);
  auto length = encode_unit(encoder, input, body, Codec::gzip, cancel, progress);
  if (!length) return fail(length.error());
  put_gzip_header(out, level);
  // The trailer goes right behind the actual data, not at the end of the buffer: with a 10-byte
  // header and 100 bytes of deflate data it starts at 110, and the member is 118 bytes long.
  put_gzip_trailer(Out(out).subspan(kGzipHeaderBytes + *length, kGzipTrailerBytes), input);
  out.resize(kGzipHeaderBytes + *length + kGzipTrailerBytes);
  return out;
}

Result<BlockBytes> bzip2_compress_stream(std::span<const std::byte> input, int block_size, const CancelFlag& cancel,
                                         SharedProgress* progress) {
  Bzip2Encoder encoder;
  if (auto started = encoder.start(block_size); !started) return fail(started.error());
  return encode_into_new_buffer(encoder, input, bzip2_bound(input.size()), Codec::bzip2, cancel, progress);
}

Result<BlockBytes> xz_compress_stream(std::span<const std::byte> input, std::uint32_t preset,
                                      const CancelFlag& cancel, SharedProgress* progress) {
  XzEncoder encoder;
  // The input size is passed along so that start() can fit the dictionary to it.
  if (auto started = encoder.start(preset, input.size()); !started) return fail(started.error());
  return encode_into_new_buffer(encoder, input, lzma_stream_buffer_bound(input.size()), Codec::xz, cancel,
                                progress);
}

}  // namespace kovra
