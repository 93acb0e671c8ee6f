// The places where an LZMA2 stream may be cut into independently decodable pieces: chunks that
// reset the dictionary (an uncompressed chunk with control byte 0x01, an LZMA chunk with control
// byte 0xE0 or above). Parallel encoders start every block of a few MiB that way, so such a
// stream can be decoded on several threads.
//
//   auto segments = find_lzma2_segments(read_at, packed_size, unpacked_size);
//   // each segment: raw LZMA2 from packed_offset, packed_size bytes, unpacked_size bytes out
//
// Only the chunk headers are read (a few bytes per chunk of at most 64 KiB packed).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/base/io.hpp"

namespace kovra {

struct Lzma2Segment {
  std::uint64_t packed_offset = 0;  // within the stream
  std::uint64_t packed_size = 0;
  std::uint64_t unpacked_size = 0;
};

// Reads exactly out.size() bytes from `offset` of the packed stream, or fails.
using PackedReadAt = std::function<IoResult<void>(std::uint64_t offset, std::span<std::byte> out)>;

// The segments of a stream of `packed_size` bytes that decodes to `unpacked_size` bytes, each
// starting at a dictionary reset. None when the headers do not describe exactly that (a bad
// control byte, a chunk past the end, other totals, no reset at the start): whoever decodes the
// stream in one piece then reports what is wrong with it. A read failure is returned as such.
IoResult<std::optional<std::vector<Lzma2Segment>>> find_lzma2_segments(const PackedReadAt& read_at,
                                                                        std::uint64_t packed_size,
                                                                        std::uint64_t unpacked_size);

}  // namespace kovra
