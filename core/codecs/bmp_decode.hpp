// Windows bitmaps (BMP) from untrusted bytes: the size, then the rows top-down as 8-bit RGBA, in
// the same shape as the PNG decoder so the preview scales either the same way. Uncompressed
// pictures of 1, 4, 8 (palette), 16, 24 and 32 bits, with or without bit-field masks; the whole
// pixel area is checked to lie inside the file before a row is read. Run-length compressed
// bitmaps are refused (Unsupported).
//
//   auto size = bmp_read_size(bytes);
//   auto done = bmp_decode_rows(bytes, kLimit, sink);
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base/error.hpp"
#include "core/codecs/png_decode.hpp"

namespace kovra {

struct BmpSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Whether the bytes begin with the bitmap file signature "BM".
bool is_bmp(std::span<const std::byte> bytes);

// The picture's size from its headers: Corrupted for damaged headers.
Result<BmpSize> bmp_read_size(std::span<const std::byte> bytes);

// Every row, top-down, into the sink as RGBA. Limit above max_pixels (before any row is read),
// Unsupported for compressed bitmaps, Corrupted for damaged or truncated ones.
Status bmp_decode_rows(std::span<const std::byte> bytes, std::uint64_t max_pixels, const PngRowSink& sink);

}  // namespace kovra
