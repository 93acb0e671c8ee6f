// Decoders of raw compressed data, the way archive formats store it inside their own framing:
// no container header, no checksum of their own, the decoded size known from the archive.
// LZMA, LZMA2, the branch converters and Delta go through liblzma's raw decoder as one chain;
// Deflate, Deflate64 and BZip2 are the decoders of stream_decoder.hpp held to the decoded size.
// All run in the one decoding loop of decode_pump.hpp.
//
//   std::vector<RawFilter> chain{{RawFilterId::x86, {}}, {RawFilterId::lzma2, {std::byte{0x18}}}};
//   auto reader = open_raw_lzma_reader(chain, std::move(packed), unpacked_size);
//   reader->read(buffer);  // decoded bytes; 0 once unpacked_size bytes came out
//
// Every reader stops after exactly the decoded size it was given (LZMA, told that size, also
// refuses a stream that goes on past it); data that ends before that is
// kRawTruncated, data the decoder refuses kRawCorrupt, a dictionary above the memory limit
// kRawMemory. None allocates more than its decoder's state and a 64 KiB input buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"

namespace kovra {

enum class RawFilterId : std::uint8_t { lzma1, lzma2, delta, x86, powerpc, ia64, arm, arm_thumb, sparc, arm64 };

struct RawFilter {
  RawFilterId id = RawFilterId::lzma2;
  std::vector<std::byte> properties;  // as the archive stores them
};

// The most filters one chain holds, the compressor among them (liblzma's limit).
inline constexpr std::size_t kRawMostFilters = 4;

// The most memory a raw LZMA chain may take (the largest LZMA dictionary, 1.5 GiB, fits).
inline constexpr std::uint64_t kRawMemoryLimit = 2ull * 1024 * 1024 * 1024;

const std::error_category& raw_decode_category();
inline constexpr int kRawCorrupt = 1;
inline constexpr int kRawTruncated = 2;
inline constexpr int kRawMemory = 3;

// Whether the filter can end a liblzma chain (it reads compressed data), or only sit above one.
bool raw_filter_is_compressor(RawFilterId id);

// A chain listed from the decoded end: converters first, the one LZMA or LZMA2 filter last.
// Failure: Unsupported for a chain liblzma cannot build (no compressor at its end, bad
// properties), Limit for a dictionary above kRawMemoryLimit.
Result<std::unique_ptr<ByteReader>> open_raw_lzma_reader(std::span<const RawFilter> chain,
                                                         std::unique_ptr<ByteReader> source,
                                                         std::uint64_t decoded_size);
// Converters alone (branch converters, Delta) over data that no LZMA filter decodes, listed from
// the decoded end: liblzma runs them over the data framed as stored LZMA2 chunks. Failure as
// above, and Unsupported for a chain with a compressor in it.
Result<std::unique_ptr<ByteReader>> open_raw_converter_reader(std::span<const RawFilter> converters,
                                                              std::unique_ptr<ByteReader> source,
                                                              std::uint64_t decoded_size);
// Raw Deflate (no zlib or gzip wrapper).
Result<std::unique_ptr<ByteReader>> open_raw_deflate_reader(std::unique_ptr<ByteReader> source,
                                                            std::uint64_t decoded_size);
// Deflate64, the 64 KiB-window deflate (deflate64.hpp).
Result<std::unique_ptr<ByteReader>> open_raw_deflate64_reader(std::unique_ptr<ByteReader> source,
                                                              std::uint64_t decoded_size);
// One or more bzip2 streams, back to back.
Result<std::unique_ptr<ByteReader>> open_raw_bzip2_reader(std::unique_ptr<ByteReader> source,
                                                          std::uint64_t decoded_size);

}  // namespace kovra
