// zstd frames for the own archive format: one complete frame per block, made in steps so that a
// cancelled job stops quickly, and decoded into a buffer that never grows past the length the
// caller allows, so forged data cannot make the reader allocate more than that.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/shared_progress.hpp"

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace kovra {

// The I/O errors of the codec: zstd's own error codes (their text is zstd's error name) and
// kZstdNoRoom, "zstd: brak miejsca na wynik kompresji".
const std::error_category& zstd_error_category();
inline constexpr int kZstdNoRoom = 1000;

// Whether a frame ends with the checksum of its content (32 bits of its XXH64), which every zstd
// decoder checks. Frames that sit inside authenticated containers need none.
enum class ZstdContentChecksum : bool { none, written };

class ZstdCompressor {
 public:
  // A compression context at the level, reusable for any number of frames.
  // Failure: Io with zstd's error.
  static Result<ZstdCompressor> create(int level, ZstdContentChecksum checksum = ZstdContentChecksum::none);

  ZSTD_CCtx_s* context() const { return context_.get(); }

 private:
  struct Free {
    void operator()(ZSTD_CCtx_s* context) const;
  };
  explicit ZstdCompressor(ZSTD_CCtx_s* context) : context_(context) {}
  std::unique_ptr<ZSTD_CCtx_s, Free> context_;
};

class ZstdDecompressor {
 public:
  // Failure: Io with zstd's error.
  static Result<ZstdDecompressor> create();

  ZSTD_DCtx_s* context() const { return context_.get(); }

 private:
  struct Free {
    void operator()(ZSTD_DCtx_s* context) const;
  };
  explicit ZstdDecompressor(ZSTD_DCtx_s* context) : context_(context) {}
  std::unique_ptr<ZSTD_DCtx_s, Free> context_;
};

// The largest input step between two looks at the cancel flag.
inline constexpr std::size_t kZstdCancelStep = 262'144;

// The most bytes one zstd frame of `input_len` bytes of input can take.
std::size_t zstd_compress_bound(std::size_t input_len);

// Compresses the input into one complete zstd frame whose header carries the input's length,
// written at the start of `out`; returns its length. `out` must hold zstd_compress_bound bytes.
// The cancel flag is read before every input step; when set the result is Cancelled. Other
// failures are Io (zstd_error_category). Each step compressed is counted into `progress` when
// one is given.
Result<std::size_t> zstd_compress_into(ZstdCompressor& compressor, std::span<const std::byte> input,
                                       std::span<std::byte> out, const CancelFlag& cancel,
                                       SharedProgress* progress = nullptr);

// zstd_compress_into a buffer of its own, reserved once at the compress bound.
Result<std::vector<std::byte>> zstd_compress_cancellable(ZstdCompressor& compressor,
                                                         std::span<const std::byte> input,
                                                         const CancelFlag& cancel);

// Decodes exactly one zstd frame that makes up the whole input, producing at most max_len bytes.
// The output buffer grows with the data actually decoded and never beyond max_len: a frame that
// would decode to more is refused with zstd's "destination buffer too small" before the excess
// is stored. Truncated, damaged or trailing input is refused too. All failures are Io
// (zstd_error_category); the caller decides what they mean for its format.
Result<std::vector<std::byte>> zstd_decompress_bounded(ZstdDecompressor& decompressor,
                                                       std::span<const std::byte> input,
                                                       std::size_t max_len);
// The same into `out`, whose capacity is reused; on failure its contents are unspecified. For
// std::vector<std::byte> and BlockBytes.
template <class Bytes>
Status zstd_decompress_bounded_into(ZstdDecompressor& decompressor, std::span<const std::byte> input,
                                    std::size_t max_len, Bytes& out);

// The same frame read as a stream, for a reader that takes the content piece by piece instead of
// holding all of it: the checks are zstd_decompress_bounded's, made as the bytes come. open fails
// at once on input that is not one whole frame or a frame that says it decodes to more than
// max_len; read fails once more than max_len bytes came out, or at the end of a frame cut short,
// and after a failure it fails again. The decoder takes the frame's window (at most zstd's
// default limit of 128 MiB) besides the caller's buffers. Failures are zstd_error_category codes.
//
//   auto text = ZstdFrameReader::open(decompressor, payload, limit);
//   while (auto read = text->read(buffer); read && *read > 0) ...
class ZstdFrameReader final : public ByteReader {
 public:
  static Result<ZstdFrameReader> open(ZstdDecompressor& decompressor, std::span<const std::byte> input,
                                      std::size_t max_len);
  IoResult<std::size_t> read(std::span<std::byte> out) override;
  // The bytes handed out so far.
  std::uint64_t decoded() const { return decoded_; }

 private:
  ZstdFrameReader(ZstdDecompressor& decompressor, std::span<const std::byte> input, std::size_t max_len)
      : decompressor_(&decompressor), input_(input), max_len_(max_len) {}
  IoResult<std::size_t> decode(std::span<std::byte> out);

  ZstdDecompressor* decompressor_;
  std::span<const std::byte> input_;
  std::size_t consumed_ = 0;
  std::size_t max_len_;
  std::uint64_t decoded_ = 0;
  bool ended_ = false;
  std::error_code failure_;
};

}  // namespace kovra
