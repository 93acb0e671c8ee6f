/*
 * Checks what a preview shows for an archive entry: the kind chosen from its name, the text
 * decoded from its bytes, and the scaled picture made from a PNG or a bitmap. Inputs are built in
 * memory by small helpers, and pictures come back as premultiplied BGRA at the display size, read
 * through the pixel helper. The size rule is also tested on its own, without any file. Refusals
 * are compared with the exact Polish message, so rewording one in the decoder means changing it
 * here too.
 */
#include "core/codecs/preview_decode.hpp"

#include <gtest/gtest.h>

#include "core/base/le_bytes.hpp"
#include "core/codecs/png_encode.hpp"

namespace kovra {
namespace {

using Bytes = std::vector<std::byte>;

// A plain literal ends at its first zero byte, so callers with zeros inside pass a string_view
// with an explicit length.
Bytes bytes_of(std::string_view text) {
  Bytes out;
  append_bytes(out, text);
  return out;
}

TEST(PreviewDecodeTest, KindFollowsTheLastExtension) {
  // Only the part after the last dot counts, in any letter case: backup.tar.gz is judged by gz. A
  // leading dot alone starts no extension, so .pdf has no preview, and neither does a name that
  // ends in a dot or a slash.
  const std::vector<std::pair<std::string_view, PreviewKind>> cases{
      {"zdjecia/IMG_1.JPEG", PreviewKind::Image}, {"a.png", PreviewKind::Image},
      {"notes/README.TXT", PreviewKind::Text},    {"C:\\dir\\x.json", PreviewKind::Text},
      {"raport.pdf", PreviewKind::DefaultProgram}, {"a.docx", PreviewKind::DefaultProgram},
      {"backup.tar.gz", PreviewKind::NoPreview},  {"Makefile", PreviewKind::NoPreview},
      {".pdf", PreviewKind::NoPreview},           {"dir/..", PreviewKind::NoPreview},
      {"folder/", PreviewKind::NoPreview},        {"", PreviewKind::NoPreview},
      {"a.markdown", PreviewKind::NoPreview},     {"a.", PreviewKind::NoPreview},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(entry_preview_kind(name), kind) << name;
}

TEST(PreviewDecodeTest, TextIsDecodedAndShownSafely) {
  // A UTF-8 mark is dropped, and FF FE selects UTF-16LE, where the unit D800 has no partner and
  // becomes U+FFFD. Bytes that are not valid UTF-8 are read as Windows-1250, so B9 gives ą. A lone
  // LF becomes CRLF, while a lone CR and an existing CRLF stay as they are. Control characters
  // show as a middle dot, except tab and line ends.
  const std::vector<std::pair<Bytes, std::string>> cases{
      {bytes_of("\xEF\xBB\xBFza\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"), "zażółć"},
      {bytes_of(std::string_view("\xFF\xFE" "a\0\x05\x01" "\x00\xD8x", 8)), "aą\uFFFD"},  // lone surrogate, odd byte
      {bytes_of("\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF\xA3"), "ąćęłńóśźżŁ"},
      {bytes_of("a\rb\nc\r\nd"), "a\rb\r\nc\r\nd"},
      {bytes_of(std::string_view("x\0y\x1B\tz\x7F", 7)), "x·y·\tz·"},
      {bytes_of("\xC2\x85"), "·"},  // U+0085, a C1 control
      {{}, ""},
  };
  for (const auto& [bytes, shown] : cases) EXPECT_EQ(text_preview(bytes), shown) << shown;
}

TEST(PreviewDecodeTest, TextStopsAfterOneMebibyteWithANote) {
  const std::string note = "\r\n\r\n[… pokazano pierwszy 1 MB pliku]";
  // Text of exactly the limit gets no note; the one byte added below is dropped and replaced by
  // the note. ASCII keeps one byte per character, so the sizes can be compared directly.
  Bytes exact(kTextPreviewBytes, std::byte{'a'});
  EXPECT_EQ(text_preview(exact).size(), kTextPreviewBytes);
  exact.push_back(std::byte{'b'});
  const std::string shown = text_preview(exact);
  EXPECT_EQ(shown, std::string(kTextPreviewBytes, 'a') + note);
}

// A picture of stripes: columns left of `split` in the first colour, the rest in the second.
Bytes striped_png(std::uint32_t width, std::uint32_t height, std::uint32_t split, std::array<std::uint8_t, 4> first,
                  std::array<std::uint8_t, 4> second) {
  std::vector<std::uint8_t> scanlines;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Filter type 0, so the RGBA bytes that follow are stored as they are.
    scanlines.push_back(0);
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto& c = x < split ? first : second;
      scanlines.insert(scanlines.end(), c.begin(), c.end());
    }
  }
  return png_encode_scanlines({width, height, 8, PngColour::rgba}, scanlines);
}

std::array<std::uint8_t, 4> pixel(const PreviewImage& image, std::uint32_t x, std::uint32_t y) {
  // Rows are display_width pixels long, not the source width, and there is no padding between
  // them. In a 100x50 image, (99, 49) starts at (4900 + 99) * 4 = 19996, the last pixel of 20000
  // bytes.
  const std::size_t at = (std::size_t{y} * image.display_width + x) * 4;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

TEST(PreviewDecodeTest, ImageKeepsSmallPicturesAndGivesPremultipliedBgra) {
  // Opaque red comes back as 0, 0, 255, 255 in BGRA order. Blue at alpha 128 is multiplied by its
  // alpha, 255 * 128 / 255 = 128, giving 128, 0, 0, 128.
  const auto image = decode_image_preview(striped_png(100, 50, 50, {255, 0, 0, 255}, {0, 0, 255, 128}), ImageFit::Box,
                                          kEntryPreviewImageLimit);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 100u);
  EXPECT_EQ(image->display_width, 100u);
  EXPECT_EQ(image->display_height, 50u);
  ASSERT_EQ(image->pixels.size(), 100u * 50 * 4);
  EXPECT_EQ(pixel(*image, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(*image, 99, 49), (std::array<std::uint8_t, 4>{128, 0, 0, 128}));
}

TEST(PreviewDecodeTest, ImageScalesByAveragingOrEnlarges) {
  struct Case {
    std::uint32_t width, height;
    ImageFit fit;
    std::uint32_t limit, display_width, display_height;
  };
  // Box only shrinks: 4800x1200 in 2400 is halved to 2400x600. FitHeight sets the height to the
  // limit and may enlarge: 100x50 at 200 becomes 400x200, wider than the limit itself.
  const std::vector<Case> cases{
      {4800, 1200, ImageFit::Box, 2400, 2400, 600},
      {2, 2, ImageFit::Box, 1, 1, 1},
      {100, 50, ImageFit::FitHeight, 200, 400, 200},
      {30, 60, ImageFit::FitHeight, 20, 10, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // White left half, transparent right half: a picture cut in the middle keeps its halves.
    const auto png = striped_png(c.width, c.height, c.width / 2, {255, 255, 255, 255}, {0, 0, 0, 0});
    const auto image = decode_image_preview(png, c.fit, c.limit);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->display_width, c.display_width);
    EXPECT_EQ(image->display_height, c.display_height);
    if (c.display_width == 1) {
      // Two opaque white and two transparent pixels average to 510 / 4 = 127.5 in each channel,
      // rounded to 128. Colour and alpha agree because the values are premultiplied.
      EXPECT_EQ(pixel(*image, 0, 0), (std::array<std::uint8_t, 4>{128, 128, 128, 128}));
    } else {
      // The corners lie far from the seam between the halves, so blending there cannot change
      // them.
      EXPECT_EQ(pixel(*image, 0, c.display_height - 1), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
      EXPECT_EQ(pixel(*image, c.display_width - 1, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    }
  }
}

TEST(PreviewDecodeTest, ImageRefusesTooLargeAndUndecodablePictures) {
  const std::string unsupported = "Nieobsługiwany albo uszkodzony obraz.";
  const Bytes rows(1);
  const Bytes whole = striped_png(8, 8, 4, {1, 2, 3, 4}, {5, 6, 7, 8});
  // Removes the 12 bytes of IEND, the 4 of the CRC before it and 4 bytes of data. The header stays
  // whole, so the failure comes from decoding and not from the size.
  const Bytes truncated(whole.begin(), whole.end() - 20);
  // The first two files have no scanlines, yet the size message is expected, so the stated size
  // must be judged before the pixel data. The 60000x1 picture is small itself, but fitted to
  // height 1000 it would be 60,000,000 pixels wide.
  const std::vector<std::tuple<Bytes, ImageFit, std::string>> cases{
      {png_encode_scanlines({8000, 8000, 8, PngColour::rgb}, {}), ImageFit::Box,
       "Obraz 8000×8000 jest za duży do podglądu."},
      {png_encode_scanlines({60'000, 1, 8, PngColour::rgb}, {}), ImageFit::FitHeight,
       "Obraz 60000×1 jest za duży do podglądu."},
      {truncated, ImageFit::Box, unsupported},
      {bytes_of("\xFF\xD8\xFF\xE0 a JPEG"), ImageFit::Box, unsupported},
      {{}, ImageFit::Box, unsupported},
  };
  for (const auto& [bytes, fit, message] : cases) {
    const auto image = decode_image_preview(bytes, fit, 1000);
    ASSERT_FALSE(image) << message;
    EXPECT_EQ(image.error(), message);
  }
}

// A bitmap: file and info headers, an optional palette or masks, then the rows as given.
Bytes bitmap(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
             const Bytes& table, const Bytes& rows) {
  Bytes out;
  append_bytes(out, "BM");
  // The file size field stays 0, and so do the reserved bytes after it; the decoder has to accept
  // that, since the valid bitmaps below are built this way too.
  append_le<std::uint32_t>(out, 0);
  append_le<std::uint32_t>(out, 0);
  // Offset of the first row: the 14-byte file header, the 40-byte info header, then the palette or
  // masks.
  append_le<std::uint32_t>(out, static_cast<std::uint32_t>(14 + 40 + table.size()));
  append_le<std::uint32_t>(out, 40);
  append_le<std::uint32_t>(out, static_cast<std::uint32_t>(width));
  // A negative height marks rows stored top-down; the cast keeps its bits, so -1 is written as
  // 0xFFFFFFFF.
  append_le<std::uint32_t>(out, static_cast<std::uint32_t>(height));
  append_le<std::uint16_t>(out, 1);
  append_le<std::uint16_t>(out, bits);
  append_le<std::uint32_t>(out, compression);
  for (int i = 0; i < 3; ++i) append_le<std::uint32_t>(out, 0);
  // Palette entries take 4 bytes, so an 8-byte table states 2 colours. Above 8 bits the table
  // holds masks, which are not counted.
  append_le<std::uint32_t>(out, bits <= 8 ? static_cast<std::uint32_t>(table.size() / 4) : 0);  // colours used
  append_le<std::uint32_t>(out, 0);
  append_bytes(out, table);
  append_bytes(out, rows);
  return out;
}

Bytes values(std::initializer_list<int> list) {
  Bytes out;
  for (const int v : list) out.push_back(static_cast<std::byte>(v));
  return out;
}

TEST(PreviewDecodeTest, BitmapsOfEachDepthAndRowOrder) {
  using Pixel = std::array<std::uint8_t, 4>;
  struct Case {
    const char* name;
    Bytes file;
    Pixel top_left, bottom_right;
  };
  // Rows are padded to 4 bytes, and with a positive height the first stored row is the bottom one,
  // so 4, 5, 6 ends up on top. The masks pick red from the third byte, green from the second and
  // blue from the first; the fourth has no mask, so alpha is 255 and not 40. The 16-bit value
  // 0x7C1F has red 31, green 0 and blue 31, and 31 widens to 255.
  const std::vector<Case> cases{
      {"24-bit bottom-up", bitmap(1, 2, 24, 0, {}, values({1, 2, 3, 0, 4, 5, 6, 0})), {4, 5, 6, 255}, {1, 2, 3, 255}},
      {"8-bit palette top-down", bitmap(2, -1, 8, 0, values({9, 8, 7, 0, 6, 5, 4, 0}), values({1, 0, 0, 0})),
       {6, 5, 4, 255}, {9, 8, 7, 255}},
      {"32-bit masks with no alpha mask", bitmap(1, 1, 32, 3, values({0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0}),
                                                 values({10, 20, 30, 40})),
       {10, 20, 30, 255}, {10, 20, 30, 255}},
      {"16-bit 5-5-5", bitmap(1, 1, 16, 0, {}, values({0x1F, 0x7C, 0, 0})), {255, 0, 255, 255}, {255, 0, 255, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = decode_image_preview(c.file, ImageFit::Box, 100);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(pixel(*image, 0, 0), c.top_left);
    EXPECT_EQ(pixel(*image, image->display_width - 1, image->display_height - 1), c.bottom_right);
  }
}

TEST(PreviewDecodeTest, DisplaySizeRuleSharedByEveryDecoder) {
  const auto box = preview_display_size(4800, 1200, ImageFit::Box, 2400);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->width, 2400u);
  EXPECT_EQ(box->height, 600u);
  // Exact comparison works here because 2400 / 4800 = 0.5 has an exact binary form.
  EXPECT_EQ(box->scale, 0.5);
  const auto kept = preview_display_size(100, 50, ImageFit::Box, 2400);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->scale, 1.0);
  // A zero side is refused with the same message as a picture of 64 million pixels, so callers
  // have one refusal to handle.
  for (const auto& [width, height] : {std::pair{0u, 5u}, std::pair{5u, 0u}, std::pair{8000u, 8000u}}) {
    const auto refused = preview_display_size(width, height, ImageFit::Box, 2400);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Obraz " + std::to_string(width) + "×" + std::to_string(height) +
                                   " jest za duży do podglądu.");
  }
}

TEST(PreviewDecodeTest, DamagedBitmapsAreRefused) {
  // Each file breaks one rule. A 24-bit row of 4 pixels is 12 bytes, so four rows need 48 and 47
  // is one short. Compression 1 is run-length coding, and a 4-byte palette has one entry, which
  // makes index 1 the first invalid one.
  const std::vector<std::pair<const char*, Bytes>> cases{
      {"rows beyond the file", bitmap(4, 4, 24, 0, {}, Bytes(47))},
      {"run-length compressed", bitmap(1, 1, 8, 1, values({0, 0, 0, 0}), values({0, 0, 0, 0}))},
      {"palette index beyond the palette", bitmap(1, 1, 8, 0, values({0, 0, 0, 0}), values({1, 0, 0, 0}))},
      {"zero width", bitmap(0, 1, 24, 0, {}, Bytes(4))},
      {"palette longer than the depth allows", [] {
         // Twelve bytes are 3 palette entries, while 1-bit pixels can address only 2.
         return bitmap(1, 1, 1, 0, Bytes(12), Bytes(4));
       }()},
      {"headers cut", Bytes{std::byte{'B'}, std::byte{'M'}, std::byte{0}}},
  };
  for (const auto& [name, file] : cases) {
    const auto image = decode_image_preview(file, ImageFit::Box, 100);
    ASSERT_FALSE(image) << name;
    EXPECT_EQ(image.error(), "Nieobsługiwany albo uszkodzony obraz.") << name;
  }
}

}  // namespace
}  // namespace kovra
