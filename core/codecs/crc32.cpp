/*
 * Runs zlib's CRC-32 over byte spans, with the caller carrying the running value between calls,
 * and joins two finished sums without their data.
 */
#include "core/codecs/crc32.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace kovra {

std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::byte> data) {
  uLong value = crc;
  // zlib takes a 32-bit length; longer spans go through in pieces.
  while (!data.empty()) {
    const std::size_t piece = std::min<std::size_t>(data.size(), std::numeric_limits<uInt>::max());
    value = crc32(value, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(piece));
    data = data.subspan(piece);
  }
  return static_cast<std::uint32_t>(value);
}

std::uint32_t crc32_combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length) {
  // The leading :: reaches zlib's function; the bare name would find this one and recurse.
  return static_cast<std::uint32_t>(::crc32_combine(first, second, static_cast<z_off_t>(second_length)));
}

}  // namespace kovra
