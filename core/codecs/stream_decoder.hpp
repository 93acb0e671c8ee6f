// Streaming decoders of the four compressed-stream formats (gzip, bzip2, xz, zstd) as byte
// readers over another reader: what format detection sniffs and what the TAR family and the single
// compressed files are read through.
//
// A file may hold several compressed units one after another, and each is decoded in turn as one
// stream: gzip members, bzip2 streams, xz streams with their stream padding, zstd frames
// (skippable frames included). Zero bytes after the last gzip member or bzip2 stream (tape
// padding) are accepted; anything else after the data is an error, never silently dropped (a
// `trailing` one for bytes that start no unit, which a caller that knows its data is whole, as
// the TAR reader behind the end-of-archive block, may let pass with a note). A
// source that ends inside a unit is an error too, so a cut file never reads as a shorter one.
//
//   auto file = std::make_unique<File>(std::move(*opened));
//   auto reader = open_decoding_reader(StreamCodec::gzip, std::move(file), {});
//   reader->read(buffer);  // decoded bytes; 0 at the verified end of the last unit
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/base/error.hpp"
#include "core/base/io.hpp"

namespace kovra {

// The last three are the single-unit member codecs of ZIP: raw deflate (no header, no trailer),
// LZMA as ZIP stores it (a 4-byte version and size header, the 5 property bytes, raw LZMA data
// with or without the end marker) and Deflate64 (deflate64.hpp). Bytes after their one unit are
// an error.
enum class StreamCodec : std::uint8_t { gzip, bzip2, xz, zstd, deflate, zip_lzma, deflate64 };

// "gzip", "bzip2", "xz", "zstd", "deflate", "lzma", "deflate64"
std::string_view stream_codec_name(StreamCodec codec);

// The largest zstd window the archive readers accept: zstd's own default limit (128 MiB), above
// every window our writers use (level 19: 8 MiB). The decoder takes the window's memory before the
// first byte comes out, so a file of a few bytes asking for 2 GiB would cost a gigabyte before any
// limit on the unpacked data could see it.
inline constexpr int kZstdLargestWindowLog = 27;
// The most memory the xz decoder may take; the largest xz dictionary (1.5 GiB) fits.
inline constexpr std::uint64_t kXzMemoryLimit = 2ull * 1024 * 1024 * 1024;

// What a decoder failure was. The error codes are codec * kStreamDecodeCodecStep + kind, so the
// message names both ("gzip: dane uszkodzone"); zstd's own failures keep zstd_error_category.
enum class StreamDecodeFailure : int {
  corrupt = 1,     // the data cannot be decoded
  checksum = 2,    // the data decodes but its checksum differs
  truncated = 3,   // the source ends inside a unit
  trailing = 4,    // bytes after the last unit that start no new one
  memory = 5,      // the unit asks for more memory than allowed
};
inline constexpr int kStreamDecodeCodecStep = 16;
const std::error_category& stream_decode_category();
std::error_code stream_decode_error(StreamCodec codec, StreamDecodeFailure failure);
// Whether the error is a decoder's `trailing` failure, of any codec: the data before it is whole.
bool is_trailing_data_error(std::error_code error);

// The bytes a zstd frame needs for its header; its window is known from that many first bytes.
inline constexpr std::size_t kZstdFrameHeaderMaxBytes = 18;
// The window of the zstd frame that starts with these bytes; none for a skippable frame, for
// bytes that are no zstd frame or too few to tell.
std::optional<std::uint64_t> zstd_frame_window(std::span<const std::byte> start);

// What a decoder tells about the checksums over the data it decoded: `unchecked_unit` is set once
// a unit carries none (a zstd frame without its content checksum, an xz stream whose check is
// "none" or one liblzma cannot compute), so whoever reports on the data does not claim its
// integrity. gzip members and bzip2 streams always carry theirs. The decoder may run on another
// thread than the one that asks after the end of the data, hence atomic. It must outlive the
// reader it is given to.
struct UnitChecks {
  std::atomic<bool> unchecked_unit{false};
};

struct DecoderSettings {
  // The zstd window limit as a log2 of bytes; none keeps the library's default (the sniff of
  // detection), kZstdLargestWindowLog for the readers of archives (the same value, set explicitly
  // so that a library built with another default changes nothing).
  std::optional<int> zstd_window_log_max;
  // The memory the xz decoder may take.
  std::uint64_t xz_memory_limit = kXzMemoryLimit;
  // zip_lzma: the decoded size the member states; none when it relies on the end marker.
  std::optional<std::uint64_t> unit_size{};
  // Set: the data is exactly this many decoded bytes, and whatever follows them in the source is
  // not looked at; a unit that ends earlier must be followed by another where the format has
  // several (bzip2 streams, gzip members, zstd frames), else it is cut. None: the data ends with
  // the source, as described above.
  std::optional<std::uint64_t> decoded_size{};
  // Told of units without a checksum (gzip, bzip2, xz and zstd); none when nobody asks.
  UnitChecks* checks = nullptr;
};

// A reader of the decoded data of the source, which it owns. Failure: Io when the decoder cannot
// be created or refuses a setting (zstd's error name as the text). Decoding errors come from
// read() as I/O errors (stream_decode_category or zstd_error_category).
Result<std::unique_ptr<ByteReader>> open_decoding_reader(StreamCodec codec, std::unique_ptr<ByteReader> source,
                                                         const DecoderSettings& settings);

}  // namespace kovra
