// CRC-32 as ZIP, gzip and PNG use it (the IEEE polynomial, reflected), through zlib's tuned code.
//
//   std::uint32_t crc = 0;
//   crc = crc32_update(crc, piece);  // for every piece, in order
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kovra {

std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::byte> data);
// The CRC-32 of two pieces one after the other, from the CRC-32 of each and the second's length:
// pieces summed on several threads join without being read again.
std::uint32_t crc32_combine(std::uint32_t first, std::uint32_t second, std::uint64_t second_length);

}  // namespace kovra
