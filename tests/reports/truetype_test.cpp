// The font reader on a small font built here (every cmap path and metric rule visible in the
// fixture), on the DejaVu stand-ins of the report fonts, and on broken files: each failure has
// its own name, and no file makes the reader look outside its bytes.
#include "core/reports/truetype.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/report_fonts.hpp"

namespace kovra {
namespace {

// Font files are big-endian, so the high byte goes first. Bits above the lowest 16 are dropped.
void put16(std::string& out, unsigned value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, value >> 16);
  put16(out, value & 0xFFFF);
}

std::string head_table() {
  // Fields left at zero are ones the tests do not depend on. The units per em sit at byte 18 and
  // the box at byte 36.
  std::string t(54, '\0');
  std::string fields;
  put16(fields, 1000);  // units per em
  t.replace(18, 2, fields);
  std::string box;
  // The box is x min, y min, x max, y max. Negative values are stored in two's complement: -50
  // becomes 0xFFCE.
  for (const int v : {-50, -200, 950, 800}) put16(box, static_cast<unsigned>(v) & 0xFFFF);
  t.replace(36, 8, box);
  return t;
}

std::string hhea_table(unsigned long_metrics) {
  std::string t(36, '\0');
  std::string metrics;
  // Ascender and descender lie side by side from byte 4, and the count of long metrics is the last
  // field, at byte 34.
  put16(metrics, 800);
  put16(metrics, static_cast<unsigned>(-200) & 0xFFFF);
  t.replace(4, 4, metrics);
  std::string count;
  put16(count, long_metrics);
  t.replace(34, 2, count);
  return t;
}

std::string maxp_table(unsigned glyphs) {
  std::string t;
  // Version 0.5 of the table ends after the glyph count, so six bytes are a whole table.
  put32(t, 0x00005000);
  put16(t, glyphs);
  return t;
}

// Long metrics 500 and 600 for glyphs 0 and 1; glyphs 2 and 3 share the last advance.
std::string hmtx_table() {
  std::string t;
  for (const unsigned advance : {500u, 600u}) {
    put16(t, advance);
    put16(t, 0);
  }
  // Glyphs past the long metrics have only a side bearing, two bytes each. The table is 2 * 4 + 2
  // * 2 = 12 bytes.
  put16(t, 0);
  put16(t, 0);
  return t;
}

// Format 4: 'A' and 'B' by delta to glyphs 1 and 2; U+0100 and U+0101 through the glyph array
// (3 and 0); the closing 0xFFFF segment.
std::string segment_map() {
  std::string t;
  const unsigned segments = 3;
  put16(t, 4);
  put16(t, 0);  // length: not trusted by the reader
  put16(t, 0);
  // The format stores twice the number of segments, here 6. The three search fields after it stay
  // zero, so the reader must manage without them.
  put16(t, segments * 2);
  put16(t, 0);
  put16(t, 0);
  put16(t, 0);
  for (const unsigned end : {0x42u, 0x101u, 0xFFFFu}) put16(t, end);
  put16(t, 0);
  for (const unsigned start : {0x41u, 0x100u, 0xFFFFu}) put16(t, start);
  // The sum of code and delta wraps at 16 bits. For 'B', 0x42 + 0xFFC0 = 0x10002, which leaves
  // glyph 2, and in the last segment 0xFFFF + 1 leaves 0, no glyph.
  for (const unsigned delta : {(1u - 0x41u) & 0xFFFF, 0u, 1u}) put16(t, delta);
  // Range offsets: segment 1 points at the glyph array right after the offsets (2 entries away).
  for (const unsigned offset : {0u, 4u, 0u}) put16(t, offset);
  // The offset of 4 bytes counts from its own place, past itself and the last offset, so U+0100
  // finds the 3. U+0101 finds 0, which means that the font has no glyph for it.
  for (const unsigned glyph : {3u, 0u}) put16(t, glyph);
  return t;
}

// Format 12: U+1F600 to glyph 3.
std::string sequential_map() {
  std::string t;
  put16(t, 12);
  put16(t, 0);
  // 16 bytes of header and one group of 12 make 28. The group is the first code, the last code and
  // the glyph of the first.
  put32(t, 28);
  put32(t, 0);
  put32(t, 1);
  put32(t, 0x1F600);
  put32(t, 0x1F600);
  put32(t, 3);
  return t;
}

std::string cmap_table() {
  const std::string first = segment_map();
  std::string t;
  put16(t, 0);
  put16(t, 3);
  // A symbol subtable (platform 3, encoding 0) is not Unicode and is passed over.
  for (const auto& [platform, encoding, offset] : std::initializer_list<std::array<unsigned, 3>>{
           {3, 0, 28}, {3, 1, 28}, {3, 10, static_cast<unsigned>(28 + first.size())}}) {
    put16(t, platform);
    put16(t, encoding);
    put32(t, offset);
  }
  return t + first + sequential_map();
}

using Tables = std::map<std::string, std::string>;

Tables small_font_tables() {
  // The counts must agree with hmtx_table: two long metrics and four glyphs.
  return {{"head", head_table()}, {"hhea", hhea_table(2)}, {"maxp", maxp_table(4)}, {"hmtx", hmtx_table()},
          {"cmap", cmap_table()}};
}

std::vector<std::byte> font_file(const Tables& tables, std::uint32_t magic = 0x00010000) {
  std::string out;
  put32(out, magic);
  put16(out, static_cast<unsigned>(tables.size()));
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  // The data begins after the 12-byte header and 16 bytes for each table, so at 92 for the five
  // tables of the small font.
  std::size_t offset = 12 + 16 * tables.size();
  std::string data;
  // The map yields the tags in sorted order, as a font directory has them. Each tag must have four
  // characters, or the records after it would shift.
  for (const auto& [tag, bytes] : tables) {
    out += tag;
    // The checksum stays zero, so these files parse only as long as the reader does not verify it.
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(offset + data.size()));
    put32(out, static_cast<std::uint32_t>(bytes.size()));
    data += bytes;
  }
  out += data;
  const auto* begin = reinterpret_cast<const std::byte*>(out.data());
  return {begin, begin + out.size()};
}

TEST(TrueTypeTest, SmallFontMapsAndMeasures) {
  const auto file = font_file(small_font_tables());
  const auto face = TrueTypeFace::parse(file);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->units_per_em(), 1000);
  EXPECT_EQ(face->hhea_ascender(), 800);
  EXPECT_EQ(face->hhea_descender(), -200);
  EXPECT_EQ(face->bounding_box().x_min, -50);
  EXPECT_EQ(face->bounding_box().y_max, 800);
  EXPECT_FALSE(face->os2());

  // '@' and 'C' lie just outside the segment of 'A' and 'B', and U+1F601 lies just past the only
  // group of the format 12 map.
  const std::pair<char32_t, std::optional<std::uint16_t>> glyphs[] = {
      {U'A', 1}, {U'B', 2}, {U'C', std::nullopt}, {U'@', std::nullopt}, {0x100, 3},
      {0x101, std::nullopt}, {0x1F600, 3}, {0x1F601, std::nullopt}, {0x10FFFF, std::nullopt},
  };
  for (const auto& [c, glyph] : glyphs) EXPECT_EQ(face->glyph_index(c), glyph) << static_cast<std::uint32_t>(c);

  // Glyph 4 is the first one past the count in maxp.
  const std::pair<std::uint16_t, std::optional<std::uint16_t>> advances[] = {
      {0, 500}, {1, 600}, {2, 600}, {3, 600}, {4, std::nullopt}};
  for (const auto& [glyph, advance] : advances) EXPECT_EQ(face->glyph_advance(glyph), advance) << glyph;
}

TEST(TrueTypeTest, MetricsTooShortLeaveAdvancesUnknown) {
  Tables tables = small_font_tables();
  // 40 long metrics would need 160 bytes and the table has 12. Even glyph 0, whose bytes are
  // there, gets no advance, while the rest of the font stays usable.
  tables["hhea"] = hhea_table(40);  // more long metrics than the table holds
  const auto file = font_file(tables);
  const auto face = TrueTypeFace::parse(file);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->glyph_advance(0), std::nullopt);
  EXPECT_EQ(face->glyph_index(U'A'), 1);
}

TEST(TrueTypeTest, BrokenFilesGetTheirOwnNames) {
  const auto without = [](std::string tag) {
    Tables tables = small_font_tables();
    tables.erase(tag);
    return font_file(tables);
  };
  const auto with = [](std::string tag, std::string bytes) {
    Tables tables = small_font_tables();
    tables[tag] = std::move(bytes);
    return font_file(tables);
  };
  const auto whole = font_file(small_font_tables());
  // The directory ends at byte 92 and its first table, cmap, should run to byte 192.
  std::vector<std::byte> cut(whole.begin(), whole.begin() + 100);  // the directory promises more
  std::vector<std::byte> collection;
  // The length is given because the literal holds zero bytes, at which a plain conversion would
  // stop. The collection announces no faces, so even the first index is out of bounds.
  for (const char c : std::string("ttcf\0\1\0\0\0\0\0\0", 12)) collection.push_back(static_cast<std::byte>(c));

  const std::pair<std::vector<std::byte>, FontParseError> cases[] = {
      {{}, FontParseError::MalformedFont},
      {std::vector<std::byte>(3), FontParseError::MalformedFont},
      {cut, FontParseError::MalformedFont},
      {font_file(small_font_tables(), 0x12345678), FontParseError::UnknownMagic},
      {collection, FontParseError::FaceIndexOutOfBounds},
      {without("head"), FontParseError::NoHeadTable},
      {without("hhea"), FontParseError::NoHheaTable},
      {without("maxp"), FontParseError::NoMaxpTable},
      {with("head", std::string(20, '\0')), FontParseError::MalformedFont},
      {with("head", std::string(54, '\0')), FontParseError::MalformedFont},  // 0 units per em
      {with("maxp", maxp_table(0)), FontParseError::MalformedFont},
  };
  for (const auto& [file, error] : cases) {
    const auto face = TrueTypeFace::parse(file);
    // On an unexpected success this prints the expected name, as there is no error to show.
    ASSERT_FALSE(face) << font_parse_error_name(error);
    EXPECT_EQ(face.error(), error) << font_parse_error_name(face.error());
  }
  EXPECT_EQ(font_parse_error_name(FontParseError::NoHheaTable), "NoHheaTable");
}

TEST(TrueTypeTest, ReadsTheDejaVuStandIns) {
  testing::ReportFontFolder fonts;
  const ReportFonts files = fonts.load();
  for (std::size_t i = 0; i < kReportFontCount; ++i) {
    const auto face = TrueTypeFace::parse(files.files[i]);
    ASSERT_TRUE(face) << i;
    EXPECT_EQ(face->units_per_em(), 2048);
    ASSERT_TRUE(face->os2());
    // The sample goes beyond ASCII to Polish letters and the euro sign, and the space must have a
    // width too.
    for (const char32_t c : std::u32string(U"Aąłż€ ")) {
      const auto glyph = face->glyph_index(c);
      ASSERT_TRUE(glyph) << i << " " << static_cast<std::uint32_t>(c);
      // An unknown advance becomes 0 and fails the comparison, just as a zero width does.
      EXPECT_GT(face->glyph_advance(*glyph).value_or(0), 0);
    }
  }
  // Monospace: one advance for every glyph.
  const auto mono = TrueTypeFace::parse(files.file(ReportFont::Mono));
  EXPECT_EQ(mono->glyph_advance(*mono->glyph_index(U'i')), mono->glyph_advance(*mono->glyph_index(U'W')));
}

}  // namespace
}  // namespace kovra
