// What the previews keep between messages: the safe PDF preview while it is open, the archive
// entry last previewed (which "Otwórz w programie…" and "Zapisz jako…" act on), and the image
// the preview shows with how far its pages are scrolled (the painter clamps both).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/services/pdf_preview_run.hpp"
#include "gui/screens/preview/pdf_preview.hpp"

namespace kovra::gui {

// A decoded preview image: 32-bit pixels (blue, green, red, unused) in top-down rows.
struct PreviewImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// One archive entry read into memory for the preview: its name in the archive and its bytes.
struct PreviewedEntry {
  std::string name;
  SharedDocument bytes;
};

struct PreviewFlowState {
  std::optional<PdfPreviewState> pdf;
  std::optional<PreviewedEntry> entry;
  std::optional<PreviewImage> image;
  std::int32_t scroll_offset = 0;
  std::int32_t scroll_maximum = 0;
};

}  // namespace kovra::gui
