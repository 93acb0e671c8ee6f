// An LZMA2 stream decoded on several threads, one segment (lzma2_segments.hpp) per thread, read
// out in order as one stream. The workers decode the segment being read and the next ones up to
// the window (twice the workers, as far as memory allows); each segment holds at most
// kLzma2SegmentHeldBytes decoded bytes that the caller has not read yet, so memory stays bounded
// whatever the segment sizes. That bound takes in a whole segment of the
// usual multi-threaded 7z writers (four dictionaries, 128 MiB at their normal level), so the
// segments ahead decode to their end instead of waiting for the reader.
//
//   auto reader = open_parallel_lzma2_reader(read_at, properties, segments, workers);
//   reader->read(buffer);  // the stream's bytes in order; its first error where it occurs
//
// `read_at` is called from the worker threads, one call at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/codecs/lzma2_segments.hpp"

namespace kovra {

inline constexpr std::size_t kLzma2SegmentHeldBytes = 128 * 1024 * 1024;

// How many segments may be decoding or held at once: the count wanted, as far as a quarter of the
// installed memory (512 MiB when unknown) pays for each one's held bytes and dictionary, and never
// fewer than two.
std::size_t lzma2_segment_window(std::size_t wanted, std::uint32_t dictionary, std::optional<std::uint64_t> installed);

// Failure: open_raw_lzma_reader's for properties it refuses.
Result<std::unique_ptr<ByteReader>> open_parallel_lzma2_reader(PackedReadAt read_at, std::vector<std::byte> properties,
                                                               std::vector<Lzma2Segment> segments, std::size_t workers);

}  // namespace kovra
