// The preview decoders over any bytes: a picture either decodes to exactly its stated number of
// rows of its stated width or is refused, the scaled bitmap always holds its display size, and
// text always becomes valid UTF-8. A preview worker's reply is read as a whole or refused. Pictures are kept small enough that one input stays quick.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base/text.hpp"
#include "core/codecs/bmp_decode.hpp"
#include "core/codecs/png_decode.hpp"
#include "core/codecs/preview_decode.hpp"
#include "core/services/pdf_preview_protocol.hpp"

namespace {

constexpr std::uint64_t kFuzzMaxPixels = 1u << 20;
constexpr std::uint32_t kFuzzBoxLimit = 64;

void check_png(std::span<const std::byte> bytes) {
  const auto header = kovra::png_read_header(bytes);
  std::uint64_t rows = 0;
  const auto decoded = kovra::png_decode_rows(bytes, kFuzzMaxPixels, [&](std::span<const std::uint8_t> rgba) {
    if (!header || rgba.size() != std::size_t{header->width} * 4) __builtin_trap();
    ++rows;
  });
  if (header && rows > header->height) __builtin_trap();
  if (decoded && (!header || rows != header->height)) __builtin_trap();
}

std::uint64_t stated_pixels(std::span<const std::byte> bytes) {
  if (const auto header = kovra::png_read_header(bytes)) return std::uint64_t{header->width} * header->height;
  if (const auto size = kovra::bmp_read_size(bytes)) return std::uint64_t{size->width} * size->height;
  return 0;
}

void check_image(std::span<const std::byte> bytes) {
  if (stated_pixels(bytes) > kFuzzMaxPixels) return;
  for (const auto fit : {kovra::ImageFit::Box, kovra::ImageFit::FitHeight}) {
    const auto image = kovra::decode_image_preview(bytes, fit, kFuzzBoxLimit);
    if (!image) continue;
    if (image->display_width == 0 || image->display_height == 0) __builtin_trap();
    if (image->pixels.size() != std::size_t{image->display_width} * image->display_height * 4) __builtin_trap();
  }
}

void check_reply(std::span<const std::byte> bytes) {
  const auto pages = kovra::read_preview_reply(bytes);
  if (!pages) return;
  if (pages->pages.size() > kovra::kPreviewBatchPages) __builtin_trap();
  for (const auto& page : pages->pages) {
    if (page.index >= pages->page_count) __builtin_trap();
    if (page.pixels.size() != std::size_t{page.width} * page.height * 4) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::as_bytes(std::span(data, size));
  check_png(bytes);
  check_image(bytes);
  check_reply(bytes);
  if (!kovra::is_valid_utf8(kovra::text_preview(bytes))) __builtin_trap();
  return 0;
}
