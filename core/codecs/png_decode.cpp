/*
 * Decodes a non-interlaced PNG held in memory into RGBA rows of 8 bits per channel, handed to a
 * sink one at a time from the top. ChunkWalker yields checked chunks, png_decode_rows sorts them
 * by type, and RowInflater turns the IDAT bytes into filtered rows, undoes the filter and lets
 * RowExpander convert the samples. The header and palette live in png_decode_rows and are shared
 * by reference, so a palette read after the row objects are built still reaches them. PLTE and
 * tRNS therefore have to come before the first IDAT. Decoding stops with the last row, and chunks
 * after that point are not read.
 */
#include "core/codecs/png_decode.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/codecs/crc32.hpp"

namespace kovra {

namespace {

constexpr std::size_t kIhdrSize = 13;
constexpr std::size_t kChunkOverhead = 12;  // length, type and CRC around the data
constexpr std::uint32_t kMaxChunkLength = 0x7FFF'FFFF;
constexpr std::size_t kMaxPaletteEntries = 256;

CoreError damaged(std::string detail) { return CoreError::corrupted("PNG: " + std::move(detail)); }

std::uint32_t load_be32(const std::byte* at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | std::to_integer<std::uint32_t>(at[i]);
  return value;
}

struct Chunk {
  std::string_view type;
  std::span<const std::byte> data;
};

// Walks the chunks after the signature, checking each length and CRC before handing it out.
class ChunkWalker {
 public:
  // Starts just past the signature without checking it; header_from does that before the first
  // next().
  explicit ChunkWalker(std::span<const std::byte> bytes) : bytes_(bytes), at_(kPngSignatureSize) {}

  // The next chunk; none at the end of the bytes.
  Result<std::optional<Chunk>> next() {
    if (at_ >= bytes_.size()) return std::optional<Chunk>{};
    if (bytes_.size() - at_ < kChunkOverhead) return fail(damaged("truncated chunk"));
    const std::uint32_t length = load_be32(bytes_.data() + at_);
    // The check above guarantees at least 12 bytes here, so the subtraction cannot wrap. Comparing
    // with what remains, rather than adding to at_, also keeps a huge length from overflowing.
    if (length > kMaxChunkLength || length > bytes_.size() - at_ - kChunkOverhead) {
      return fail(damaged("chunk length beyond the file"));
    }
    // The CRC covers the type and the data but not the length, so both are taken as one span. The
    // stored CRC follows directly, and the overhead of 12 has already accounted for its four
    // bytes.
    const auto typed = bytes_.subspan(at_ + 4, 4 + std::size_t{length});
    const std::uint32_t stored = load_be32(typed.data() + typed.size());
    if (crc32_update(0, typed) != stored) return fail(damaged("chunk CRC mismatch"));
    // An IHDR with 13 data bytes moves the position from 8 to 8 + 12 + 13 = 33.
    at_ += kChunkOverhead + length;
    return Chunk{{reinterpret_cast<const char*>(typed.data()), 4}, typed.subspan(4)};
  }

 private:
  std::span<const std::byte> bytes_;
  std::size_t at_;
};

std::uint8_t channels_of(PngColour colour) {
  switch (colour) {
    case PngColour::grey: return 1;
    case PngColour::rgb: return 3;
    case PngColour::palette: return 1;
    case PngColour::grey_alpha: return 2;
    case PngColour::rgba: return 4;
  }
  return 0;
}

bool depth_allowed(PngColour colour, std::uint8_t depth) {
  switch (colour) {
    case PngColour::grey: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case PngColour::palette: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case PngColour::rgb:
    case PngColour::grey_alpha:
    case PngColour::rgba: return depth == 8 || depth == 16;
  }
  return false;
}

Result<PngHeader> parse_ihdr(const Chunk& chunk) {
  if (chunk.type != "IHDR" || chunk.data.size() != kIhdrSize) return fail(damaged("IHDR missing"));
  const auto* d = chunk.data.data();
  PngHeader header;
  header.width = load_be32(d);
  header.height = load_be32(d + 4);
  header.bit_depth = std::to_integer<std::uint8_t>(d[8]);
  const auto colour = std::to_integer<std::uint8_t>(d[9]);
  const auto compression = std::to_integer<std::uint8_t>(d[10]);
  const auto filter = std::to_integer<std::uint8_t>(d[11]);
  const auto interlace = std::to_integer<std::uint8_t>(d[12]);
  // Neither side is zero after this, so the decoder has at least one row to produce and no row is
  // empty.
  if (header.width == 0 || header.height == 0 || header.width > kPngMaxSide || header.height > kPngMaxSide) {
    return fail(damaged("bad picture size"));
  }
  // Leaves 0, 2, 3, 4 and 6, the values PNG defines, so the cast below yields a named enumerator.
  if (colour > 6 || colour == 1 || colour == 5) return fail(damaged("bad colour type"));
  header.colour = static_cast<PngColour>(colour);
  if (!depth_allowed(header.colour, header.bit_depth)) return fail(damaged("bad bit depth"));
  if (compression != 0 || filter != 0 || interlace > 1) return fail(damaged("bad method"));
  header.interlaced = interlace == 1;
  return header;
}

// What the ancillary chunks before the data add to the header.
struct PngPalette {
  // RGBA per entry. Only the first `size` entries count as present; put_pixel refuses an index at
  // or beyond that.
  std::array<std::array<std::uint8_t, 4>, kMaxPaletteEntries> entries{};
  std::size_t size = 0;
  std::optional<std::array<std::uint16_t, 3>> transparent;  // grey or RGB key colour
};

Status read_plte(PngPalette& palette, std::span<const std::byte> data) {
  if (data.empty() || data.size() % 3 != 0 || data.size() / 3 > kMaxPaletteEntries) return fail(damaged("bad PLTE"));
  palette.size = data.size() / 3;
  for (std::size_t i = 0; i < palette.size; ++i) {
    for (std::size_t c = 0; c < 3; ++c) palette.entries[i][c] = std::to_integer<std::uint8_t>(data[3 * i + c]);
    // Opaque until read_trns sets an alpha, so entries that a short tRNS does not reach stay
    // opaque.
    palette.entries[i][3] = 255;
  }
  return {};
}

std::uint16_t load_be16(std::span<const std::byte> data, std::size_t at) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(data[at]) << 8 | std::to_integer<unsigned>(data[at + 1]));
}

// tRNS: alpha per palette entry, or one key colour; a chunk that does not fit is ignored, as
// it only makes pixels transparent.
void read_trns(PngPalette& palette, const PngHeader& header, std::span<const std::byte> data) {
  if (header.colour == PngColour::palette) {
    // The count is capped by the array and not by palette.size; alphas written past the palette's
    // end have no effect, as those entries cannot be looked up.
    const std::size_t count = std::min(data.size(), kMaxPaletteEntries);
    for (std::size_t i = 0; i < count; ++i) palette.entries[i][3] = std::to_integer<std::uint8_t>(data[i]);
  } else if (header.colour == PngColour::grey && data.size() == 2) {
    const auto grey = load_be16(data, 0);
    // Stored as three equal values so that keyed() can compare grey and RGB pixels in the same
    // way.
    palette.transparent = std::array<std::uint16_t, 3>{grey, grey, grey};
  } else if (header.colour == PngColour::rgb && data.size() == 6) {
    palette.transparent = std::array<std::uint16_t, 3>{load_be16(data, 0), load_be16(data, 2), load_be16(data, 4)};
  }
}

// `index` counts samples, not pixels or bytes, and the result keeps the picture's own depth.
std::uint16_t sample_at(std::span<const std::uint8_t> row, std::size_t index, std::uint8_t depth) {
  if (depth == 16) return static_cast<std::uint16_t>(unsigned{row[2 * index]} << 8U | unsigned{row[2 * index + 1]});
  if (depth == 8) return row[index];
  const std::size_t bit = index * depth;
  // Samples are packed from the high bits down. At depth 2, sample 5 starts at bit 10, which is
  // byte 1 with a shift of 8 - 2 - 2 = 4, and the mask 3 keeps its two bits.
  const unsigned shift = 8U - unsigned{depth} - static_cast<unsigned>(bit % 8);
  return static_cast<std::uint16_t>((unsigned{row[bit / 8]} >> shift) & ((1U << depth) - 1U));
}

std::uint8_t to_8_bits(std::uint16_t sample, std::uint8_t depth) {
  if (depth == 16) return static_cast<std::uint8_t>(sample >> 8);
  if (depth == 8) return static_cast<std::uint8_t>(sample);
  // Scales so that the largest sample becomes 255: at depth 2 the values 0 to 3 become 0, 85, 170
  // and 255.
  return static_cast<std::uint8_t>(sample * 255u / ((1u << depth) - 1));
}

// Turns one unfiltered row into RGBA; false for a palette index beyond the palette.
class RowExpander {
 public:
  RowExpander(const PngHeader& header, const PngPalette& palette)
      : header_(header), palette_(palette), rgba_(std::size_t{header.width} * 4) {}

  // The returned span views rgba_, which the next call overwrites, so a sink that keeps a row has
  // to copy it.
  std::optional<std::span<const std::uint8_t>> expand(std::span<const std::uint8_t> row) {
    const std::uint8_t channels = channels_of(header_.colour);
    std::array<std::uint16_t, 4> samples{};
    for (std::size_t x = 0; x < header_.width; ++x) {
      for (std::size_t c = 0; c < channels; ++c) samples[c] = sample_at(row, x * channels + c, header_.bit_depth);
      if (!put_pixel(x, samples)) return std::nullopt;
    }
    return std::span<const std::uint8_t>(rgba_);
  }

 private:
  bool put_pixel(std::size_t x, const std::array<std::uint16_t, 4>& s) {
    std::uint8_t* out = rgba_.data() + 4 * x;
    const std::uint8_t depth = header_.bit_depth;
    switch (header_.colour) {
      case PngColour::palette:
        if (s[0] >= palette_.size) return false;
        std::memcpy(out, palette_.entries[s[0]].data(), 4);
        return true;
      case PngColour::grey:
        set(out, to_8_bits(s[0], depth), to_8_bits(s[0], depth), to_8_bits(s[0], depth), keyed(s[0], s[0], s[0]));
        return true;
      case PngColour::rgb:
        set(out, to_8_bits(s[0], depth), to_8_bits(s[1], depth), to_8_bits(s[2], depth), keyed(s[0], s[1], s[2]));
        return true;
      case PngColour::grey_alpha:
        set(out, to_8_bits(s[0], depth), to_8_bits(s[0], depth), to_8_bits(s[0], depth), to_8_bits(s[1], depth));
        return true;
      case PngColour::rgba:
        set(out, to_8_bits(s[0], depth), to_8_bits(s[1], depth), to_8_bits(s[2], depth), to_8_bits(s[3], depth));
        return true;
    }
    return false;
  }

  // Alpha 0 for a pixel equal to the key colour, else 255. It takes the samples at full depth:
  // 0x1234 and 0x1235 both become 0x12 in 8 bits, yet only one of them may match the key.
  std::uint8_t keyed(std::uint16_t r, std::uint16_t g, std::uint16_t b) const {
    const auto& key = palette_.transparent;
    return key && (*key)[0] == r && (*key)[1] == g && (*key)[2] == b ? 0 : 255;
  }

  static void set(std::uint8_t* out, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
  }

  const PngHeader& header_;
  const PngPalette& palette_;
  std::vector<std::uint8_t> rgba_;
};

// Meant for a stream that inflateInit has accepted; it releases zlib's own state before the
// struct.
struct InflateEnd {
  void operator()(z_stream* stream) const {
    inflateEnd(stream);
    delete stream;
  }
};

// Inflates the IDAT data piece by piece into rows of filter byte + stride and hands each
// finished row on; stops inflating once the last row is complete.
class RowInflater {
 public:
  RowInflater(const PngHeader& header, const PngPalette& palette, const PngRowSink& sink)
      : header_(header), expander_(header, palette), sink_(sink) {
    const std::size_t bits = std::size_t{channels_of(header.colour)} * header.bit_depth;
    // Rounded up to whole bytes, since each row starts on a byte boundary: 5 pixels of 2 bits are
    // 10 bits, so (10 + 7) / 8 = 2 bytes.
    stride_ = (std::size_t{header.width} * bits + 7) / 8;
    // How far back the filters look for the left neighbour: one whole pixel, or one byte when
    // pixels are smaller than that. RGB at 16 bits gives 48 / 8 = 6, grey at 1 bit gives 1.
    distance_ = std::max<std::size_t>(1, bits / 8);
    current_.assign(stride_ + 1, 0);
    // The zeros serve as the row above the first one, as the PNG filters require.
    previous_.assign(stride_ + 1, 0);
  }

  Status start() {
    // Held by a plain unique_ptr until inflateInit succeeds, so a failed start frees the struct
    // without calling inflateEnd. Being value-initialized, it has null allocators, which makes
    // zlib use its defaults.
    auto stream = std::make_unique<z_stream>();
    if (inflateInit(stream.get()) != Z_OK) return fail(damaged("zlib could not start"));
    stream_.reset(stream.release());
    return {};
  }

  bool done() const { return rows_ == header_.height; }

  // Takes one IDAT's data. The zlib stream runs on across IDAT chunks, so a call may end in the
  // middle of a row; filled_ and the inflate state carry that row into the next call. Needs a
  // successful start() first.
  Status feed(std::span<const std::byte> data) {
    z_stream& z = *stream_;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(data.data()));
    // The cast loses nothing, because ChunkWalker limits a chunk to 0x7FFFFFFF bytes.
    z.avail_in = static_cast<uInt>(data.size());
    while (z.avail_in > 0 && !done() && !ended_) {
      z.next_out = current_.data() + filled_;
      // Offers only the rest of the current row, so inflate stops at the row's end and the row can
      // be finished before its buffer is reused.
      z.avail_out = static_cast<uInt>(std::min<std::size_t>(current_.size() - filled_, UINT32_MAX));
      const int status = inflate(&z, Z_NO_FLUSH);
      filled_ = static_cast<std::size_t>(z.next_out - current_.data());
      // No return here, because the call that ends the stream may also have completed a row, which
      // is still finished below. If rows are missing after the end, later IDAT data is ignored and
      // png_decode_rows reports the early end.
      if (status == Z_STREAM_END) ended_ = true;
      else if (status == Z_BUF_ERROR) break;
      else if (status != Z_OK) return fail(damaged("damaged image data"));
      if (filled_ == current_.size()) {
        if (auto row = finish_row(); !row) return row;
      }
    }
    return {};
  }

 private:
  Status finish_row() {
    const int type = current_[0];
    // Checked here because unfilter_png_row leaves the row unchanged for a type it does not know
    // instead of failing.
    if (type > 4) return fail(damaged("bad filter type"));
    const auto row = std::span<std::uint8_t>(current_).subspan(1);
    unfilter_png_row(type, row, std::span<const std::uint8_t>(previous_).subspan(1), distance_);
    const auto rgba = expander_.expand(row);
    if (!rgba) return fail(damaged("palette index beyond the palette"));
    sink_(*rgba);
    // The unfiltered row becomes the one above for the next row, and the older buffer is free to
    // be overwritten. This has to follow the expansion and the sink, which still work from the
    // current row.
    current_.swap(previous_);
    filled_ = 0;
    ++rows_;
    return {};
  }

  const PngHeader& header_;
  RowExpander expander_;
  const PngRowSink& sink_;
  std::unique_ptr<z_stream, InflateEnd> stream_;
  std::size_t stride_ = 0;
  std::size_t distance_ = 1;
  std::vector<std::uint8_t> current_;
  std::vector<std::uint8_t> previous_;
  std::size_t filled_ = 0;
  std::uint32_t rows_ = 0;
  bool ended_ = false;
};

// Bit 0x20 is the lower-case bit of an ASCII letter, and PNG marks ancillary chunks with a
// lower-case first letter: 'P' (0x50) in PLTE is critical, 't' (0x74) in tRNS is not.
bool is_critical(std::string_view type) { return (static_cast<unsigned char>(type[0]) & 0x20) == 0; }

Result<PngHeader> header_from(ChunkWalker& chunks, std::span<const std::byte> bytes) {
  if (!is_png(bytes)) return fail(damaged("no PNG signature"));
  auto first = chunks.next();
  if (!first) return fail(first.error());
  if (!*first) return fail(damaged("IHDR missing"));
  return parse_ihdr(**first);
}

}  // namespace

// The size is compared first, so memcmp does not read past a short input.
bool is_png(std::span<const std::byte> bytes) {
  return bytes.size() >= kPngSignatureSize && std::memcmp(bytes.data(), kPngSignature.data(), kPngSignatureSize) == 0;
}

Result<PngHeader> png_read_header(std::span<const std::byte> bytes) {
  ChunkWalker chunks(bytes);
  return header_from(chunks, bytes);
}

Status png_decode_rows(std::span<const std::byte> bytes, std::uint64_t max_pixels, const PngRowSink& sink) {
  ChunkWalker chunks(bytes);
  const auto header = header_from(chunks, bytes);
  if (!header) return fail(header.error());
  // Multiplied in 64 bits, as two 32-bit sides can overflow 32, and tested before the row buffers
  // are allocated.
  if (std::uint64_t{header->width} * header->height > max_pixels) return fail(CoreError::limit("PNG picture too large"));
  if (header->interlaced) return fail(CoreError::unsupported("interlaced PNG"));
  PngPalette palette;
  RowInflater rows(*header, palette, sink);
  if (auto started = rows.start(); !started) return started;
  // Set at the first IDAT. From then on a chunk of another type is an error while rows are
  // missing, since PNG requires the IDAT chunks to be consecutive.
  bool in_data = false;
  while (!rows.done()) {
    auto chunk = chunks.next();
    if (!chunk) return fail(chunk.error());
    if (!*chunk || (*chunk)->type == "IEND") return fail(damaged("image data ends early"));
    const Chunk& c = **chunk;
    if (c.type == "IDAT") {
      // Tested at the data and not at the header, because the PLTE chunk comes in between.
      if (header->colour == PngColour::palette && palette.size == 0) return fail(damaged("PLTE missing"));
      in_data = true;
      if (auto fed = rows.feed(c.data); !fed) return fed;
    } else if (in_data && c.type != "IDAT") {
      return fail(damaged("image data ends early"));
    } else if (c.type == "PLTE") {
      if (auto read = read_plte(palette, c.data); !read) return read;
    } else if (c.type == "tRNS") {
      read_trns(palette, *header, c.data);
    } else if (is_critical(c.type)) {
      // An unknown critical chunk may change how the picture is to be read, so decoding stops;
      // unknown ancillary chunks before the data fall through and are skipped.
      return fail(CoreError::unsupported("PNG chunk " + std::string(c.type)));
    }
  }
  return {};
}

namespace {

// Picks the neighbour closest to left + up - up_left, with ties going to left, then up, then the
// corner. For 100, 50 and 60 the estimate is 90, the distances are 10, 40 and 30, and left wins.
// The order of the ties is part of the format, so changing it would corrupt rows.
std::uint8_t paeth(int left, int up, int up_left) {
  const int estimate = left + up - up_left;
  const int to_left = std::abs(estimate - left), to_up = std::abs(estimate - up), to_corner = std::abs(estimate - up_left);
  if (to_left <= to_up && to_left <= to_corner) return static_cast<std::uint8_t>(left);
  return static_cast<std::uint8_t>(to_up <= to_corner ? up : up_left);
}

}  // namespace

// Works in place from left to right, so row[i - pixel] is already unfiltered when it is used.
// `previous` must be the unfiltered row above and at least as long as `row`. Sums are formed as
// int and cut to a byte: 200 + 100 = 300 is stored as 44.
void unfilter_png_row(int type, std::span<std::uint8_t> row, std::span<const std::uint8_t> previous, std::size_t pixel) {
  for (std::size_t i = 0; i < row.size(); ++i) {
    const int left = i >= pixel ? row[i - pixel] : 0;
    const int up = previous[i];
    const int up_left = i >= pixel ? previous[i - pixel] : 0;
    switch (type) {
      case 1: row[i] = static_cast<std::uint8_t>(row[i] + left); break;
      case 2: row[i] = static_cast<std::uint8_t>(row[i] + up); break;
      // The average needs the full sum: 255 and 253 give 508 / 2 = 254, while a sum cut to 8 bits
      // first would give 126.
      case 3: row[i] = static_cast<std::uint8_t>(row[i] + (left + up) / 2); break;
      case 4: row[i] = static_cast<std::uint8_t>(row[i] + paeth(left, up, up_left)); break;
      default: break;
    }
  }
}

}  // namespace kovra
