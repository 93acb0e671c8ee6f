// PNG files from pixels in memory: 8-bit RGB for the pages the PDF preview worker draws, and the
// general form (any header, rows already laid out with their filter bytes, extra chunks before
// the data) for callers that need another layout.
//
//   auto png = png_encode_rgb(width, height, rgb);  // width × height × 3 bytes, rows top-down
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/codecs/png_decode.hpp"

namespace kovra {

struct PngChunk {
  std::string type;  // four letters
  std::vector<std::byte> data;
};

// Appends one chunk: length, type, data and the CRC over type and data.
void append_png_chunk(std::vector<std::byte>& out, const PngChunk& chunk);

// A whole file: signature, IHDR of the header, the extra chunks, the scanlines (each row its
// filter byte and its samples) compressed into one IDAT, and IEND.
std::vector<std::byte> png_encode_scanlines(const PngHeader& header, std::span<const std::uint8_t> scanlines,
                                            std::span<const PngChunk> extra = {});

// 8-bit RGB, not interlaced, every row unfiltered. rgb holds width × height × 3 bytes.
std::vector<std::byte> png_encode_rgb(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb);

}  // namespace kovra
