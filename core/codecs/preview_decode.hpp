// The pure helpers that turn a file held in memory into something a preview can show: how a
// file is shown by its name, its first mebibyte as display text, and a picture decoded and
// scaled into premultiplied BGRA. None keeps state, touches a window or writes a file.
//
//   switch (entry_preview_kind(name)) {
//     case PreviewKind::Text: show(text_preview(bytes)); break;
//     case PreviewKind::Image: {
//       auto image = decode_image_preview(bytes, ImageFit::Box, kEntryPreviewImageLimit);
//       ...  // image->pixels, or image.error() ready to show
//
// Pictures: PNG and BMP are decoded here, row by row into the scaled bitmap, so the only pixel
// buffer is the display-size one; other picture formats (JPEG, GIF, TIFF, ICO, WebP...) go to
// the system's imaging decoder where there is one (system_picture.hpp), else answer the
// unsupported-picture text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

enum class PreviewKind : std::uint8_t { Image = 0, Text = 1, DefaultProgram = 2, NoPreview = 3 };

// Box: the larger side is brought down to the limit, never enlarged. FitHeight: the height is
// brought to the limit, up or down.
enum class ImageFit : std::uint8_t { Box, FitHeight };

// A decoded picture: display_width × display_height × 4 bytes of premultiplied blue, green, red,
// alpha, rows top-down; width and height as stored in the file.
struct PreviewImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t display_width = 0;
  std::uint32_t display_height = 0;
};

// Text previews read at most this much of a file.
inline constexpr std::size_t kTextPreviewBytes = 1'048'576;
// Pictures with more pixels than this are refused before any pixel is decoded.
inline constexpr std::uint64_t kImagePreviewMaxPixels = 60'000'000;
// The largest bitmap a preview makes (fit-height can enlarge a very wide picture past it).
inline constexpr std::uint64_t kImagePreviewMaxDisplayPixels = 16'777'216;
// The box limit of the archive entry preview.
inline constexpr std::uint32_t kEntryPreviewImageLimit = 2400;

PreviewKind entry_preview_kind(std::string_view name);

// The size a picture of width × height is shown at, at least 1 × 1; the too-large text for a
// picture of no or too many pixels, or one whose bitmap would grow past the display limit.
struct DisplaySize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;
};
std::expected<DisplaySize, std::string> preview_display_size(std::uint32_t width, std::uint32_t height, ImageFit fit,
                                                             std::uint32_t limit);
// "Nieobsługiwany albo uszkodzony obraz." in the active language.
std::string unsupported_picture_text();

// UTF-8 display text: a UTF-8 or UTF-16LE byte-order mark is honoured, text that is not UTF-8
// is read as Windows-1250; line ends become CR LF, control characters "·", and a note follows
// when the file is longer than kTextPreviewBytes.
std::string text_preview(std::span<const std::byte> bytes);

// The picture, or a translated error text ready to be shown in its place.
std::expected<PreviewImage, std::string> decode_image_preview(std::span<const std::byte> bytes, ImageFit fit,
                                                              std::uint32_t limit);

}  // namespace kovra
