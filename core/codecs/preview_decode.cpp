/*
 * Decides from an entry's name how it can be previewed and turns its bytes into display text or a
 * scaled bitmap. Text is decoded to code points, given CRLF line ends, marked when cut and cleared
 * of control characters. PNG and BMP pictures have their size read and checked first, then their
 * rows stream from the decoder into RowScaler, so the full-size picture is not stored here. Other
 * picture formats go to the system imaging code.
 */
#include "core/codecs/preview_decode.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <optional>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/codecs/bmp_decode.hpp"
#include "core/codecs/png_decode.hpp"
#include "core/codecs/system_picture.hpp"

namespace kovra {

namespace {

// The three lists hold lower-case extensions without the dot, since entry_preview_kind lowers the
// name's extension before it searches. An upper-case entry would never match.
constexpr std::array<std::string_view, 14> kImageExtensions{"png",  "jpg",  "jpe",  "gif", "bmp",  "tif",  "ico",
                                                            "dds",  "jpeg", "jfif", "tiff", "webp", "heic", "heif"};
constexpr std::array<std::string_view, 31> kTextExtensions{
    "c",   "h",   "md",  "js",  "ts",  "py",  "rs",  "cs",  "sh",  "txt",  "csv",  "log",  "xml",  "ini",  "cfg", "yml",
    "htm", "css", "cpp", "sql", "ps1", "bat", "cmd", "reg", "eml", "srt", "nfo", "json", "yaml", "html", "java"};
constexpr std::array<std::string_view, 17> kDefaultProgramExtensions{"pdf", "doc", "xls",  "ppt",  "odt",  "ods",
                                                                     "odp", "rtf", "mp4",  "mp3",  "wav",  "avi",
                                                                     "mkv", "mov", "docx", "xlsx", "pptx"};

// Brings its own CRLF pairs because text_preview appends it after the line ends have been
// converted.
constexpr std::string_view kTruncationNote = "\r\n\r\n[… pokazano pierwszy 1 MB pliku]";
constexpr char32_t kControlStandIn = 0x00B7;  // "·"

// Bytes 0x80-0xFF of Windows-1250; U+FFFD where the code page defines nothing.
constexpr std::array<char16_t, 128> kWindows1250High{
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021, 0xFFFD, 0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view extension) {
  return std::find(list.begin(), list.end(), extension) != list.end();
}

std::string_view last_component(std::string_view path) {
  // Both separators count, whichever system wrote the archive. A name that ends in one, as folders
  // do, gives an empty component.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view as_text(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool starts_with(std::span<const std::byte> bytes, std::initializer_list<std::uint8_t> mark) {
  // std::equal reads as many bytes as the mark has, so shorter input must be turned away first.
  if (bytes.size() < mark.size()) return false;
  return std::equal(mark.begin(), mark.end(), bytes.begin(),
                    [](std::uint8_t m, std::byte b) { return std::byte{m} == b; });
}

std::u32string windows_1250(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // The table starts at byte 0x80: byte 0xB9 is entry 57, U+0105 (ą).
    out.push_back(byte < 0x80 ? char32_t{byte} : char32_t{kWindows1250High[byte - 0x80]});
  }
  return out;
}

std::u32string utf16le(std::span<const std::byte> bytes) {
  // Halving the size drops an odd last byte. Bytes 41 01 make the unit 0x0141 (Ł), low byte first.
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(std::to_integer<unsigned>(bytes[2 * i]) | std::to_integer<unsigned>(bytes[2 * i + 1]) << 8);
  }
  // Going through UTF-8 joins surrogate pairs into single code points; copying the units one by
  // one would leave the halves apart.
  return utf8_to_utf32_lossy(utf16_to_utf8_lossy(units));
}

// taken must not exceed bytes.size() and must cover the byte order mark, or the subtractions below
// wrap around. A mark decides the encoding and is left out of the text.
std::u32string decode_text(std::span<const std::byte> bytes, std::size_t taken) {
  if (starts_with(bytes, {0xEF, 0xBB, 0xBF})) return utf8_to_utf32_lossy(as_text(bytes.subspan(3, taken - 3)));
  if (starts_with(bytes, {0xFF, 0xFE})) return utf16le(bytes.subspan(2, (taken - 2) / 2 * 2));
  const auto text = as_text(bytes.first(taken));
  // UTF-8 has to be tried first: windows_1250 gives a character for any byte, so it could never
  // reject text that belongs to another encoding.
  return is_valid_utf8(text) ? utf8_to_utf32_lossy(text) : windows_1250(text);
}

// Turns "a\r\nb\nc" into "a\r\nb\r\nc". A CR with no LF behind it is copied unchanged.
std::u32string crlf_line_ends(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') continue;  // the LF adds it back
    if (text[i] == U'\n') out.push_back(U'\r');
    out.push_back(text[i]);
  }
  return out;
}

bool is_hidden_control(char32_t c) {
  return (c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r') || (c >= 0x7F && c <= 0x9F);
}

// Source index range [first, last) that target index t of `target` covers in `source`; when
// enlarging, neighbouring targets share one source index.
struct Span1 {
  std::uint64_t first;
  std::uint64_t last;
};

// Shrinking 5 to 2 gives [0, 2) and [2, 5), with no gap or overlap. Enlarging 2 to 5 gives source
// index 0 three times and 1 twice; there the max keeps a range from being empty, which would make
// the averaging divide by zero. target must not be 0.
Span1 covered(std::uint64_t t, std::uint64_t source, std::uint64_t target) {
  const std::uint64_t first = t * source / target;
  return {first, std::max((t + 1) * source / target, first + 1)};
}

// Averages the rows as they arrive top-down into the display bitmap, in premultiplied colour
// so transparent pixels lend no colour to their neighbours.
class RowScaler {
 public:
  // Allocates the whole display bitmap at once, so the display size should have passed
  // preview_display_size before.
  RowScaler(std::uint32_t width, std::uint32_t height, std::uint32_t display_width, std::uint32_t display_height)
      : width_(width), height_(height), display_width_(display_width), display_height_(display_height),
        sums_(std::size_t{display_width} * 4, 0),
        pixels_(std::size_t{display_width} * display_height * 4, 0) {}

  void add_row(std::span<const std::uint8_t> rgba) {
    // One source row may finish several target rows when enlarging: with 2 rows shown as 5, row 0
    // finishes targets 0 to 2 and row 1 finishes 3 and 4. When shrinking 5 rows to 2, rows 0 and 1
    // only add up until row 1 completes target 0. Rows that come after the last target row is
    // finished are ignored.
    while (target_row_ < display_height_) {
      const Span1 rows = covered(target_row_, height_, display_height_);
      if (rows.first > source_row_) break;
      accumulate(rgba);
      if (source_row_ + 1 < rows.last) break;
      finish_target_row(rows.last - rows.first);
    }
    ++source_row_;
  }

  // Moves the bitmap out, so it may be called once, after the last row.
  std::vector<std::uint8_t> take() { return std::move(pixels_); }

 private:
  void accumulate(std::span<const std::uint8_t> rgba) {
    for (std::uint64_t tx = 0; tx < display_width_; ++tx) {
      const Span1 columns = covered(tx, width_, display_width_);
      std::uint64_t* sum = sums_.data() + 4 * tx;
      for (std::uint64_t x = columns.first; x < columns.last; ++x) {
        const std::uint8_t* p = rgba.data() + 4 * x;
        const unsigned alpha = p[3];
        // Input is red, green, blue, alpha, while the sums are kept blue first. Adding 127 rounds
        // to the nearest value: red 200 at alpha 128 adds (25600 + 127) / 255 = 100. The result is
        // never above alpha, as premultiplied colour requires.
        sum[0] += (p[2] * alpha + 127) / 255;  // blue
        sum[1] += (p[1] * alpha + 127) / 255;  // green
        sum[2] += (p[0] * alpha + 127) / 255;  // red
        sum[3] += alpha;
      }
    }
  }

  void finish_target_row(std::uint64_t row_count) {
    std::uint8_t* out = pixels_.data() + std::size_t{target_row_} * display_width_ * 4;
    for (std::uint64_t tx = 0; tx < display_width_; ++tx) {
      const Span1 columns = covered(tx, width_, display_width_);
      const std::uint64_t count = row_count * (columns.last - columns.first);
      for (std::size_t c = 0; c < 4; ++c) {
        // Half the count is added to round the mean: a sum of 10 over 4 pixels gives (10 + 2) / 4
        // = 3. Terms are at most 255, so the mean fits a byte. The sum is cleared here for the
        // next target row.
        out[4 * tx + c] = static_cast<std::uint8_t>((sums_[4 * tx + c] + count / 2) / count);
        sums_[4 * tx + c] = 0;
      }
    }
    ++target_row_;
  }

  std::uint64_t width_, height_, display_width_, display_height_;
  // Four running sums per display column for the target row in progress, in 64 bits so that large
  // source areas cannot overflow them.
  std::vector<std::uint64_t> sums_;
  std::vector<std::uint8_t> pixels_;
  std::uint64_t source_row_ = 0;
  std::uint32_t target_row_ = 0;
};

struct PictureSize {
  std::uint32_t width;
  std::uint32_t height;
};

// Reads only the header, so the limits can be checked before any row is decoded. Empty when the
// format is neither PNG nor BMP or its header is refused.
std::optional<PictureSize> picture_size(std::span<const std::byte> bytes) {
  if (is_png(bytes)) {
    const auto header = png_read_header(bytes);
    if (header) return PictureSize{header->width, header->height};
  } else if (is_bmp(bytes)) {
    const auto size = bmp_read_size(bytes);
    if (size) return PictureSize{size->width, size->height};
  }
  return std::nullopt;
}

std::uint32_t scaled_side(std::uint32_t side, double scale) {
  const double scaled = std::trunc(side * scale);
  // A very flat picture keeps at least one pixel: 4096×8 at scale 0.0625 becomes 256×1, not 256×0.
  // The negated comparison also catches NaN, and the cap below avoids converting a double that
  // does not fit 32 bits, which is undefined.
  if (!(scaled >= 1.0)) return 1;
  return scaled >= 4294967295.0 ? UINT32_MAX : static_cast<std::uint32_t>(scaled);
}

std::string too_large(std::uint32_t width, std::uint32_t height) {
  return tr_format("Obraz {0}×{1} jest za duży do podglądu.", {std::to_string(width), std::to_string(height)});
}

}  // namespace

PreviewKind entry_preview_kind(std::string_view name) {
  const std::string_view last = last_component(name);
  if (last.empty() || last == "..") return PreviewKind::NoPreview;
  const std::size_t dot = last.rfind('.');
  // No dot, or only a leading one as in ".profile", means there is no extension. Only the part
  // after the last dot counts, so "a.tar.gz" is looked up as "gz".
  if (dot == std::string_view::npos || dot == 0) return PreviewKind::NoPreview;
  const std::string extension = ascii_lower(last.substr(dot + 1));
  if (listed(kImageExtensions, extension)) return PreviewKind::Image;
  if (listed(kTextExtensions, extension)) return PreviewKind::Text;
  if (listed(kDefaultProgramExtensions, extension)) return PreviewKind::DefaultProgram;
  return PreviewKind::NoPreview;
}

std::string text_preview(std::span<const std::byte> bytes) {
  const std::size_t taken = std::min(bytes.size(), kTextPreviewBytes);
  std::u32string text = crlf_line_ends(decode_text(bytes, taken));
  // Compares the full size, not taken, because taken equals the limit both for a file of exactly
  // that size and for a longer one.
  if (bytes.size() > kTextPreviewBytes) text += utf8_to_utf32_lossy(kTruncationNote);
  // Runs last so that it sees the final text; tabs and the CRLF pairs stay, and other control
  // characters become one visible dot apiece.
  std::replace_if(text.begin(), text.end(), is_hidden_control, kControlStandIn);
  return utf32_to_utf8(text);
}

std::string unsupported_picture_text() { return std::string(tr("Nieobsługiwany albo uszkodzony obraz.")); }

std::expected<DisplaySize, std::string> preview_display_size(std::uint32_t width, std::uint32_t height, ImageFit fit,
                                                             std::uint32_t limit) {
  // Zero sides are refused before the divisions below, and the product is taken in 64 bits because
  // two 32-bit sides can overflow 32.
  if (width == 0 || height == 0 || std::uint64_t{width} * height > kImagePreviewMaxPixels) {
    return std::unexpected(too_large(width, height));
  }
  // FitHeight may enlarge, and the other fit stops at 1.0. With a limit of 800, a 400-pixel-high
  // picture gets scale 2.0 under FitHeight.
  const double scale = fit == ImageFit::FitHeight ? static_cast<double>(limit) / height
                                                  : std::min(static_cast<double>(limit) / std::max(width, height), 1.0);
  const DisplaySize shown{scaled_side(width, scale), scaled_side(height, scale), scale};
  // A second limit is needed because FitHeight does not bound the width: 10000×100 at a limit of
  // 1000 would become 100000×1000.
  if (std::uint64_t{shown.width} * shown.height > kImagePreviewMaxDisplayPixels) {
    return std::unexpected(too_large(width, height));
  }
  return shown;
}

std::expected<PreviewImage, std::string> decode_image_preview(std::span<const std::byte> bytes, ImageFit fit,
                                                              std::uint32_t limit) {
  if (!is_png(bytes) && !is_bmp(bytes)) return decode_with_system_imaging(bytes, fit, limit);
  // The size has to be known before decoding, since RowScaler needs both source and display sizes
  // to place the first row.
  const auto size = picture_size(bytes);
  if (!size) return std::unexpected(unsupported_picture_text());
  const auto shown = preview_display_size(size->width, size->height, fit, limit);
  if (!shown) return std::unexpected(shown.error());
  RowScaler scaler(size->width, size->height, shown->width, shown->height);
  // Holds the scaler by reference, so the scaler must outlive the decoding call.
  const PngRowSink sink = [&scaler](std::span<const std::uint8_t> rgba) { scaler.add_row(rgba); };
  const Status decoded = is_png(bytes) ? png_decode_rows(bytes, kImagePreviewMaxPixels, sink)
                                       : bmp_decode_rows(bytes, kImagePreviewMaxPixels, sink);
  // Damage found part way through discards the rows already scaled; no partly filled bitmap is
  // returned.
  if (!decoded) return std::unexpected(unsupported_picture_text());
  return PreviewImage{scaler.take(), size->width, size->height, shown->width, shown->height};
}

}  // namespace kovra
