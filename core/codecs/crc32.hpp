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

}  // namespace kovra
