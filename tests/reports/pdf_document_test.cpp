// The PDF writer: the object model's serialisation, the fixed object layout of a report (pinned
// on an empty one), the fonts' Unicode maps and widths, and the stream compression rule. The
// files themselves are checked by qpdf and poppler in tests/interop.
#include "core/reports/pdf_document.hpp"

#include <gtest/gtest.h>
#include <zlib.h>


#include "tests/support/report_fonts.hpp"

namespace kovra {
namespace {

// The text between "n 0 obj\n" and "\nendobj" of a serialised file.
std::string object_text(const std::string& pdf, std::uint32_t number) {
  // The leading line break keeps a number from matching the tail of a longer one: without it, "1 0
  // obj" would also be found inside "21 0 obj".
  std::string start = "\n";
  start += std::to_string(number);
  start += " 0 obj\n";
  const std::size_t at = pdf.find(start);
  // A missing object gives an empty string, which the fixed layout test uses to show that no
  // object 24 exists.
  if (at == std::string::npos) return "";
  const std::size_t body = at + start.size();
  return pdf.substr(body, pdf.find("\nendobj\n", body) - body);
}

// Takes the bytes between the stream keywords and inflates them if the dictionary names
// FlateDecode. The start skips the 8 characters of "\nstream\n"; the end is searched from the
// back, because the data itself could contain the closing word.
std::string stream_data(const std::string& object) {
  const std::size_t start = object.find("\nstream\n") + 8;
  std::string data = object.substr(start, object.rfind("\nendstream") - start);
  if (object.find("/Filter /FlateDecode") == std::string::npos) return data;
  // uncompress() needs the output buffer up front and cannot grow it. Data that inflates to more
  // than 16 MiB returns an error and fails the expectation.
  std::string plain(16 * 1024 * 1024, '\0');
  auto size = static_cast<uLongf>(plain.size());
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(plain.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                       static_cast<uLong>(data.size())),
            Z_OK);
  // On return size holds the number of bytes really written, so the unused rest of the buffer is
  // cut off.
  plain.resize(size);
  return plain;
}

class PdfDocumentTest : public ::testing::Test {
 protected:
  PdfReport fresh() { return testing::new_report(fonts_); }

  testing::ReportFontFolder folder_;
  // Must stay below folder_: members are initialised in declaration order, and this initialiser
  // already calls folder_.load().
  ReportFonts fonts_ = folder_.load();
};

TEST(PdfObjectsTest, RealsAreShortestWithoutExponent) {
  // The float nearest 0.65 is not exactly 0.65, yet the shortest text that reads back to the same
  // float is expected. Negative zero loses its sign, and very small or large values are written
  // out in full because PDF numbers have no exponent form.
  const std::pair<float, std::string_view> cases[] = {
      {48, "48"}, {172.75f, "172.75"}, {0.65f, "0.65"}, {-0.5f, "-0.5"}, {-0.0f, "0"},
      {1e-7f, "0.0000001"}, {1e9f, "1000000000"}, {761.75f, "761.75"}, {9.5f, "9.5"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(pdf_real_text(value), text) << value;
}

TEST(PdfObjectsTest, ValuesInPdfSyntax) {
  // In a name, the space (0x20) and the hash (0x23) become #20 and #23. In a literal string,
  // brackets, backslashes and line breaks get a backslash. The hex string is given its length of 3
  // because its first byte is zero and would otherwise end it.
  const std::pair<PdfObject, std::string_view> cases[] = {
      {PdfObject(7), "7"},
      {PdfObject(PdfName{"Identity-H"}), "/Identity-H"},
      {PdfObject(PdfName{"a b#"}), "/a#20b#23"},
      {PdfObject(PdfLiteralString{"Kovra (a\\b)\n"}), "(Kovra \\(a\\\\b\\)\\n)"},
      {PdfObject(PdfHexString{std::string("\x00\x2A\xFE", 3)}), "<002AFE>"},
      {PdfObject(PdfReference{19}), "19 0 R"},
      {PdfObject(PdfArray{{0, 0, 595, 842}}), "[0 0 595 842]"},
      {PdfObject(PdfDictionary{{"Type", PdfName{"Page"}}, {"Count", 2}}), "<< /Type /Page /Count 2 >>"},
  };
  for (const auto& [object, text] : cases) {
    std::string out;
    append_pdf_object(out, object);
    EXPECT_EQ(out, text);
  }
}

TEST(PdfObjectsTest, CrossReferencePointsAtEachObject) {
  PdfDocument document;
  // Reserving takes number 1 before the content is known, so the dictionary can refer to streams 2
  // and 3, which are added later. set() then fills the reserved place.
  const PdfReference later = document.reserve();
  const PdfReference stream = document.add(PdfStream{{}, std::string(5000, 'a')});
  // Ten different bytes would not get shorter by deflating, so this stream stays plain with
  // /Length 10, while the 5000 equal letters are compressed.
  const PdfReference small = document.add(PdfStream{{}, "0123456789"});
  document.set(later, PdfObject(PdfDictionary{{"Kids", PdfArray{{stream, small}}}}));
  compress_pdf_streams(document);
  // The same object serves as catalog and information dictionary, hence "1 0 R" twice in the
  // trailer.
  const std::string pdf = serialize_pdf(document, later, later);
  EXPECT_TRUE(pdf.starts_with("%PDF-1.7\n%"));
  EXPECT_TRUE(pdf.ends_with("%%EOF\n"));
  EXPECT_NE(object_text(pdf, 2).find("/Filter /FlateDecode"), std::string::npos);
  EXPECT_EQ(stream_data(object_text(pdf, 2)), std::string(5000, 'a'));
  EXPECT_EQ(object_text(pdf, 3), "<< /Length 10 >>\nstream\n0123456789\nendstream");
  // Four entries cover the free entry 0 and objects 1 to 3. The position found here must also be
  // the number written after startxref.
  const std::size_t xref = pdf.rfind("xref\n0 4\n");
  ASSERT_NE(xref, std::string::npos);
  EXPECT_NE(pdf.find("trailer\n<< /Size 4 /Root 1 0 R /Info 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n"),
            std::string::npos);
  for (std::uint32_t n = 1; n <= 3; ++n) {
    // The heading "xref\n0 4\n" is 9 bytes and every entry is 20, so entry 1 starts at 9 + 20 =
    // 29, just past the free entry. Its first 10 digits are the object's offset.
    const std::size_t offset = std::stoul(pdf.substr(xref + 9 + 20 * n, 10));
    // The 6 added to the length of the number covers " 0 obj".
    EXPECT_EQ(pdf.substr(offset, std::to_string(n).size() + 6), std::to_string(n) + " 0 obj") << n;
  }
}

TEST(PdfDocumentTextTest, UnicodeMapBlocksAndSurrogates) {
  std::map<char32_t, std::uint16_t> used;
  const std::string empty = to_unicode_cmap(used);
  // Adding 18 steps over "endcodespacerange\n" itself. With no characters used, the map must go
  // straight to its ending, without an empty bfchar block.
  const std::size_t begin = empty.find("endcodespacerange\n") + 18;
  EXPECT_EQ(begin, 232u);
  EXPECT_EQ(empty.substr(begin), "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");

  // U+1F600 lies beyond 16 bits and needs a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose
  // upper bits give D83D and lower ten bits DE00.
  used = {{U'A', 1}, {0x1F600, 7}};
  const std::string two = to_unicode_cmap(used);
  EXPECT_NE(two.find("2 beginbfchar\n<0001> <0041>\n<0007> <D83DDE00>\nendbfchar\n"), std::string::npos);

  used.clear();
  // One character more than a block of 80 holds. Codes count from 1, so the last is 81 = 0x51 and
  // maps to 0x100 + 80 = 0x150, alone in a second block.
  for (char32_t c = 0x100; c < 0x100 + 81; ++c) used.emplace(c, static_cast<std::uint16_t>(used.size() + 1));
  const std::string blocks = to_unicode_cmap(used);
  EXPECT_NE(blocks.find("80 beginbfchar\n<0001> <0100>"), std::string::npos);
  EXPECT_NE(blocks.find("endbfchar\n1 beginbfchar\n<0051> <0150>\nendbfchar\nendcmap"), std::string::npos);
}

TEST(PdfDocumentTextTest, TitlesAreUtf16BigEndian) {
  // The length is explicit because the text is full of zero bytes: 2 for the mark and 2 for each
  // of 16 characters make 34.
  EXPECT_EQ(utf16be_with_bom("Raport przesyłki"),
            std::string("\xFE\xFF\0R\0a\0p\0o\0r\0t\0 \0p\0r\0z\0e\0s\0y\x01\x42\0k\0i", 34));
  EXPECT_EQ(utf16be_with_bom("\xF0\x9F\x98\x80"), std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6));
}

TEST_F(PdfDocumentTest, EmptyReportHasTheFixedObjectLayout) {
  const auto pdf = render_pdf_document(fresh(), fonts_, "Raport przesyłki");
  ASSERT_TRUE(pdf);
  const std::string font_names[] = {"SegoeUI", "SegoeUI-Bold", "Consolas"};
  for (std::uint32_t f = 0; f < 3; ++f) {
    // Each font takes six consecutive numbers: font file, descriptor, glyph map, Unicode map, CID
    // font and the Type0 font that pages refer to. Bases 0, 6 and 12 therefore use up objects 1 to
    // 18, and the page tree starts at 19.
    const std::uint32_t base = 6 * f;
    const std::string name = font_names[f];
    // /Length1 is the size before compression and is known here. The comparison stops before the
    // value of /Length, which depends on how well the font deflates.
    EXPECT_TRUE(object_text(*pdf, base + 1).starts_with(
        "<< /Length1 " + std::to_string(fonts_.files[f].size()) + " /Length "));
    EXPECT_EQ(stream_data(object_text(*pdf, base + 1)).size(), fonts_.files[f].size());
    // Without std::regex: g++ 12 warns falsely inside it under the sanitizers.
    const std::string descriptor = object_text(*pdf, base + 2);
    EXPECT_TRUE(descriptor.starts_with("<< /Type /FontDescriptor /FontName /" + name + " /Flags 32 /FontBBox ["))
        << descriptor;
    EXPECT_NE(descriptor.find("] /ItalicAngle 0 /Ascent "), std::string::npos) << descriptor;
    EXPECT_NE(descriptor.find(" /Descent -"), std::string::npos) << descriptor;
    EXPECT_TRUE(descriptor.ends_with(" /CapHeight 700 /StemV 80 /FontFile2 " + std::to_string(base + 1) + " 0 R >>"))
        << descriptor;
    EXPECT_NE(object_text(*pdf, base + 5).find("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                                               " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                                               "/Supplement 0 >> /FontDescriptor " +
                                               std::to_string(base + 2) + " 0 R /CIDToGIDMap " +
                                               std::to_string(base + 3) + " 0 R /W ["),
              std::string::npos);
    EXPECT_EQ(object_text(*pdf, base + 6), "<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                                               " /Encoding /Identity-H /DescendantFonts [" +
                                               std::to_string(base + 5) + " 0 R] /ToUnicode " +
                                               std::to_string(base + 4) + " 0 R >>");
  }
  // The header and footer draw in Regular and Bold only: the monospace font is embedded unused.
  EXPECT_TRUE(object_text(*pdf, 17).ends_with("/W [] >>"));
  // Object 15 is the monospace font's glyph map. With no characters drawn it holds just one
  // two-byte entry, zero, for code 0.
  EXPECT_EQ(object_text(*pdf, 15), std::string("<< /Length 2 >>\nstream\n\0\0\nendstream", 35));
  EXPECT_EQ(stream_data(object_text(*pdf, 16)).find("beginbfchar"), std::string::npos);
  EXPECT_NE(stream_data(object_text(*pdf, 10)).find("<0001> <0050>"), std::string::npos);  // "P" of Pelgrave

  EXPECT_EQ(object_text(*pdf, 19), "<< /Type /Pages /Count 1 /Kids [21 0 R] >>");
  EXPECT_TRUE(stream_data(object_text(*pdf, 20)).starts_with("\nBT\n0 g\n/F2 10 Tf\n1 0 0 1 48 813 Tm\n"));
  EXPECT_EQ(object_text(*pdf, 21),
            "<< /Type /Page /Parent 19 0 R /MediaBox [0 0 595 842] /Contents 20 0 R /Resources << /Font << /F1 6 0 R "
            "/F2 12 0 R /F3 18 0 R >> >> >>");
  EXPECT_EQ(object_text(*pdf, 22), "<< /Type /Catalog /Pages 19 0 R >>");
  // The version is part of the pinned text, so this line has to change with it. The title is hex
  // because it is stored as UTF-16 with its mark FEFF.
  EXPECT_EQ(object_text(*pdf, 23),
            "<< /Producer (Kovra 0.7.43 / Pelgrave) /Creator (Kovra 0.7.43 / Pelgrave) /Title "
            "<FEFF005200610070006F00720074002000700072007A0065007300790142006B0069> >>");
  EXPECT_EQ(object_text(*pdf, 24), "");
  // Size is one more than the highest object number, 23, because the free entry 0 counts as well.
  EXPECT_NE(pdf->find("/Size 24 /Root 22 0 R /Info 23 0 R >>"), std::string::npos);
  EXPECT_EQ(pdf->find("/ID"), std::string::npos);
}

TEST_F(PdfDocumentTest, PagesCountAndWidthsFollowTheContent) {
  PdfReport report = fresh();
  for (int page = 0; page < 3; ++page) {
    pdf_text_at(report, 48, 700, 12, "Ćma " + std::to_string(page), ReportFont::Mono);
    // A fresh report already has its first page, so two calls are enough for three pages.
    if (page < 2) {
      ASSERT_TRUE(pdf_new_page(report));
    }
  }
  // Copied before the report is moved into the renderer, since the report's own faces must not be
  // relied on afterwards.
  const TrueTypeFace mono = report.faces[2];
  const auto pdf = render_pdf_document(std::move(report), fonts_, "t");
  ASSERT_TRUE(pdf);
  // Every page adds its content stream and then its page object, so the pages fall on 21, 23 and
  // 25.
  EXPECT_EQ(object_text(*pdf, 19), "<< /Type /Pages /Count 3 /Kids [21 0 R 23 0 R 25 0 R] >>");
  // Codes of the monospace font in drawing order: Ć 1, m 2, a 3, space 4, digits after.
  const float width = static_cast<float>(*mono.glyph_advance(*mono.glyph_index(U'm'))) * 1000 / 2048;
  EXPECT_NE(object_text(*pdf, 17).find("2 [" + pdf_real_text(width) + "]"), std::string::npos);
  EXPECT_NE(stream_data(object_text(*pdf, 16)).find("<0001> <0106>"), std::string::npos);
  // "Ćma 0" on the first page introduces five new characters, so its codes run from 1 to 5 in the
  // order drawn, two bytes each.
  EXPECT_NE(stream_data(object_text(*pdf, 20)).find("/F3 12 Tf\n1 0 0 1 48 700 Tm\n<00010002000300040005> Tj"),
            std::string::npos);
}

}  // namespace
}  // namespace kovra
