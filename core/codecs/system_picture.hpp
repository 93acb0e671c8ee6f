// Pictures the program does not decode itself (JPEG, GIF, TIFF, ICO, WebP and whatever else the
// system's imaging component knows), decoded and scaled by that component into the same
// premultiplied BGRA bitmap as preview_decode.hpp's own decoders. Windows only: elsewhere every
// such picture answers the unsupported-picture text. Pure apart from the system's decoders;
// callable on any thread (it starts COM on the thread for itself when needed).
//
//   auto image = decode_with_system_imaging(bytes, ImageFit::Box, kEntryPreviewImageLimit);
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "core/codecs/preview_decode.hpp"

namespace kovra {

std::expected<PreviewImage, std::string> decode_with_system_imaging(std::span<const std::byte> bytes, ImageFit fit,
                                                                    std::uint32_t limit);

}  // namespace kovra
