/*
 * Turns a finished PdfReport into the bytes of a PDF file. render_pdf_document closes the page
 * still being drawn, appends a header and footer stamp to the content of each page, builds the
 * objects, compresses the streams and serialises the result. The order matters: the stamps need
 * the final page count, and the fonts' width, glyph and Unicode tables are made from report.used,
 * which must hold the characters of the stamps by then. Text is written as 16-bit codes, so the
 * same code has to lead to a glyph, a width and a character through three separate tables.
 */
#include "core/reports/pdf_document.hpp"

#include <iterator>

#include "core/base/product.hpp"
#include "core/base/text.hpp"

namespace kovra {

namespace {

// The CMap format allows at most 100 entries in one bfchar block, so a longer map has to be split.
constexpr std::size_t kBfCharBlock = 80;
// Bit 7 of the OS/2 fsSelection field, by which a font asks for its typographic metrics; the bit
// has a meaning only from table version 4 on, hence the version check beside it.
constexpr std::uint16_t kUseTypoMetrics = 0x0080;
constexpr std::uint16_t kTypoMetricsVersion = 4;

// The codespace covers all two-byte codes, which matches the Identity-H encoding of the composite
// font.
constexpr std::string_view kCmapBegin =
    "/CIDInit /ProcSet findresource begin\n"
    "12 dict begin\n"
    "begincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
    "/CMapName /KovraUnicode def\n"
    "/CMapType 2 def\n"
    "1 begincodespacerange\n"
    "<0000> <FFFF>\n"
    "endcodespacerange\n";
// The two closing "end" lines pair with the "begin" of the 12-entry dictionary and the "begin" of
// the CIDInit procedure set.
constexpr std::string_view kCmapEnd =
    "endcmap\n"
    "CMapName currentdict /CMap defineresource pop\n"
    "end\n"
    "end\n";

// ---- Header and footer ----

std::string program_name() { return "Kovra " + std::string(kProgramVersion); }

// Measures and draws with the same face and size; if the two calls differed, the text would miss
// the right margin.
void right_aligned(PdfReport& report, std::string_view text, float y, float size) {
  const float x = kTextRight - pdf_text_width(report.faces, text, size, ReportFont::Regular);
  pdf_text_at(report, x, y, size, text, ReportFont::Regular);
}

// Draws through the normal page operations by borrowing report.current: its operations are set
// aside, the stamp is collected in the empty list, and the last exchange takes the stamp out and
// puts the saved ones back. The page number counts from 1.
std::string page_stamp(PdfReport& report, std::size_t page, std::size_t pages) {
  std::vector<PdfOperation> saved = std::exchange(report.current, {});
  pdf_text_at(report, kTextLeft, 813, 10, kMakerName, ReportFont::Bold);
  right_aligned(report, program_name(), 813, 9.5f);
  pdf_line(report, kTextLeft, 804, kTextRight, 804, 0.55f);
  pdf_line(report, kTextLeft, 40, kTextRight, 40, 0.4f);
  pdf_text_at(report, kTextLeft, 25, 8.5f, program_name() + " | " + std::string(kMakerName), ReportFont::Regular);
  right_aligned(report, "Strona " + std::to_string(page) + " z " + std::to_string(pages), 25, 8.5f);
  return encode_pdf_content(std::exchange(report.current, std::move(saved)));
}

// ---- Font objects ----

float in_thousandths(const TrueTypeFace& face, int value) {
  // PDF font metrics are in thousandths of the em. With 2048 units per em, a value of 1024 becomes
  // 500. The value is made a float first, so nothing is lost to integer division.
  return static_cast<float>(value) * 1000.0f / static_cast<float>(face.units_per_em());
}

// In font units; the descender is negative when it lies below the baseline.
struct VerticalMetrics {
  int ascender = 0;
  int descender = 0;
};

// Prefers the typographic metrics when the font asks for them, then the hhea values, and falls
// back to OS/2 separately for each hhea value that is zero.
VerticalMetrics vertical_metrics(const TrueTypeFace& face) {
  const auto& os2 = face.os2();
  if (os2 && os2->version >= kTypoMetricsVersion && (os2->fs_selection & kUseTypoMetrics) != 0) {
    return {os2->typo_ascender, os2->typo_descender};
  }
  VerticalMetrics metrics{face.hhea_ascender(), face.hhea_descender()};
  if (metrics.ascender == 0 && os2) metrics.ascender = os2->typo_ascender != 0 ? os2->typo_ascender : os2->win_ascent;
  // The Windows descent is stored as a positive distance, so it is negated to match the sign of
  // the other two sources.
  if (metrics.descender == 0 && os2) {
    metrics.descender = os2->typo_descender != 0 ? os2->typo_descender : -static_cast<int>(os2->win_descent);
  }
  return metrics;
}

// A character without a glyph, or a glyph without an advance, gets width 0.
float glyph_width(const TrueTypeFace& face, char32_t c) {
  const auto glyph = face.glyph_index(c);
  const auto advance = glyph ? face.glyph_advance(*glyph) : std::nullopt;
  return in_thousandths(face, advance.value_or(0));
}

// Flags 32 marks the font as nonsymbolic. The box and the ascent and descent are scaled from the
// face, while CapHeight and StemV are fixed values, the same for each font.
PdfDictionary font_descriptor(const TrueTypeFace& face, std::string_view name, PdfReference file) {
  const FontBoundingBox box = face.bounding_box();
  const VerticalMetrics metrics = vertical_metrics(face);
  PdfArray bbox{{in_thousandths(face, box.x_min), in_thousandths(face, box.y_min), in_thousandths(face, box.x_max),
                 in_thousandths(face, box.y_max)}};
  return PdfDictionary{{"Type", PdfName{"FontDescriptor"}},
                       {"FontName", PdfName{std::string(name)}},
                       {"Flags", 32},
                       {"FontBBox", std::move(bbox)},
                       {"ItalicAngle", 0},
                       {"Ascent", in_thousandths(face, metrics.ascender)},
                       {"Descent", in_thousandths(face, metrics.descender)},
                       {"CapHeight", 700},
                       {"StemV", 80},
                       {"FontFile2", file}};
}

// Two big-endian bytes for each code, with code 0 left at glyph 0. The table has room for codes 0
// to used.size(), so no code may be greater than the number of characters. Code 3 with glyph
// 0x0124 puts 01 and 24 at bytes 6 and 7.
std::string code_to_glyph_map(const TrueTypeFace& face, const std::map<char32_t, std::uint16_t>& used) {
  std::string map(2 * (used.size() + 1), '\0');
  for (const auto& [c, code] : used) {
    const std::uint16_t glyph = face.glyph_index(c).value_or(0);
    const std::size_t at = std::size_t{2} * code;
    map[at] = static_cast<char>(glyph >> 8);
    map[at + 1] = static_cast<char>(glyph & 0xFF);
  }
  return map;
}

// Characters from U+10000 on become a surrogate pair: for U+1F600 the offset is 0xF600, its upper
// bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
std::vector<std::uint16_t> utf16_units(char32_t c) {
  if (c < 0x10000) return {static_cast<std::uint16_t>(c)};
  const char32_t offset = c - 0x10000;
  return {static_cast<std::uint16_t>(0xD800 + (offset >> 10)), static_cast<std::uint16_t>(0xDC00 + (offset & 0x3FF))};
}

std::string utf16_units_hex(char32_t c) {
  std::string hex;
  for (const std::uint16_t unit : utf16_units(c)) hex += hex_upper(unit, 4);
  return hex;
}

// Each code is followed by an array holding its one width. The entries come in character order,
// not code order, which works because each entry names its own code.
PdfArray width_array(const TrueTypeFace& face, const std::map<char32_t, std::uint16_t>& used) {
  PdfArray widths;
  for (const auto& [c, code] : used) {
    widths.items.emplace_back(std::int64_t{code});
    widths.items.emplace_back(PdfArray{{glyph_width(face, c)}});
  }
  return widths;
}

// Codes reach this font unchanged as CIDs, so CIDToGIDMap and W are both indexed by them. No
// default width is set; a code absent from W would get the format's default of 1000.
PdfDictionary descendant_font(const TrueTypeFace& face, ReportFont font, const std::map<char32_t, std::uint16_t>& used,
                              PdfReference descriptor, PdfReference glyph_map) {
  PdfDictionary system_info{{"Registry", PdfLiteralString{"Adobe"}},
                            {"Ordering", PdfLiteralString{"Identity"}},
                            {"Supplement", 0}};
  return PdfDictionary{{"Type", PdfName{"Font"}},
                       {"Subtype", PdfName{"CIDFontType2"}},
                       {"BaseFont", PdfName{std::string(report_font_base_name(font))}},
                       {"CIDSystemInfo", std::move(system_info)},
                       {"FontDescriptor", descriptor},
                       {"CIDToGIDMap", glyph_map},
                       {"W", width_array(face, used)}};
}

// The six objects of one font; returns the composite font.
PdfReference add_font(PdfDocument& document, const PdfReport& report, const ReportFonts& fonts, ReportFont font) {
  // The enum value indexes the faces, the used characters and the resource names alike, so their
  // orders must agree.
  const auto index = static_cast<std::size_t>(font);
  const TrueTypeFace& face = report.faces[index];
  const auto& used = report.used[index];
  const std::string_view name = report_font_base_name(font);
  const auto& bytes = fonts.file(font);
  // Length1 is the size of the font before compression, so it is taken from the file's bytes and
  // stays right once the stream is compressed.
  const PdfReference file = document.add(PdfStream{
      PdfDictionary{{"Length1", static_cast<std::int64_t>(bytes.size())}},
      std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())});
  // From here each object is added after those it refers to, because its dictionary needs their
  // references.
  const PdfReference descriptor = document.add(PdfObject(font_descriptor(face, name, file)));
  const PdfReference glyph_map = document.add(PdfStream{{}, code_to_glyph_map(face, used)});
  const PdfReference unicode = document.add(PdfStream{{}, to_unicode_cmap(used)});
  const PdfReference descendant = document.add(PdfObject(descendant_font(face, font, used, descriptor, glyph_map)));
  return document.add(PdfObject(PdfDictionary{{"Type", PdfName{"Font"}},
                                              {"Subtype", PdfName{"Type0"}},
                                              {"BaseFont", PdfName{std::string(name)}},
                                              {"Encoding", PdfName{"Identity-H"}},
                                              {"DescendantFonts", PdfArray{{descendant}}},
                                              {"ToUnicode", unicode}}));
}

// ---- Pages and the rest ----

PdfDictionary page_resources(const std::array<PdfReference, kReportFontCount>& fonts) {
  // Page content selects fonts by these resource names, so fonts[i] must be the composite font of
  // enum value i.
  PdfDictionary font_map;
  for (std::size_t i = 0; i < kReportFontCount; ++i) {
    font_map.set(report_font_resource_name(static_cast<ReportFont>(i)), fonts[i]);
  }
  return PdfDictionary{{"Font", std::move(font_map)}};
}

// The media box is A4 in points. Each page carries its own copy of the resource dictionary, but
// the copies refer to the same font objects.
PdfReference add_page(PdfDocument& document, std::string content, PdfReference tree, const PdfDictionary& resources) {
  const PdfReference stream = document.add(PdfStream{{}, std::move(content)});
  return document.add(PdfObject(PdfDictionary{{"Type", PdfName{"Page"}},
                                              {"Parent", tree},
                                              {"MediaBox", PdfArray{{0, 0, 595, 842}}},
                                              {"Contents", stream},
                                              {"Resources", resources}}));
}

// The title is written as UTF-16 in a hex string because it may hold Polish letters that a plain
// literal string cannot carry.
PdfReference add_information(PdfDocument& document, std::string_view title) {
  const std::string producer = program_name() + " / " + std::string(kMakerName);
  return document.add(PdfObject(PdfDictionary{{"Producer", PdfLiteralString{producer}},
                                              {"Creator", PdfLiteralString{producer}},
                                              {"Title", PdfHexString{utf16be_with_bom(title)}}}));
}

// Leftover operations become the last page; with none left, no blank page is added. A report
// without pages still gets one empty page, so that the page tree has a child and the stamp reads
// "Strona 1 z 1".
void close_last_page(PdfReport& report) {
  if (!report.current.empty()) report.pages.push_back(encode_pdf_content(std::exchange(report.current, {})));
  if (report.pages.empty()) report.pages.emplace_back();
}

// Moves the page contents out of the report, so the report cannot be rendered again afterwards.
// The catalog and information references go back through root and info.
PdfDocument build_document(PdfReport& report, const ReportFonts& fonts, std::string_view title, PdfReference& root,
                           PdfReference& info) {
  PdfDocument document;
  std::array<PdfReference, kReportFontCount> composite{};
  for (std::size_t i = 0; i < kReportFontCount; ++i) composite[i] = add_font(document, report, fonts, static_cast<ReportFont>(i));
  // Pages name the tree as their parent and the tree lists the pages, so its number is reserved
  // first and its dictionary set once the pages exist.
  const PdfReference tree = document.reserve();
  const PdfDictionary resources = page_resources(composite);
  PdfArray kids;
  for (std::string& content : report.pages) kids.items.emplace_back(add_page(document, std::move(content), tree, resources));
  const auto count = static_cast<std::int64_t>(kids.items.size());
  document.set(tree, PdfObject(PdfDictionary{{"Type", PdfName{"Pages"}}, {"Count", count}, {"Kids", std::move(kids)}}));
  root = document.add(PdfObject(PdfDictionary{{"Type", PdfName{"Catalog"}}, {"Pages", tree}}));
  info = add_information(document, title);
  return document;
}

}  // namespace

// Malformed UTF-8 does not fail, as the decoding is lossy. "Ż" (U+017B) gives FE FF 01 7B.
std::string utf16be_with_bom(std::string_view text) {
  std::string out = "\xFE\xFF";
  for (const char32_t c : utf8_to_utf32_lossy(text)) {
    for (const std::uint16_t unit : utf16_units(c)) {
      out += static_cast<char>(unit >> 8);
      out += static_cast<char>(unit & 0xFF);
    }
  }
  return out;
}

// An empty map gives the fixed text with no block at all.
std::string to_unicode_cmap(const std::map<char32_t, std::uint16_t>& used) {
  std::string text(kCmapBegin);
  std::size_t in_block = 0;
  for (auto it = used.begin(); it != used.end(); ++it) {
    if (in_block == 0) {
      // The number before beginbfchar must equal the lines that follow: 200 characters make blocks
      // of 80, 80 and 40.
      const std::size_t left = static_cast<std::size_t>(std::distance(it, used.end()));
      text += std::to_string(std::min(left, kBfCharBlock)) + " beginbfchar\n";
    }
    text += '<';
    text += hex_upper(it->second, 4);
    text += "> <";
    text += utf16_units_hex(it->first);
    text += ">\n";
    if (++in_block == kBfCharBlock || std::next(it) == used.end()) {
      text += "endbfchar\n";
      in_block = 0;
    }
  }
  return text += kCmapEnd;
}

// Takes the report by value because closing, stamping and building all use it up.
Result<std::string> render_pdf_document(PdfReport report, const ReportFonts& fonts, std::string_view title) {
  close_last_page(report);
  if (report.pages.size() > kMaxReportPages) {
    return fail(CoreError::limit("Raport przekracza " + std::to_string(kMaxReportPages) + " stron."));
  }
  const std::size_t pages = report.pages.size();
  for (std::size_t i = 0; i < pages; ++i) {
    // The line break keeps the last operator of the page from running into the first one of the
    // stamp.
    report.pages[i] += '\n';
    report.pages[i] += page_stamp(report, i + 1, pages);
  }
  PdfReference root;
  PdfReference info;
  PdfDocument document = build_document(report, fonts, title, root, info);
  compress_pdf_streams(document);
  return serialize_pdf(document, root, info);
}

}  // namespace kovra
