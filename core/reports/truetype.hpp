// A reader of TrueType and OpenType font files, as far as the PDF reports measure and embed
// text: units per em, the character map (formats 4 and 12 of the Unicode subtables), horizontal
// advances, the head table's bounding box and the vertical metrics of hhea and OS/2. Font files
// come from outside the program, so every offset and count is checked against the file before
// it is used; a face never reads outside the bytes it was given.
//
//   auto face = TrueTypeFace::parse(bytes);            // bytes must outlive the face
//   if (!face) return font_parse_error_name(face.error());
//   const auto glyph = face->glyph_index(U'ą');        // none: the font has no such glyph
//   const std::uint16_t advance = glyph ? face->glyph_advance(*glyph).value_or(0) : 0;
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kovra {

// Why a file gives no face. The names are the ones reports show after "PDF font: ".
enum class FontParseError : std::uint8_t {
  MalformedFont,         // a table or the directory runs past the file, or holds impossible values
  UnknownMagic,          // not a TrueType, OpenType or collection file
  FaceIndexOutOfBounds,  // a collection without the asked face
  NoHeadTable,
  NoHheaTable,
  NoMaxpTable,
};

std::string_view font_parse_error_name(FontParseError error);

struct FontBoundingBox {
  std::int16_t x_min = 0;
  std::int16_t y_min = 0;
  std::int16_t x_max = 0;
  std::int16_t y_max = 0;
};

// The OS/2 fields that pick a font's ascender and descender; absent when the table is missing
// or too short to hold them.
struct Os2Metrics {
  std::uint16_t version = 0;
  std::uint16_t fs_selection = 0;
  std::int16_t typo_ascender = 0;
  std::int16_t typo_descender = 0;
  std::uint16_t win_ascent = 0;
  std::uint16_t win_descent = 0;
};

class TrueTypeFace {
 public:
  // Face `index` of a file; only collections (.ttc) have faces beyond 0.
  static std::expected<TrueTypeFace, FontParseError> parse(std::span<const std::byte> file, std::uint32_t index = 0);

  std::uint16_t units_per_em() const { return units_per_em_; }
  FontBoundingBox bounding_box() const { return box_; }
  std::int16_t hhea_ascender() const { return hhea_ascender_; }
  std::int16_t hhea_descender() const { return hhea_descender_; }
  const std::optional<Os2Metrics>& os2() const { return os2_; }
  std::uint16_t glyph_count() const { return glyph_count_; }

  // None when no Unicode subtable of format 4 or 12 maps the character to a glyph other than 0.
  std::optional<std::uint16_t> glyph_index(char32_t character) const;
  // None for a glyph beyond the font's count or a font without usable horizontal metrics.
  std::optional<std::uint16_t> glyph_advance(std::uint16_t glyph) const;

 private:
  struct CharMap {
    std::uint16_t format = 0;
    std::span<const std::byte> table;  // the subtable, cut to its own length
  };

  std::span<const std::byte> hmtx_;  // numberOfHMetrics records, or empty
  std::vector<CharMap> char_maps_;   // the usable Unicode subtables in file order
  std::optional<Os2Metrics> os2_;
  FontBoundingBox box_;
  std::uint16_t units_per_em_ = 0;
  std::uint16_t glyph_count_ = 0;
  std::int16_t hhea_ascender_ = 0;
  std::int16_t hhea_descender_ = 0;
};

}  // namespace kovra
