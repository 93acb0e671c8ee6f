// Compressors that turn one buffer into one complete unit of a compressed-stream format: a gzip
// member, a bzip2 stream or an xz stream. Units written one after another form a valid file of
// the format, which every standard decoder reads as one stream; that is how the TAR family is
// compressed on several cores at once. (zstd frames come from zstd_codec.hpp.)
//
// The input is handed to the encoder in steps of kEncoderCancelStep bytes with the cancel flag
// read before each, so a cancelled job stops within one step; each step encoded is counted into
// the job's progress when one is given. The output is reserved once at the
// format's worst case for the input's length and never grows.
//
//   auto member = gzip_compress_member(block, 6, cancel);  // 1F 8B 08 ... CRC-32, length
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>

#include "core/base/bytes.hpp"
#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/shared_progress.hpp"

namespace kovra {

inline constexpr std::size_t kEncoderCancelStep = 262'144;

// The gzip member header: magic, deflate, no flags, no time, extra flags, operating system.
inline constexpr std::size_t kGzipHeaderBytes = 10;
inline constexpr std::size_t kGzipTrailerBytes = 8;  // CRC-32 and length, little-endian
inline constexpr std::uint8_t kGzipOsUnknown = 0xFF;
// The extra-flags byte of the header, as gzip sets it: 2 for the slowest level, 4 for the fastest.
std::uint8_t gzip_extra_flags(int level);

// The failures of the encoders, shown as "gzip: brak pamieci" and the like; the encoders return
// them as Io.
enum class StreamEncodeFailure : int {
  memory = 1,    // the library could not allocate its state
  settings = 2,  // the library refused the settings
  failed = 3,    // any other refusal of the library
  no_room = 4,   // the output passed the worst case reserved for it
};
const std::error_category& stream_encode_category();
// A failure of the raw LZMA and LZMA2 encoders (lzma_encoder.hpp), shown as "lzma: ...".
std::error_code lzma_encode_error(StreamEncodeFailure failure);

// One gzip member of the input: raw deflate at `level` (1 to 9) behind the header above, the
// CRC-32 and the length modulo 2^32 after it.
Result<BlockBytes> gzip_compress_member(std::span<const std::byte> input, int level, const CancelFlag& cancel,
                                        SharedProgress* progress = nullptr);

// One bzip2 stream of the input with blocks of `block_size` x 100,000 bytes (1 to 9) and the
// work factor 30.
Result<BlockBytes> bzip2_compress_stream(std::span<const std::byte> input, int block_size, const CancelFlag& cancel,
                                         SharedProgress* progress = nullptr);

// One xz stream of the input: the CRC64 check and a single block through a single LZMA2 filter
// with the options of the xz preset (0 to 9). The dictionary is never larger than the input
// (nor below the format's 4 KiB floor): a larger one could find no further matches, and the
// encoder's memory (about ten times the dictionary) and the decoder's shrink to fit the input.
Result<BlockBytes> xz_compress_stream(std::span<const std::byte> input, std::uint32_t preset,
                                      const CancelFlag& cancel, SharedProgress* progress = nullptr);

}  // namespace kovra
