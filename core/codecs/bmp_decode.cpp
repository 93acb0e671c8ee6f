/*
 * Decodes uncompressed BMP pictures into RGBA rows passed one at a time, top row first, to a sink.
 * read_layout checks the headers and gives the size alone, which lets bmp_decode_rows apply the
 * pixel limit before read_format loads a palette or channel masks and works out the row stride.
 * The whole pixel area is then checked against the input, and RowReader expands each stored row
 * into one reused buffer. Its pixel reads do no bounds checks of their own on the row, so they
 * depend on those earlier steps.
 */
#include "core/codecs/bmp_decode.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <bit>
#include <optional>
#include <vector>

#include "core/base/bytes.hpp"

namespace kovra {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kAlphaMaskHeaderSize = 56;  // BITMAPV3INFOHEADER and later carry an alpha mask
constexpr std::uint32_t kMaxInfoHeaderSize = 4096;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kMaxSide = 0x7FFF'FFFF;

CoreError damaged(std::string detail) { return CoreError::corrupted("BMP: " + std::move(detail)); }

std::uint32_t u32_at(std::span<const std::byte> bytes, std::size_t at) {
  return load_le<std::uint32_t>(bytes.subspan(at, 4));
}

std::uint16_t u16_at(std::span<const std::byte> bytes, std::size_t at) {
  return load_le<std::uint16_t>(bytes.subspan(at, 2));
}

struct Mask {
  std::uint32_t bits = 0;
  // The channel value of a pixel scaled to 8 bits; `fallback` when the mask is empty.
  std::uint8_t take(std::uint32_t pixel, std::uint8_t fallback) const {
    if (bits == 0) return fallback;
    const int shift = std::countr_zero(bits);
    // Shifting the mask down gives the channel's largest value: for 0x7C00 the shift is 10 and top
    // is 31, so a channel value of 16 becomes 16 * 255 / 31 = 131. The 64-bit product keeps masks
    // wider than 24 bits from overflowing.
    const std::uint64_t top = bits >> shift;
    return static_cast<std::uint8_t>(std::uint64_t{(pixel & bits) >> shift} * 255u / top);
  }
};

struct BmpLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool top_down = false;
  std::uint16_t bits = 0;
  std::size_t pixels_at = 0;
  std::size_t stride = 0;
  std::vector<std::array<std::uint8_t, 4>> palette;  // RGBA
  std::array<Mask, 4> masks{};                        // red, green, blue, alpha
};

Result<BmpLayout> read_layout(std::span<const std::byte> bytes) {
  if (!is_bmp(bytes) || bytes.size() < kFileHeaderSize + kInfoHeaderSize) return fail(damaged("headers missing"));
  const std::uint32_t info_size = u32_at(bytes, 14);
  // The size check here also covers later reads of any header field that lies within info_size.
  if (info_size < kInfoHeaderSize || info_size > kMaxInfoHeaderSize || kFileHeaderSize + info_size > bytes.size()) {
    return fail(damaged("bad info header"));
  }
  BmpLayout layout;
  const auto width = static_cast<std::int32_t>(u32_at(bytes, 18));
  const auto height = static_cast<std::int32_t>(u32_at(bytes, 22));
  // INT32_MIN is refused because negating it below would overflow. Other negative heights mark
  // rows stored top-down.
  if (width <= 0 || height == 0 || height == INT32_MIN) return fail(damaged("bad picture size"));
  layout.width = static_cast<std::uint32_t>(width);
  layout.top_down = height < 0;
  layout.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
  layout.bits = u16_at(bytes, 28);
  layout.pixels_at = u32_at(bytes, 10);
  if (layout.width > kMaxSide || layout.height > kMaxSide) return fail(damaged("bad picture size"));
  return layout;
}

Status read_palette(BmpLayout& layout, std::span<const std::byte> bytes, std::uint32_t info_size) {
  const std::uint32_t used = u32_at(bytes, 46);
  const std::size_t most = std::size_t{1} << layout.bits;
  // A count of zero stands for the full palette, 16 entries at 4 bits. A shorter palette is
  // accepted, so pixel indexes must still be checked against its real length.
  const std::size_t count = used == 0 ? most : used;
  if (count > most) return fail(damaged("palette too long"));
  const std::size_t at = kFileHeaderSize + info_size;
  if (at + 4 * count > bytes.size()) return fail(damaged("palette beyond the file"));
  for (std::size_t i = 0; i < count; ++i) {
    const auto entry = bytes.subspan(at + 4 * i, 4);
    // Entries are stored blue, green, red; the fourth byte is ignored and alpha is set to opaque.
    layout.palette.push_back({std::to_integer<std::uint8_t>(entry[2]), std::to_integer<std::uint8_t>(entry[1]),
                              std::to_integer<std::uint8_t>(entry[0]), 255});
  }
  return {};
}

Status read_masks(BmpLayout& layout, std::span<const std::byte> bytes, std::uint32_t info_size, std::uint32_t compression) {
  if (compression == kBiRgb) {
    // The empty fourth mask makes take() return its fallback, so these pictures come out opaque
    // even at 32 bits.
    layout.masks = layout.bits == 16 ? std::array<Mask, 4>{Mask{0x7C00}, Mask{0x03E0}, Mask{0x001F}, Mask{}}
                                     : std::array<Mask, 4>{Mask{0xFF0000}, Mask{0xFF00}, Mask{0xFF}, Mask{}};
    return {};
  }
  // BI_BITFIELDS: three masks right after a 40-byte header, inside the larger headers.
  const std::size_t at = kFileHeaderSize + kInfoHeaderSize;
  if (at + 12 > bytes.size()) return fail(damaged("masks beyond the file"));
  for (std::size_t c = 0; c < 3; ++c) layout.masks[c] = Mask{u32_at(bytes, at + 4 * c)};
  // This needs bytes up to offset 70, which read_layout has already ensured for a header of 56
  // bytes or more.
  if (info_size >= kAlphaMaskHeaderSize) layout.masks[3] = Mask{u32_at(bytes, at + 12)};
  return {};
}

Result<BmpLayout> read_format(std::span<const std::byte> bytes) {
  auto layout = read_layout(bytes);
  if (!layout) return layout;
  const std::uint32_t info_size = u32_at(bytes, 14);
  const std::uint32_t compression = u32_at(bytes, 30);
  const std::uint16_t bits = layout->bits;
  const bool paletted = bits == 1 || bits == 4 || bits == 8;
  const bool masked = bits == 16 || bits == 32;
  if (!paletted && !masked && bits != 24) return fail(damaged("bad bit count"));
  // Bit fields are accepted only at 16 and 32 bits; with another valid bit count they are reported
  // as unsupported, not damaged.
  if (compression != kBiRgb && !(compression == kBiBitfields && masked)) {
    return fail(CoreError::unsupported("compressed BMP"));
  }
  if (paletted) {
    if (auto read = read_palette(*layout, bytes, info_size); !read) return fail(read.error());
  } else if (masked) {
    if (auto read = read_masks(*layout, bytes, info_size, compression); !read) return fail(read.error());
  }
  // Rows are padded to a multiple of four bytes: 3 pixels of 24 bits are 72 bits, and (72 + 31) /
  // 32 * 4 gives 12 bytes.
  layout->stride = (std::size_t{layout->width} * bits + 31) / 32 * 4;
  return layout;
}

// Keeps a reference to the layout, which must outlive the reader. The span from expand() points
// into rgba_ and is overwritten by the next call.
class RowReader {
 public:
  explicit RowReader(const BmpLayout& layout) : layout_(layout), rgba_(std::size_t{layout.width} * 4) {}

  std::optional<std::span<const std::uint8_t>> expand(std::span<const std::byte> row) {
    for (std::size_t x = 0; x < layout_.width; ++x) {
      if (!put_pixel(row, x, rgba_.data() + 4 * x)) return std::nullopt;
    }
    return std::span<const std::uint8_t>(rgba_);
  }

 private:
  bool put_pixel(std::span<const std::byte> row, std::size_t x, std::uint8_t* out) const {
    const std::uint16_t bits = layout_.bits;
    if (bits <= 8) {
      const std::size_t bit = x * bits;
      // The leftmost pixel sits in the highest bits. At 4 bits, pixel 0 has shift 4 and pixel 1
      // has shift 8 - 4 - 4 = 0, both from byte 0.
      const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
      const std::size_t index = (std::to_integer<unsigned>(row[bit / 8]) >> shift) & ((1u << bits) - 1);
      if (index >= layout_.palette.size()) return false;
      std::copy_n(layout_.palette[index].data(), 4, out);
      return true;
    }
    if (bits == 24) {
      // The three bytes are stored blue, green, red, so they are swapped into RGBA order.
      out[0] = std::to_integer<std::uint8_t>(row[3 * x + 2]);
      out[1] = std::to_integer<std::uint8_t>(row[3 * x + 1]);
      out[2] = std::to_integer<std::uint8_t>(row[3 * x]);
      out[3] = 255;
      return true;
    }
    const std::uint32_t pixel = bits == 16 ? u16_at(row, 2 * x) : u32_at(row, 4 * x);
    // The fallback of 255 applies to a colour channel with an empty mask as well as to alpha.
    for (std::size_t c = 0; c < 4; ++c) out[c] = layout_.masks[c].take(pixel, 255);
    return true;
  }

  const BmpLayout& layout_;
  std::vector<std::uint8_t> rgba_;
};

}  // namespace

bool is_bmp(std::span<const std::byte> bytes) {
  return bytes.size() >= 2 && bytes[0] == std::byte{'B'} && bytes[1] == std::byte{'M'};
}

Result<BmpSize> bmp_read_size(std::span<const std::byte> bytes) {
  const auto layout = read_layout(bytes);
  if (!layout) return fail(layout.error());
  return BmpSize{layout->width, layout->height};
}

Status bmp_decode_rows(std::span<const std::byte> bytes, std::uint64_t max_pixels, const PngRowSink& sink) {
  const auto size = bmp_read_size(bytes);
  if (!size) return fail(size.error());
  // This must come before read_format and RowReader, whose row buffer grows with the width. The
  // product is taken in 64 bits because two 32-bit sides can exceed 32.
  if (std::uint64_t{size->width} * size->height > max_pixels) return fail(CoreError::limit("BMP picture too large"));
  const auto layout = read_format(bytes);
  if (!layout) return fail(layout.error());
  const std::uint64_t area = std::uint64_t{layout->stride} * layout->height;
  // Testing the offset first keeps the subtraction from wrapping, and comparing with what remains
  // avoids an overflowing sum.
  if (layout->pixels_at > bytes.size() || area > bytes.size() - layout->pixels_at) {
    return fail(damaged("pixels beyond the file"));
  }
  RowReader reader(*layout);
  for (std::uint32_t y = 0; y < layout->height; ++y) {
    // Bottom-up files store the last row first: with height 3, output row 0 is read from stored
    // row 2.
    const std::uint32_t stored = layout->top_down ? y : layout->height - 1 - y;
    const auto row = bytes.subspan(layout->pixels_at + std::size_t{stored} * layout->stride, layout->stride);
    const auto rgba = reader.expand(row);
    // Palette indexes are checked only as rows are expanded, so the sink may already have received
    // earlier rows when this fails.
    if (!rgba) return fail(damaged("palette index beyond the palette"));
    sink(*rgba);
  }
  return {};
}

}  // namespace kovra
