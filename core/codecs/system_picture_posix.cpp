#include "core/codecs/system_picture.hpp"

namespace kovra {

// No system imaging component to ask here.
std::expected<PreviewImage, std::string> decode_with_system_imaging(std::span<const std::byte>, ImageFit,
                                                                    std::uint32_t) {
  return std::unexpected(unsupported_picture_text());
}

}  // namespace kovra
