#include "gui/widgets/logo.hpp"

namespace kovra::gui {

// Natively there is no window to paint and no imaging component: nothing decodes.
std::optional<LogoBitmap> decode_png_to_height(std::span<const std::uint8_t>, std::int32_t) { return std::nullopt; }

}  // namespace kovra::gui
