// An LZMA2 stream decoded on several threads, one segment (lzma2_segments.hpp) per thread, read
// out in order as one stream. The segment being read and the next ones up to the worker count
// decode at once; each holds at most kLzma2SegmentHeldBytes decoded bytes that the caller has not
// read yet, so memory stays bounded whatever the segment sizes.
//
//   auto reader = open_parallel_lzma2_reader(read_at, properties, segments, workers);
//   reader->read(buffer);  // the stream's bytes in order; its first error where it occurs
//
// `read_at` is called from the worker threads, one call at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/codecs/lzma2_segments.hpp"

namespace kovra {

inline constexpr std::size_t kLzma2SegmentHeldBytes = 64 * 1024 * 1024;

// Failure: open_raw_lzma_reader's for properties it refuses.
Result<std::unique_ptr<ByteReader>> open_parallel_lzma2_reader(PackedReadAt read_at, std::vector<std::byte> properties,
                                                               std::vector<Lzma2Segment> segments, std::size_t workers);

}  // namespace kovra
