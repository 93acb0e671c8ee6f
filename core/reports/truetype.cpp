/*
 * Turns the bytes of a font file into a face that can answer character and advance lookups.
 * Parsing goes from the file's magic to the start of one face, then through its table directory to
 * six known tables, whose fields are read through a bounds-checked big-endian view. Checks made
 * while parsing are what let the lookups dereference their reads without testing them again, so
 * the two sides must change together. The face keeps spans into the caller's bytes and copies no
 * table. A missing or malformed required table fails the parse, while unusable cmap, hmtx or OS/2
 * data only leaves the matching answers empty.
 */
#include "core/reports/truetype.hpp"

#include <algorithm>
#include <array>

namespace kovra {

namespace {

// Big-endian fields of a font file, each read only when it lies wholly inside the bytes.
class FontBytes {
 public:
  explicit FontBytes(std::span<const std::byte> bytes) : bytes_(bytes) {}

  std::size_t size() const { return bytes_.size(); }
  // Compares by subtraction because at + length could wrap for large values. With 10 bytes, at 8
  // and length 4 fail since 4 > 10 - 8, while at 10 and length 0 pass.
  bool holds(std::size_t at, std::size_t length) const { return at <= bytes_.size() && length <= bytes_.size() - at; }

  std::optional<std::uint16_t> u16(std::size_t at) const {
    if (!holds(at, 2)) return std::nullopt;
    return static_cast<std::uint16_t>((byte_at(at) << 8) | byte_at(at + 1));
  }
  // Built from two u16 reads, so a field with only its first half inside the bytes gives nothing.
  std::optional<std::uint32_t> u32(std::size_t at) const {
    const auto high = u16(at);
    const auto low = u16(at + 2);
    if (!high || !low) return std::nullopt;
    return (static_cast<std::uint32_t>(*high) << 16) | *low;
  }
  std::optional<std::int16_t> i16(std::size_t at) const {
    const auto value = u16(at);
    if (!value) return std::nullopt;
    return static_cast<std::int16_t>(*value);
  }
  std::optional<std::span<const std::byte>> slice(std::size_t at, std::size_t length) const {
    if (!holds(at, length)) return std::nullopt;
    return bytes_.subspan(at, length);
  }

 private:
  unsigned byte_at(std::size_t at) const { return std::to_integer<unsigned>(bytes_[at]); }

  std::span<const std::byte> bytes_;
};

// Packs four characters in file order, first one highest, so "head" becomes 0x68656164 and
// compares directly with a u32 read. The array of 5 holds the four characters and the terminating
// zero. Being constexpr, it can also supply the case labels in table_slot.
constexpr std::uint32_t tag(const char (&name)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(name[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(name[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(name[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(name[3]));
}

constexpr std::uint32_t kTrueTypeMagic = 0x00010000;
constexpr std::uint32_t kAppleTrueTypeMagic = tag("true");
constexpr std::uint32_t kOpenTypeMagic = tag("OTTO");
constexpr std::uint32_t kCollectionMagic = tag("ttcf");

constexpr std::size_t kOffsetTableSize = 12;
constexpr std::size_t kTableRecordSize = 16;
constexpr std::size_t kHeadSize = 54;
constexpr std::size_t kHheaSize = 36;
constexpr std::size_t kMaxpSize = 6;
constexpr std::size_t kOs2MetricsSize = 78;  // up to usWinDescent, the end of a version-0 table
constexpr std::size_t kLongMetricSize = 4;
constexpr std::size_t kGroupSize = 12;       // one sequential map group of format 12
constexpr std::uint16_t kMinUnitsPerEm = 16;
constexpr std::uint16_t kMaxUnitsPerEm = 16384;

bool is_sfnt_magic(std::uint32_t magic) {
  return magic == kTrueTypeMagic || magic == kAppleTrueTypeMagic || magic == kOpenTypeMagic;
}

// Where face `index` starts: 0 for a single font, the collection's offset for that face.
std::expected<std::size_t, FontParseError> face_offset(const FontBytes& file, std::uint32_t index) {
  const auto magic = file.u32(0);
  if (!magic) return std::unexpected(FontParseError::MalformedFont);
  // A single font has only face 0, so another index is refused here rather than ignored.
  if (is_sfnt_magic(*magic)) {
    if (index != 0) return std::unexpected(FontParseError::FaceIndexOutOfBounds);
    return 0;
  }
  if (*magic != kCollectionMagic) return std::unexpected(FontParseError::UnknownMagic);
  const auto count = file.u32(8);
  if (!count) return std::unexpected(FontParseError::MalformedFont);
  if (index >= *count) return std::unexpected(FontParseError::FaceIndexOutOfBounds);
  // The face offsets are 4-byte entries that follow the 12-byte collection header, so face 2 is
  // read at 12 + 4 * 2 = 20. The value found is not checked here; read_table_directory does that
  // when it reads from it.
  const auto offset = file.u32(12 + std::size_t{4} * index);
  if (!offset) return std::unexpected(FontParseError::MalformedFont);
  return *offset;
}

struct Tables {
  std::optional<std::span<const std::byte>> head, hhea, maxp, hmtx, cmap, os2;
};

// Returns a pointer into the caller's Tables so the directory loop can both test and fill the
// slot; null means the face does not use that table.
std::optional<std::span<const std::byte>>* table_slot(Tables& tables, std::uint32_t name) {
  switch (name) {
    case tag("head"): return &tables.head;
    case tag("hhea"): return &tables.hhea;
    case tag("maxp"): return &tables.maxp;
    case tag("hmtx"): return &tables.hmtx;
    case tag("cmap"): return &tables.cmap;
    case tag("OS/2"): return &tables.os2;
    default: return nullptr;
  }
}

std::expected<Tables, FontParseError> read_table_directory(const FontBytes& file, std::size_t start) {
  const auto magic = file.u32(start);
  const auto count = file.u16(start + 4);
  if (!magic || !count) return std::unexpected(FontParseError::MalformedFont);
  if (!is_sfnt_magic(*magic)) return std::unexpected(FontParseError::UnknownMagic);
  // Covers the whole record array at once, which is why the loop below dereferences its u32 reads
  // unchecked. Three tables need 12 + 3 * 16 = 60 bytes from the start of the face.
  if (!file.holds(start + kOffsetTableSize, *count * kTableRecordSize)) {
    return std::unexpected(FontParseError::MalformedFont);
  }
  Tables tables;
  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t record = start + kOffsetTableSize + i * kTableRecordSize;
    auto* slot = table_slot(tables, *file.u32(record));
    // Skipping happens before the range check, so an unused table or a repeated tag with a bad
    // offset does not fail the font.
    if (slot == nullptr || slot->has_value()) continue;  // the first record of a tag counts
    // Table offsets count from the start of the file, not of the face, so the faces of a
    // collection can point at the same table.
    const auto table = file.slice(*file.u32(record + 8), *file.u32(record + 12));
    if (!table) return std::unexpected(FontParseError::MalformedFont);
    *slot = *table;
  }
  return tables;
}

// Platform 0 is Unicode in every encoding; platform 3 is Windows, where 1 is the Basic
// Multilingual Plane and 10 is full Unicode.
bool is_unicode_encoding(std::uint16_t platform, std::uint16_t encoding) {
  return platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
}

// A format 4 subtable whose four segment arrays lie inside the cmap table. Its own 16-bit length
// is not trusted: large maps overflow it, so the subtable runs to the end of the cmap table.
std::optional<std::span<const std::byte>> segment_map(const FontBytes& cmap, std::size_t at) {
  // The min keeps the subtraction from wrapping when the offset lies past the table; the slice
  // then fails because its start is out of range.
  const auto table = cmap.slice(at, cmap.size() - std::min(at, cmap.size()));
  if (!table) return std::nullopt;
  const auto doubled = FontBytes(*table).u16(6);
  // The field at 6 is twice the segment count, so each of the four arrays takes that many bytes.
  // The arrays begin at 14 with 2 padding bytes after the first, so they end at 16 + 4 * doubled:
  // for 2 segments the field is 4 and 32 bytes are needed. segment_map_glyph reads all four
  // without further checks on the strength of this test.
  if (!doubled || *doubled % 2 != 0 || !FontBytes(*table).holds(16, std::size_t{4} * *doubled)) return std::nullopt;
  return table;
}

// A format 12 subtable whose groups lie inside its stated length.
std::optional<std::span<const std::byte>> sequential_map(const FontBytes& cmap, std::size_t at) {
  const auto length = cmap.u32(at + 4);
  if (!length) return std::nullopt;
  const auto table = cmap.slice(at, *length);
  if (!table) return std::nullopt;
  const auto groups = FontBytes(*table).u32(12);
  // Groups start at 16 and take 12 bytes each, so 2 groups need a stated length of at least 40.
  // sequential_map_glyph depends on this check.
  if (!groups || !FontBytes(*table).holds(16, std::size_t{kGroupSize} * *groups)) return std::nullopt;
  return table;
}

// Subtables of other formats or encodings, or that do not fit, are passed over.
template <class CharMap>
std::vector<CharMap> read_char_maps(std::span<const std::byte> table) {
  const FontBytes cmap(table);
  std::vector<CharMap> maps;
  const std::uint16_t count = cmap.u16(2).value_or(0);
  // The count needs no check of its own: records past the end of the table read as empty and are
  // skipped.
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t record = 4 + i * 8;
    const auto platform = cmap.u16(record);
    const auto encoding = cmap.u16(record + 2);
    const auto offset = cmap.u32(record + 4);
    if (!platform || !encoding || !offset || !is_unicode_encoding(*platform, *encoding)) continue;
    const auto format = cmap.u16(*offset);
    std::optional<std::span<const std::byte>> subtable;
    // An unreadable format is an empty optional, which equals neither 4 nor 12, so the subtable
    // stays empty and *format is not dereferenced below.
    if (format == 4) subtable = segment_map(cmap, *offset);
    if (format == 12) subtable = sequential_map(cmap, *offset);
    if (subtable) maps.push_back(CharMap{*format, *subtable});
  }
  return maps;
}

std::optional<Os2Metrics> read_os2(std::optional<std::span<const std::byte>> table) {
  if (!table || table->size() < kOs2MetricsSize) return std::nullopt;
  const FontBytes os2(*table);
  // The last field read is at 76 and ends at 78, exactly the size tested above, so none of these
  // reads can come back empty.
  return Os2Metrics{*os2.u16(0), *os2.u16(62), *os2.i16(68), *os2.i16(70), *os2.u16(74), *os2.u16(76)};
}

// Keeps the low 16 bits, which gives the modulo 65536 arithmetic that format 4 deltas need. Glyph
// 0 is the font's missing-glyph shape, so it is reported as no glyph.
std::optional<std::uint16_t> nonzero_glyph(std::uint32_t glyph) {
  const auto id = static_cast<std::uint16_t>(glyph & 0xFFFFu);
  if (id == 0) return std::nullopt;
  return id;
}

std::optional<std::uint16_t> segment_map_glyph(const FontBytes& table, char32_t character) {
  if (character > 0xFFFF) return std::nullopt;
  const std::size_t segments = *table.u16(6) / 2;
  const std::size_t ends = 14;
  const std::size_t starts = 16 + 2 * segments;
  const std::size_t deltas = starts + 2 * segments;
  const std::size_t range_offsets = deltas + 2 * segments;
  // The first segment whose end is not below the character.
  std::size_t low = 0;
  std::size_t high = segments;
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (*table.u16(ends + 2 * mid) < character) low = mid + 1; else high = mid;
  }
  // The search looks only at segment ends, so a character in the gap before the found segment has
  // to be turned away by its start.
  if (low == segments || *table.u16(starts + 2 * low) > character) return std::nullopt;
  const std::uint16_t delta = *table.u16(deltas + 2 * low);
  const std::uint16_t range_offset = *table.u16(range_offsets + 2 * low);
  // Without a range offset the delta is added directly. For character 0x41 and delta 0xFFE3 the
  // sum 0x10024 is cut to glyph 0x24, so a large delta works as a negative one.
  if (range_offset == 0) return nonzero_glyph(character + delta);
  // The range offset counts from its own entry, not from the start of the subtable. With 2
  // segments the range offsets start at 28; for segment 1, range offset 4, start 0x41 and
  // character 0x43, the glyph is read at 28 + 2 + 4 + 2 * 2 = 38. This position comes from file
  // data, so the read is checked.
  const std::size_t at = range_offsets + 2 * low + range_offset + 2 * (character - *table.u16(starts + 2 * low));
  const auto glyph = table.u16(at);
  // A stored 0 means no glyph and must be caught before the delta is added, which would turn it
  // into some other glyph.
  if (!glyph || *glyph == 0) return std::nullopt;
  return nonzero_glyph(std::uint32_t{*glyph} + delta);
}

std::optional<std::uint16_t> sequential_map_glyph(const FontBytes& table, char32_t character) {
  std::size_t low = 0;
  std::size_t high = *table.u32(12);
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    const std::size_t group = 16 + mid * kGroupSize;
    if (*table.u32(group + 4) < character) {
      low = mid + 1;
    } else if (*table.u32(group) > character) {
      high = mid;
    } else {
      // Glyphs run in step with the characters of a group: one starting at character 0x100 with
      // glyph 50 gives 0x105 glyph 55. A result above 0xFFFF is refused, not wrapped as in format
      // 4.
      const std::uint32_t glyph = *table.u32(group + 8) + (character - *table.u32(group));
      if (glyph > 0xFFFF) return std::nullopt;
      return nonzero_glyph(glyph);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view font_parse_error_name(FontParseError error) {
  switch (error) {
    case FontParseError::MalformedFont: return "MalformedFont";
    case FontParseError::UnknownMagic: return "UnknownMagic";
    case FontParseError::FaceIndexOutOfBounds: return "FaceIndexOutOfBounds";
    case FontParseError::NoHeadTable: return "NoHeadTable";
    case FontParseError::NoHheaTable: return "NoHheaTable";
    case FontParseError::NoMaxpTable: return "NoMaxpTable";
  }
  // Reached only for a value outside the enumerators, since the switch returns for every one of
  // them.
  return "MalformedFont";
}

std::expected<TrueTypeFace, FontParseError> TrueTypeFace::parse(std::span<const std::byte> file, std::uint32_t index) {
  const FontBytes bytes(file);
  const auto start = face_offset(bytes, index);
  if (!start) return std::unexpected(start.error());
  const auto tables = read_table_directory(bytes, *start);
  if (!tables) return std::unexpected(tables.error());
  if (!tables->head) return std::unexpected(FontParseError::NoHeadTable);
  if (!tables->hhea) return std::unexpected(FontParseError::NoHheaTable);
  if (!tables->maxp) return std::unexpected(FontParseError::NoMaxpTable);
  const FontBytes head(*tables->head);
  const FontBytes hhea(*tables->hhea);
  const FontBytes maxp(*tables->maxp);
  // Must come before the reads below, which dereference fields inside these minimum sizes.
  if (head.size() < kHeadSize || hhea.size() < kHheaSize || maxp.size() < kMaxpSize) {
    return std::unexpected(FontParseError::MalformedFont);
  }
  TrueTypeFace face;
  face.units_per_em_ = *head.u16(18);
  face.glyph_count_ = *maxp.u16(4);
  if (face.units_per_em_ < kMinUnitsPerEm || face.units_per_em_ > kMaxUnitsPerEm || face.glyph_count_ == 0) {
    return std::unexpected(FontParseError::MalformedFont);
  }
  face.box_ = {*head.i16(36), *head.i16(38), *head.i16(40), *head.i16(42)};
  face.hhea_ascender_ = *hhea.i16(4);
  face.hhea_descender_ = *hhea.i16(6);
  // Unusable metrics leave every advance unknown rather than failing the font.
  const std::size_t long_metrics = *hhea.u16(34);
  // Only the 4-byte long metrics are kept, so the size of hmtx_ also records how many there are;
  // glyph_advance relies on it being empty or a whole number of records.
  if (tables->hmtx && long_metrics > 0 && tables->hmtx->size() >= long_metrics * kLongMetricSize) {
    face.hmtx_ = tables->hmtx->first(long_metrics * kLongMetricSize);
  }
  if (tables->cmap) face.char_maps_ = read_char_maps<CharMap>(*tables->cmap);
  face.os2_ = read_os2(tables->os2);
  return face;
}

// Tries the maps in file order and takes the first glyph found. A character above 0xFFFF gets
// nothing from a format 4 map but can still be found in a later format 12 one. The result is not
// compared with the glyph count; glyph_advance does that.
std::optional<std::uint16_t> TrueTypeFace::glyph_index(char32_t character) const {
  for (const CharMap& map : char_maps_) {
    const FontBytes table(map.table);
    const auto glyph = map.format == 4 ? segment_map_glyph(table, character) : sequential_map_glyph(table, character);
    if (glyph) return glyph;
  }
  return std::nullopt;
}

std::optional<std::uint16_t> TrueTypeFace::glyph_advance(std::uint16_t glyph) const {
  if (hmtx_.empty() || glyph >= glyph_count_) return std::nullopt;
  // Glyphs past the long metrics share the advance of the last one.
  const std::size_t record = std::min<std::size_t>(glyph, hmtx_.size() / kLongMetricSize - 1);
  return FontBytes(hmtx_).u16(record * kLongMetricSize);
}

}  // namespace kovra
