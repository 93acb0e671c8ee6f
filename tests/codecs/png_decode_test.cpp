/*
 * Checks png_decode_rows against PNG files built in memory, so each expected pixel and error can
 * be worked out by hand. Scanlines, already carrying their filter bytes, go through the encoder,
 * and the local decode helper gathers the rows the decoder hands to its callback. That helper
 * keeps the status, the RGBA bytes and the row count together, because a failed decode may already
 * have delivered rows. Valid files are compared pixel by pixel; cut, damaged or badly described
 * ones must fail with a given error kind, and oversized ones must stop early.
 */
#include "core/codecs/png_decode.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/codecs/png_encode.hpp"

namespace kovra {
namespace {

using Rgba = std::vector<std::uint8_t>;
using Bytes = std::vector<std::byte>;

Bytes bytes_of_values(std::initializer_list<int> values) {
  Bytes out;
  for (const int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// Rows of samples, each behind filter byte 0.
std::vector<std::uint8_t> unfiltered(const std::vector<std::vector<std::uint8_t>>& rows) {
  std::vector<std::uint8_t> out;
  for (const auto& row : rows) {
    out.push_back(0);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

struct Decoded {
  Status status;
  Rgba pixels;
  std::size_t rows = 0;
};

// Collects the callback's rows in one buffer. Pixels and row count survive a failure, so a test
// can check how far decoding got before the error.
Decoded decode(std::span<const std::byte> png, std::uint64_t max_pixels = 1'000'000) {
  Decoded out;
  out.status = png_decode_rows(png, max_pixels, [&](std::span<const std::uint8_t> row) {
    out.pixels.insert(out.pixels.end(), row.begin(), row.end());
    ++out.rows;
  });
  return out;
}

// One encoded picture: rows hold packed samples without filter bytes, extra holds chunks such as
// PLTE and tRNS, and expected is 8-bit RGBA, four bytes a pixel.
struct ColourCase {
  const char* name;
  PngHeader header;
  std::vector<std::vector<std::uint8_t>> rows;
  std::vector<PngChunk> extra;
  Rgba expected;
};

TEST(PngDecodeTest, ExpandsEveryColourTypeAndDepthToRgba) {
  // Narrow samples are scaled to the full range: 4-bit 5 becomes 5 * 17 = 85. 16-bit samples keep
  // their high byte, 0x1234 giving 0x12, while the tRNS key holds two bytes per sample even for
  // 8-bit colour. Packed pixels start at the high bits, so 0b00011000 at 2 bits reads as indices
  // 0, 1, 2 and two bits of padding. A tRNS shorter than the palette leaves the remaining entries
  // opaque, hence alpha 7, 255, 255.
  const std::vector<ColourCase> cases{
      {"grey 1-bit", {3, 1, 1, PngColour::grey}, {{0b1010'0000}}, {}, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"grey 4-bit", {2, 1, 4, PngColour::grey}, {{0x5F}}, {}, {85, 85, 85, 255, 255, 255, 255, 255}},
      {"grey 16-bit with key", {2, 1, 16, PngColour::grey}, {{0x12, 0x34, 0xAB, 0xCD}},
       {{"tRNS", bytes_of_values({0x12, 0x34})}}, {0x12, 0x12, 0x12, 0, 0xAB, 0xAB, 0xAB, 255}},
      {"rgb 8-bit with key", {2, 1, 8, PngColour::rgb}, {{1, 2, 3, 4, 5, 6}},
       {{"tRNS", bytes_of_values({0, 4, 0, 5, 0, 6})}}, {1, 2, 3, 255, 4, 5, 6, 0}},
      {"rgb 16-bit", {1, 1, 16, PngColour::rgb}, {{0xFF, 0, 0x80, 0, 0x01, 0xFF}}, {}, {0xFF, 0x80, 0x01, 255}},
      {"palette 2-bit with alpha", {3, 1, 2, PngColour::palette}, {{0b0001'1000}},
       {{"PLTE", bytes_of_values({10, 20, 30, 40, 50, 60, 70, 80, 90})}, {"tRNS", bytes_of_values({7})}},
       {10, 20, 30, 7, 40, 50, 60, 255, 70, 80, 90, 255}},
      {"grey and alpha", {1, 1, 8, PngColour::grey_alpha}, {{200, 100}}, {}, {200, 200, 200, 100}},
      {"rgba 8-bit, two rows", {1, 2, 8, PngColour::rgba}, {{1, 2, 3, 4}, {5, 6, 7, 8}}, {}, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto png = png_encode_scanlines(c.header, unfiltered(c.rows), c.extra);
    const auto header = png_read_header(png);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, c.header.width);
    EXPECT_EQ(header->colour, c.header.colour);
    const auto decoded = decode(png);
    ASSERT_TRUE(decoded.status) << decoded.status.error().message();
    EXPECT_EQ(decoded.pixels, c.expected);
    EXPECT_EQ(decoded.rows, c.header.height);
  }
}

// The forward PNG filters, to show that every filter type is undone against its neighbours.
std::uint8_t predictor(int type, int left, int up, int up_left) {
  switch (type) {
    case 1: return static_cast<std::uint8_t>(left);
    case 2: return static_cast<std::uint8_t>(up);
    // The sum is taken in int: 200 + 100 gives 150, where a sum wrapped to a byte would give 22.
    case 3: return static_cast<std::uint8_t>((left + up) / 2);
    case 4: {
      const int p = left + up - up_left;
      const int a = std::abs(p - left), b = std::abs(p - up), c = std::abs(p - up_left);
      // The order of the comparisons settles ties: left wins over up, and up over up_left. The
      // decoder must break ties the same way or the bytes drift apart.
      return static_cast<std::uint8_t>(a <= b && a <= c ? left : (b <= c ? up : up_left));
    }
    default: return 0;
  }
}

TEST(PngDecodeTest, UndoesEveryFilterType) {
  // Ten rows with type y % 5 use each filter twice. Row 0 has type 0, so the filters that look up
  // always have a real row above them.
  constexpr std::uint32_t kWidth = 7, kHeight = 10;
  constexpr std::size_t kStride = kWidth * 3;
  std::vector<std::uint8_t> raw(kStride * kHeight), scanlines;
  // The products wrap modulo 256, which gives varied bytes: i = 21, the start of row 1, is 777 +
  // 11 = 788, stored as 20.
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 37 + (i / kStride) * 11);
  for (std::size_t y = 0; y < kHeight; ++y) {
    const int type = static_cast<int>(y % 5);
    scanlines.push_back(static_cast<std::uint8_t>(type));
    for (std::size_t i = 0; i < kStride; ++i) {
      // Neighbours come from the raw bytes, not the filtered ones, and left means the same channel
      // one pixel back, 3 bytes for RGB. Outside the picture they count as 0.
      const int left = i >= 3 ? raw[y * kStride + i - 3] : 0;
      const int up = y > 0 ? raw[(y - 1) * kStride + i] : 0;
      const int up_left = y > 0 && i >= 3 ? raw[(y - 1) * kStride + i - 3] : 0;
      // The difference wraps modulo 256 and the decoder's addition wraps back: 10 - 20 is stored
      // as 246, and 246 + 20 gives 10 again.
      scanlines.push_back(static_cast<std::uint8_t>(raw[y * kStride + i] - predictor(type, left, up, up_left)));
    }
  }
  const auto decoded = decode(png_encode_scanlines({kWidth, kHeight, 8, PngColour::rgb}, scanlines));
  ASSERT_TRUE(decoded.status);
  // Must hold before the loop, which indexes the pixels without a bounds check.
  ASSERT_EQ(decoded.pixels.size(), std::size_t{kWidth} * kHeight * 4);
  for (std::size_t p = 0; p < std::size_t{kWidth} * kHeight; ++p) {
    for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(decoded.pixels[4 * p + c], raw[3 * p + c]) << p;
  }
}

// A 4x3 picture whose 36 bytes run from 0 to 35 * 7 = 245, so no two are equal.
Bytes small_rgb_png() {
  std::vector<std::uint8_t> rgb(4 * 3 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7);
  return png_encode_rgb(4, 3, rgb);
}

// Overwrites four bytes in place, high byte first as PNG stores integers; at + 4 must not pass the
// end.
void put_be32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::byte>(value >> (24 - 8 * i));
}

TEST(PngDecodeTest, EveryCutBeforeTheLastRowFailsWithoutARowTooMany) {
  const Bytes png = small_rgb_png();
  ASSERT_TRUE(decode(png).status);
  // The closing IEND chunk is 12 bytes: length, type and CRC of 4 each, with no data. Every
  // shorter cut therefore loses at least one byte of the chunk before it.
  const std::size_t iend = png.size() - 12;
  for (std::size_t cut = 0; cut < iend; ++cut) {
    const auto decoded = decode(std::span(png).first(cut));
    EXPECT_FALSE(decoded.status) << cut;
    EXPECT_LE(decoded.rows, 3u);
  }
}

TEST(PngDecodeTest, RefusesDamagedFiles) {
  const Bytes good = small_rgb_png();
  struct Damage {
    const char* name;
    std::function<void(Bytes&)> change;
    ErrorKind kind;
  };
  // Offsets follow the PNG layout: 8 signature bytes, the IHDR length at 8, its type at 12, 13
  // data bytes from 16 and its CRC at 29. Counting from the end, IEND takes 12 bytes and the CRC
  // before it 4, so size - 20 falls in the image data.
  const std::vector<Damage> cases{
      {"signature", [](Bytes& b) { b[1] = std::byte{'Q'}; }, ErrorKind::Corrupted},
      {"CRC of IHDR", [](Bytes& b) { b[29] ^= std::byte{1}; }, ErrorKind::Corrupted},
      {"IHDR length beyond the file", [](Bytes& b) { put_be32(b, 8, 0xFFFF'FFF0); }, ErrorKind::Corrupted},
      {"data byte (CRC)", [](Bytes& b) { b[b.size() - 20] ^= std::byte{0x40}; }, ErrorKind::Corrupted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = good;
    c.change(damaged);
    const auto decoded = decode(damaged);
    ASSERT_FALSE(decoded.status);
    EXPECT_EQ(decoded.status.error().kind(), c.kind);
  }
}

TEST(PngDecodeTest, RefusesBadHeadersAndData) {
  const auto rows = unfiltered({{1, 2, 3}});
  struct Bad {
    const char* name;
    Bytes png;
    ErrorKind kind;
    std::size_t rows = 0;  // decoded before the fault shows
  };
  // The encoder writes the header as given, so these files are well formed except for the named
  // fault. Six PLTE bytes make two entries, so index 2 is the first one out of range. ABCD counts
  // as critical because its first letter is upper case. Faults against the format are Corrupted;
  // an interlaced picture is legal PNG and gives Unsupported instead.
  const std::vector<Bad> cases{
      {"zero width", png_encode_scanlines({0, 1, 8, PngColour::rgb}, rows), ErrorKind::Corrupted},
      {"colour type 5", png_encode_scanlines({1, 1, 8, static_cast<PngColour>(5)}, rows), ErrorKind::Corrupted},
      {"rgb at 4 bits", png_encode_scanlines({1, 1, 4, PngColour::rgb}, rows), ErrorKind::Corrupted},
      {"palette without PLTE", png_encode_scanlines({1, 1, 8, PngColour::palette}, unfiltered({{0}})), ErrorKind::Corrupted},
      {"index beyond the palette", png_encode_scanlines({1, 1, 8, PngColour::palette}, unfiltered({{2}}),
                                                         std::vector<PngChunk>{{"PLTE", Bytes(6, std::byte{1})}}),
       ErrorKind::Corrupted},
      {"filter type 5", png_encode_scanlines({1, 1, 8, PngColour::rgb}, std::vector<std::uint8_t>{5, 1, 2, 3}),
       ErrorKind::Corrupted},
      {"fewer rows than stated", png_encode_scanlines({1, 2, 8, PngColour::rgb}, rows), ErrorKind::Corrupted, 1},
      {"unknown critical chunk", png_encode_scanlines({1, 1, 8, PngColour::rgb}, rows, std::vector<PngChunk>{{"ABCD", {}}}),
       ErrorKind::Unsupported},
      {"interlaced", png_encode_scanlines({1, 1, 8, PngColour::rgb, true}, rows), ErrorKind::Unsupported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode(c.png);
    ASSERT_FALSE(decoded.status);
    EXPECT_EQ(decoded.status.error().kind(), c.kind);
    EXPECT_EQ(decoded.rows, c.rows);
  }
}

TEST(PngDecodeTest, RefusesABombBeforeInflatingAndStopsAtTheLastRow) {
  // A stated size above the limit is refused with no row decoded, however small the file.
  const auto huge = png_encode_scanlines({60'000, 60'000, 8, PngColour::rgb}, std::vector<std::uint8_t>(1));
  // 60,000 * 60,000 is 3.6 billion pixels against a limit of 60 million.
  const auto refused = decode(huge, 60'000'000);
  ASSERT_FALSE(refused.status);
  EXPECT_EQ(refused.status.error().kind(), ErrorKind::Limit);
  EXPECT_EQ(refused.rows, 0u);

  // Data that inflates far past the picture is read only up to its last row.
  std::vector<std::uint8_t> flood(16 * 1024 * 1024, 0);
  // A 2x2 grey picture needs 2 * (1 + 2) = 6 bytes of the 16 MiB.
  const auto png = png_encode_scanlines({2, 2, 8, PngColour::grey}, flood);
  EXPECT_LT(png.size(), 64u * 1024);
  const auto decoded = decode(png);
  ASSERT_TRUE(decoded.status);
  EXPECT_EQ(decoded.rows, 2u);
}

}  // namespace
}  // namespace kovra
