// CRC-32C (Castagnoli polynomial 0x1EDC6F41, reflected, initial value and final complement
// 0xFFFFFFFF): the damage check of the system's own file formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kovra {

// The CRC of `data`. To continue over several pieces, pass the CRC of what came before:
// crc32c(b, crc32c(a)) == crc32c(a followed by b). Check value: "123456789" → 0xE3069283.
std::uint32_t crc32c(std::span<const std::byte> data, std::uint32_t previous = 0);

// The processor's CRC32 instruction (SSE 4.2) when it has one, a table otherwise; chosen once
// at start-up. Tests force each path with crc32c_use; the hardware path can only be chosen
// where crc32c_hardware_available() is true.
enum class Crc32cPath : std::uint8_t { table, hardware };

bool crc32c_hardware_available();
Crc32cPath crc32c_path();
// False (and nothing changed) when the hardware path is asked for but missing.
bool crc32c_use(Crc32cPath path);

}  // namespace kovra
