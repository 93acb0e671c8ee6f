/*
 * Compresses a buffer into one zstd frame and decodes one such frame, either whole into a buffer
 * or piece by piece through a reader. Compression resets the context, pledges the input's length,
 * then shows zstd the input in steps and ends the frame on the last one. Both decoding paths first
 * check that the input is exactly one frame and that its declared length fits the caller's limit.
 * A context keeps its parameters between frames, while the session state is cleared before a new
 * frame, so an abandoned frame does not leak into the next. Failures from zstd pass through
 * zstd_failure or the reader's own helper and end as codes of one shared category.
 */
#include "core/codecs/zstd_codec.hpp"

// For ZSTD_c_stableInBuffer, a parameter of the library's advanced interface.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/base/bytes.hpp"

namespace kovra {

namespace {

class ZstdErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "zstd"; }
  std::string message(int code) const override {
    // Tested first because kZstdNoRoom is this codec's own number, not one of zstd's, and must not
    // reach the cast to ZSTD_ErrorCode below.
    if (code == kZstdNoRoom) return "zstd: brak miejsca na wynik kompresji";
    if (code == ZSTD_error_frameParameter_windowTooLarge) {
      return "zstd: ramka wymaga okna wiekszego niz 128 MiB - odmowa (tyle pamieci nie przydzielamy)";
    }
    return std::string("zstd: ") + ZSTD_getErrorString(static_cast<ZSTD_ErrorCode>(code));
  }
};

CoreError zstd_error(ZSTD_ErrorCode code) {
  return CoreError::io({static_cast<int>(code), zstd_error_category()});
}

// The error of a zstd call's result, or nothing when the call succeeded.
std::optional<CoreError> zstd_failure(std::size_t result) {
  // zstd returns sizes and errors in the same size_t, so a result must pass this test before it is
  // used as a length.
  if (!ZSTD_isError(result)) return std::nullopt;
  return zstd_error(ZSTD_getErrorCode(result));
}

CoreError no_room_error() { return CoreError::io({kZstdNoRoom, zstd_error_category()}); }

}  // namespace

const std::error_category& zstd_error_category() {
  // One instance for the whole process: std::error_code compares categories by address, so a
  // second instance would make equal codes differ.
  static const ZstdErrorCategory category;
  return category;
}

// The two deleters are defined here because the header only forward-declares the context types and
// does not include zstd.h.
void ZstdCompressor::Free::operator()(ZSTD_CCtx_s* context) const { ZSTD_freeCCtx(context); }
void ZstdDecompressor::Free::operator()(ZSTD_DCtx_s* context) const { ZSTD_freeDCtx(context); }

Result<ZstdCompressor> ZstdCompressor::create(int level, ZstdContentChecksum checksum) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  if (context == nullptr) return fail(zstd_error(ZSTD_error_memory_allocation));
  // Ownership passes to the compressor before any parameter is set, so each early return below
  // frees the context.
  ZstdCompressor compressor(context);
  if (auto error = zstd_failure(ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level))) {
    return fail(*error);
  }
  const int checksum_flag = checksum == ZstdContentChecksum::written ? 1 : 0;
  if (auto error = zstd_failure(ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, checksum_flag))) {
    return fail(*error);
  }
  // zstd_compress_into hands over the whole input in place, step by step; without this zstd
  // copied every step into a buffer of its own before compressing it.
  if (auto error = zstd_failure(ZSTD_CCtx_setParameter(context, ZSTD_c_stableInBuffer, 1))) return fail(*error);
  return compressor;
}

Result<ZstdDecompressor> ZstdDecompressor::create() {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  if (context == nullptr) return fail(zstd_error(ZSTD_error_memory_allocation));
  return ZstdDecompressor(context);
}

std::size_t zstd_compress_bound(std::size_t input_len) { return ZSTD_compressBound(input_len); }

Result<std::size_t> zstd_compress_into(ZstdCompressor& compressor, std::span<const std::byte> input,
                                       std::span<std::byte> out, const CancelFlag& cancel,
                                       SharedProgress* progress) {
  ZSTD_CCtx* context = compressor.context();
  // Drops whatever a cancelled or failed call left half-done, but keeps the level, checksum and
  // stable-input settings made in create.
  if (auto error = zstd_failure(ZSTD_CCtx_reset(context, ZSTD_reset_session_only))) return fail(*error);
  // Must follow the reset and precede the first compression call. It puts the length in the frame
  // header, which lets the decoder size its output exactly, and zstd reports an error if the input
  // consumed does not match it.
  if (auto error = zstd_failure(ZSTD_CCtx_setPledgedSrcSize(context, input.size()))) {
    return fail(*error);
  }
  ZSTD_outBuffer output{out.data(), out.size(), 0};
  // The input stays where it is (ZSTD_c_stableInBuffer): each step only lets zstd see more of it,
  // and the last step ends the frame.
  ZSTD_inBuffer in{input.data(), 0, 0};
  // Input bytes already reported, so that count adds only the difference since the last report and
  // the total after a finished frame equals the input's length.
  std::size_t counted = 0;
  const auto count = [&] {
    if (progress != nullptr) progress->add(in.pos - counted);
    counted = in.pos;
  };
  // For 600,000 bytes in.size goes 262,144, 524,288, 600,000; the third value leaves the loop and
  // is compressed by the ending loop below. Empty input skips this loop and still gets a complete,
  // empty frame.
  while (in.size < input.size()) {
    if (is_cancel_set(cancel)) return fail(CoreError::cancelled());
    in.size += std::min(kZstdCancelStep, input.size() - in.size);
    // The last step is left to ZSTD_e_end, so zstd compresses the rest and closes the frame in one
    // go. The cancel flag has been read for this step too.
    if (in.size == input.size()) break;
    while (in.pos < in.size) {
      const std::size_t in_before = in.pos;
      const std::size_t out_before = output.pos;
      if (auto error = zstd_failure(ZSTD_compressStream2(context, &output, &in, ZSTD_e_continue))) {
        return fail(*error);
      }
      // A call that neither reads nor writes has no output space left; without this check the loop
      // would repeat it forever.
      if (in.pos == in_before && output.pos == out_before) return fail(no_room_error());
    }
    count();
  }

  // ZSTD_e_end returns how many bytes still wait to be flushed, and 0 once the frame is complete.
  // Anything else with a full output, or with no movement at all, cannot finish.
  for (;;) {
    const std::size_t out_before = output.pos;
    const std::size_t in_before = in.pos;
    const std::size_t left = ZSTD_compressStream2(context, &output, &in, ZSTD_e_end);
    if (auto error = zstd_failure(left)) return fail(*error);
    if (left == 0) break;
    const bool stuck = output.pos == out_before && in.pos == in_before;
    if (stuck || output.pos == output.size) return fail(no_room_error());
  }
  count();
  return output.pos;
}

Result<std::vector<std::byte>> zstd_compress_cancellable(ZstdCompressor& compressor,
                                                         std::span<const std::byte> input,
                                                         const CancelFlag& cancel) {
  std::vector<std::byte> out(zstd_compress_bound(input.size()));
  auto made = zstd_compress_into(compressor, input, out, cancel);
  if (!made) return fail(made.error());
  // Cuts the buffer from the worst case to the frame's real length; the vector keeps its larger
  // capacity.
  out.resize(*made);
  return out;
}

template <class Bytes>
Status zstd_decompress_bounded_into(ZstdDecompressor& decompressor, std::span<const std::byte> input,
                                    std::size_t max_len, Bytes& out) {
  // Finds the end of the first frame without decoding it. A truncated frame fails here, and a
  // shorter result than the input means that something follows the frame.
  const std::size_t frame_len = ZSTD_findFrameCompressedSize(input.data(), input.size());
  if (auto error = zstd_failure(frame_len)) return fail(*error);
  if (frame_len != input.size()) return fail(zstd_error(ZSTD_error_srcSize_wrong));

  // The frame is decoded in one pass straight into the output, so zstd needs no window buffer
  // of its own: the output is the only large allocation, sized by the frame's declared length
  // when it has one, else by the caller's limit, and never above that limit.
  const unsigned long long declared = ZSTD_getFrameContentSize(input.data(), input.size());
  if (declared == ZSTD_CONTENTSIZE_ERROR) return fail(zstd_error(ZSTD_error_corruption_detected));
  std::size_t capacity = max_len;
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN) {
    // With a limit of 1,000 bytes, a frame declaring 300 gets 300 bytes, one declaring 2,000 is
    // refused before anything is allocated, and one declaring nothing gets the full 1,000.
    if (declared > max_len) return fail(zstd_error(ZSTD_error_dstSize_tooSmall));
    capacity = static_cast<std::size_t>(declared);
  }
  out.resize(capacity);
  const std::size_t written =
      ZSTD_decompressDCtx(decompressor.context(), out.data(), out.size(), input.data(), input.size());
  if (auto error = zstd_failure(written)) return fail(*error);
  // A frame without a declared length may fill less than the capacity, so the size is cut to what
  // was written.
  out.resize(written);
  return {};
}

// The template's body is visible only here, so each output type needs its own instantiation;
// another type would compile against the header and fail to link.
template Status zstd_decompress_bounded_into(ZstdDecompressor&, std::span<const std::byte>, std::size_t,
                                             std::vector<std::byte>&);
template Status zstd_decompress_bounded_into(ZstdDecompressor&, std::span<const std::byte>, std::size_t, BlockBytes&);

// The reader keeps a pointer to the decompressor and a view of the input, so both must outlive it,
// and the decompressor must not decode another frame while this one is being read.
Result<ZstdFrameReader> ZstdFrameReader::open(ZstdDecompressor& decompressor, std::span<const std::byte> input,
                                              std::size_t max_len) {
  const std::size_t frame_len = ZSTD_findFrameCompressedSize(input.data(), input.size());
  if (auto error = zstd_failure(frame_len)) return fail(*error);
  if (frame_len != input.size()) return fail(zstd_error(ZSTD_error_srcSize_wrong));
  const unsigned long long declared = ZSTD_getFrameContentSize(input.data(), input.size());
  if (declared == ZSTD_CONTENTSIZE_ERROR) return fail(zstd_error(ZSTD_error_corruption_detected));
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared > max_len) return fail(zstd_error(ZSTD_error_dstSize_tooSmall));
  if (auto error = zstd_failure(ZSTD_DCtx_reset(decompressor.context(), ZSTD_reset_session_only))) return fail(*error);
  return ZstdFrameReader(decompressor, input, max_len);
}

IoResult<std::size_t> ZstdFrameReader::read(std::span<std::byte> out) {
  // A failure is final: the decoder's state after an error cannot be continued, so later calls
  // repeat the stored code.
  if (failure_) return std::unexpected(failure_);
  auto decoded = decode(out);
  if (!decoded) failure_ = decoded.error();
  return decoded;
}

IoResult<std::size_t> ZstdFrameReader::decode(std::span<std::byte> out) {
  const auto failure = [](ZSTD_ErrorCode code) { return std::unexpected(std::error_code(code, zstd_error_category())); };
  // An empty `out` also gives 0, so only a caller with a non-empty buffer can take 0 as the end of
  // the frame.
  if (ended_ || out.empty()) return 0;
  // Room for one byte past the limit, so that a frame going beyond it shows.
  const std::uint64_t room = std::min<std::uint64_t>(out.size(), max_len_ - decoded_ + std::uint64_t{1});
  // With a limit of 100 and 100 bytes already out, one byte of room remains: a frame that ends
  // there writes nothing and returns 0, while a longer one fills that byte and is refused below.
  ZSTD_outBuffer output{out.data(), static_cast<std::size_t>(room), 0};
  // zstd may consume headers or partial blocks without producing anything, so the loop goes on
  // until there is a byte to return or the frame ends.
  while (output.pos == 0 && !ended_) {
    ZSTD_inBuffer input{input_.data(), input_.size(), consumed_};
    const std::size_t left = ZSTD_decompressStream(decompressor_->context(), &output, &input);
    consumed_ = input.pos;
    if (ZSTD_isError(left)) return failure(ZSTD_getErrorCode(left));
    ended_ = left == 0;
    // Input used up with output space to spare means the frame was cut short. When the output is
    // full, zstd may still hold decoded bytes, so that case waits for the next read.
    if (!ended_ && input.pos == input.size && output.pos < output.size) return failure(ZSTD_error_srcSize_wrong);
  }
  decoded_ += output.pos;
  if (decoded_ > max_len_) return failure(ZSTD_error_dstSize_tooSmall);
  return output.pos;
}

Result<std::vector<std::byte>> zstd_decompress_bounded(ZstdDecompressor& decompressor,
                                                       std::span<const std::byte> input,
                                                       std::size_t max_len) {
  std::vector<std::byte> out;
  if (auto decoded = zstd_decompress_bounded_into(decompressor, input, max_len, out); !decoded) {
    return fail(decoded.error());
  }
  return out;
}

}  // namespace kovra
