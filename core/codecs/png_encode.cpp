/*
 * Builds a PNG file in memory by appending its parts to one byte vector. The RGB entry point puts
 * a filter byte in front of each row and hands the result to the scanline encoder, which writes
 * the signature, IHDR, the caller's chunks, one IDAT and IEND in that order. Chunks go through one
 * writer, so length, byte order and CRC are handled in one place.
 */
#include "core/codecs/png_encode.hpp"

#include <zlib.h>

#include <array>
#include <cassert>

#include "core/base/le_bytes.hpp"
#include "core/codecs/crc32.hpp"

namespace kovra {

namespace {


void append_be32(std::vector<std::byte>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::byte>((value >> shift) & 0xFFu));
}

std::vector<std::byte> ihdr_of(const PngHeader& header) {
  std::vector<std::byte> data;
  append_be32(data, header.width);
  append_be32(data, header.height);
  data.push_back(static_cast<std::byte>(header.bit_depth));
  data.push_back(static_cast<std::byte>(header.colour));
  data.push_back(std::byte{0});  // deflate
  data.push_back(std::byte{0});  // adaptive filtering
  data.push_back(static_cast<std::byte>(header.interlaced ? 1 : 0));
  return data;
}

std::vector<std::byte> deflated(std::span<const std::uint8_t> data) {
  // size goes in as the worst-case capacity, so compress2 cannot run out of room, and comes back
  // as the length really written; the resize below drops the unused tail.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::byte> out(size);
  const int status = compress2(reinterpret_cast<Bytef*>(out.data()), &size, data.data(),
                               static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
  assert(status == Z_OK);
  (void)status;
  out.resize(size);
  return out;
}

}  // namespace

void append_png_chunk(std::vector<std::byte>& out, const PngChunk& chunk) {
  append_be32(out, static_cast<std::uint32_t>(chunk.data.size()));
  // Marks where the type begins, after the length field, because a PNG chunk's CRC leaves the
  // length out.
  const std::size_t typed = out.size();
  append_bytes(out, chunk.type);
  append_bytes(out, chunk.data);
  append_be32(out, crc32_update(0, std::span<const std::byte>(out).subspan(typed)));
}

std::vector<std::byte> png_encode_scanlines(const PngHeader& header, std::span<const std::uint8_t> scanlines,
                                            std::span<const PngChunk> extra) {
  std::vector<std::byte> out;
  append_bytes(out, std::as_bytes(std::span(kPngSignature)));
  append_png_chunk(out, {"IHDR", ihdr_of(header)});
  for (const auto& chunk : extra) append_png_chunk(out, chunk);
  append_png_chunk(out, {"IDAT", deflated(scanlines)});
  append_png_chunk(out, {"IEND", {}});
  return out;
}

std::vector<std::byte> png_encode_rgb(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb) {
  const std::size_t stride = std::size_t{width} * 3;
  assert(rgb.size() == stride * height);
  std::vector<std::uint8_t> scanlines;
  scanlines.reserve((stride + 1) * height);
  for (std::size_t y = 0; y < height; ++y) {
    // Filter type 0 (None) opens the row. A 2×2 picture has a stride of 6, so its scanlines take
    // (6 + 1) × 2 = 14 bytes.
    scanlines.push_back(0);
    const auto row = rgb.subspan(y * stride, stride);
    scanlines.insert(scanlines.end(), row.begin(), row.end());
  }
  return png_encode_scanlines({width, height, 8, PngColour::rgb, false}, scanlines);
}

}  // namespace kovra
