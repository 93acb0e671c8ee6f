// The own archive format `.kvip`: its fixed constants and records. An archive is a header, a
// run of frames (data, then the manifest, then optional padding) and a 32-byte footer. All
// integers are little endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/base/error.hpp"

namespace kovra {

// The first 8 bytes of every archive: "KOVRA" followed by 1A 0D 0A.
inline constexpr std::string_view kKvipMagic{"KOVRA\x1a\r\n", 8};

// Footer: magic, manifest_offset (u64), total_len (u64), CRC-32C of bytes 0..23 (u32), 4
// reserved bytes written as zero and never looked at.
inline constexpr std::string_view kFooterMagic{"KOVRAEND", 8};
inline constexpr std::size_t kFooterSize = 32;
inline constexpr std::size_t kFooterCrcOffset = 24;

struct Footer {
  std::uint64_t manifest_offset = 0;  // frame header of the manifest frame, from the archive's start
  std::uint64_t total_len = 0;        // the whole archive, header to footer inclusive

  bool operator==(const Footer&) const = default;
};

std::array<std::byte, kFooterSize> kvip_build_footer(std::uint64_t manifest_offset, std::uint64_t total_len);

// Checks the magic and the CRC (anything but 32 bytes fails the same way); the values are not
// range-checked here. Failure: Corrupted "brak lub uszkodzona stopka (plik uciety?)".
Result<Footer> kvip_parse_footer(std::span<const std::byte> bytes);

}  // namespace kovra
