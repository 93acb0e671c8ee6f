// PNG pictures from untrusted bytes: the header, then the rows top-down as 8-bit RGBA, one row
// at a time, so a decoder never holds more than two rows of the picture. Every chunk length and
// CRC is checked, the size is refused above the caller's pixel limit before anything is inflated,
// and inflation stops at the last row, so a small file that claims or expands to a huge picture
// costs neither memory nor time.
//
//   auto header = png_read_header(bytes);
//   auto done = png_decode_rows(bytes, kLimit, [&](std::span<const std::uint8_t> rgba) { ... });
//
// Interlaced pictures are refused (Unsupported): their rows arrive only after the last pass.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "core/base/error.hpp"

namespace kovra {

inline constexpr std::size_t kPngSignatureSize = 8;
inline constexpr std::array<std::uint8_t, kPngSignatureSize> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The largest side a PNG may state (the format's own limit).
inline constexpr std::uint32_t kPngMaxSide = 0x7FFF'FFFF;

enum class PngColour : std::uint8_t { grey = 0, rgb = 2, palette = 3, grey_alpha = 4, rgba = 6 };

struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t bit_depth = 0;
  PngColour colour = PngColour::grey;
  bool interlaced = false;
};

// Whether the bytes begin with the PNG signature.
bool is_png(std::span<const std::byte> bytes);

// The checked IHDR of a PNG file: Corrupted for a bad signature, chunk or field combination.
Result<PngHeader> png_read_header(std::span<const std::byte> bytes);

// Called once per row, top-down, with width × 4 bytes of red, green, blue, alpha (not
// premultiplied); palette, grey and low-bit samples are expanded, 16-bit samples cut to 8.
using PngRowSink = std::function<void(std::span<const std::uint8_t> rgba)>;

// Decodes every row into the sink. Limit when width × height exceeds max_pixels (nothing is
// inflated then), Unsupported for an interlaced picture, Corrupted for damaged or truncated data.
Status png_decode_rows(std::span<const std::byte> bytes, std::uint64_t max_pixels, const PngRowSink& sink);

// Undoes one row's PNG filter in place against the row above (zeros for the first row); pixel is
// the byte distance to the left neighbour. The PDF reader's predictors use it too.
void unfilter_png_row(int type, std::span<std::uint8_t> row, std::span<const std::uint8_t> previous, std::size_t pixel);

}  // namespace kovra
