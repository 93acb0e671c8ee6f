/*
 * Walks an LZMA2 stream from chunk header to chunk header, skipping the compressed data, and
 * groups the chunks into segments. parse_chunk turns a header into sizes and a reset flag;
 * find_lzma2_segments opens a segment at each dictionary reset and adds the following chunks to
 * it. A read failure comes back as an error, a layout that does not add up as none.
 */
#include "core/codecs/lzma2_segments.hpp"

#include <array>

namespace kovra {
namespace {

constexpr std::uint8_t kEndOfStream = 0x00;
constexpr std::uint8_t kStoredWithReset = 0x01;
constexpr std::uint8_t kStored = 0x02;
constexpr std::uint8_t kLzmaFirst = 0x80;
constexpr std::uint8_t kLzmaWithReset = 0xE0;
constexpr std::uint8_t kLzmaWithProperties = 0xC0;
constexpr std::size_t kLongestHeader = 6;

struct Chunk {
  std::uint64_t header_size = 0;
  std::uint64_t packed_size = 0;  // after the header
  std::uint64_t unpacked_size = 0;
  bool resets = false;
};

std::uint64_t be16(std::span<const std::byte> at) {
  return (std::to_integer<std::uint64_t>(at[0]) << 8) | std::to_integer<std::uint64_t>(at[1]);
}

// The chunk a header describes; none for an invalid control byte.
std::optional<Chunk> parse_chunk(std::span<const std::byte, kLongestHeader> header) {
  const auto control = std::to_integer<std::uint8_t>(header[0]);
  if (control == kStoredWithReset || control == kStored) {
    const std::uint64_t size = be16(std::span(header).subspan(1)) + 1;
    return Chunk{3, size, size, control == kStoredWithReset};
  }
  if (control < kLzmaFirst) return std::nullopt;
  // The low five control bits are bits 16 to 20 of the size, stored minus one: control 0xE1
  // followed by 00 00 gives 0x10000 + 1 = 65537 bytes.
  const std::uint64_t unpacked = ((std::uint64_t{control} & 0x1F) << 16 | be16(std::span(header).subspan(1))) + 1;
  const std::uint64_t packed = be16(std::span(header).subspan(3)) + 1;
  return Chunk{control >= kLzmaWithProperties ? 6u : 5u, packed, unpacked, control >= kLzmaWithReset};
}

}  // namespace

IoResult<std::optional<std::vector<Lzma2Segment>>> find_lzma2_segments(const PackedReadAt& read_at,
                                                                        std::uint64_t packed_size,
                                                                        std::uint64_t unpacked_size) {
  std::vector<Lzma2Segment> segments;
  std::uint64_t at = 0;
  std::uint64_t unpacked = 0;
  for (;;) {
    std::array<std::byte, kLongestHeader> header{};
    if (at >= packed_size) return std::nullopt;
    // Near the end fewer than six bytes may remain, and the end marker is a single byte. A chunk
    // whose header is longer than what was read is refused below.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(header.size(), packed_size - at));
    if (auto read = read_at(at, std::span(header).first(wanted)); !read) return std::unexpected(read.error());
    if (std::to_integer<std::uint8_t>(header[0]) == kEndOfStream) break;
    const auto chunk = parse_chunk(header);
    if (!chunk || chunk->header_size > wanted) return std::nullopt;
    if (chunk->resets) segments.push_back({at, 0, 0});
    if (segments.empty()) return std::nullopt;
    const std::uint64_t whole = chunk->header_size + chunk->packed_size;
    // Compared by subtraction, which cannot wrap because `at` is below packed_size here.
    if (whole > packed_size - at) return std::nullopt;
    segments.back().packed_size += whole;
    segments.back().unpacked_size += chunk->unpacked_size;
    at += whole;
    unpacked += chunk->unpacked_size;
  }
  if (unpacked != unpacked_size) return std::nullopt;
  return segments;
}

}  // namespace kovra
