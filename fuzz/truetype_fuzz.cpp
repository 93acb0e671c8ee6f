// The font reader on arbitrary bytes (report fonts are files from outside the program): parsing,
// every character lookup and advance must stay inside the file, and a face that parses must
// carry the report engine through wrapping and a whole PDF document without a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/reports/pdf_document.hpp"
#include "core/reports/truetype.hpp"

namespace {

void query_face(const kovra::TrueTypeFace& face) {
  if (face.units_per_em() < 16 || face.glyph_count() == 0) std::abort();
  for (char32_t c = 0; c < 0x300; ++c) {
    const auto glyph = face.glyph_index(c);
    if (glyph && *glyph == 0) std::abort();
  }
  for (const char32_t c : {0xFFFFu, 0x10000u, 0x1F600u, 0x10FFFFu}) (void)face.glyph_index(c);
  for (std::uint32_t glyph = 0; glyph <= 0xFFFF; glyph += glyph < 512 ? 1 : 251) {
    (void)face.glyph_advance(static_cast<std::uint16_t>(glyph));
  }
}

void render_with(const std::vector<std::byte>& file) {
  kovra::ReportFonts fonts;
  for (auto& font : fonts.files) font = file;
  auto report = kovra::parse_report_fonts(fonts);
  if (!report) return;
  (void)kovra::pdf_paragraph(*report, "Zażółć gęślą jaźń \xF0\x9F\x98\x80 0123456789abcdef", 10,
                             kovra::ReportFont::Regular, 2);
  (void)kovra::pdf_boxed_text(*report, "0123456789abcdef0123456789abcdef", kovra::ReportFont::Mono, 10);
  if (!kovra::render_pdf_document(std::move(*report), fonts, "t")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::as_bytes(std::span(data, size));
  for (const std::uint32_t index : {0u, 1u}) {
    const auto face = kovra::TrueTypeFace::parse(bytes, index);
    if (!face) continue;
    query_face(*face);
    if (index == 0 && size <= 64 * 1024) render_with(std::vector<std::byte>(bytes.begin(), bytes.end()));
  }
  return 0;
}
