// Brotli streams as PDF files carry them, compressed here with Brotli's own encoder: alone,
// after another filter and with a predictor; a page whose content is Brotli data reaches link
// analysis; small data that expands without bound, damaged data and a filter we do not decode
// are refused, the last by its name.
#include "core/pdf/pdf_filters.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "core/pdf/pdf_objects.hpp"
#include "core/reports/link_analysis.hpp"
#include "tests/support/pdf_hostile.hpp"

namespace kovra {
namespace {

std::string brotli_compressed(std::string_view data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  std::string out(size, '\0');
  EXPECT_EQ(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                  reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                  reinterpret_cast<std::uint8_t*>(out.data())),
            BROTLI_TRUE);
  out.resize(size);
  return out;
}

std::string hex_of(std::string_view data) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : data) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out + ">";
}

TEST(PdfFiltersTest, BrotliStreamsDecodeAloneChainedAndWithAPredictor) {
  const std::string text = "BT /F1 9 Tf 72 700 Td (https://brotli.example/) Tj ET\n" + std::string(5000, 'x');
  // Two rows of three bytes under the PNG Up predictor: the second row adds to the first.
  const std::string rows("\x02\x01\x02\x03\x02\x01\x01\x01", 8);
  const PdfDictionary up{{"Predictor", 12}, {"Columns", 3}};
  struct Case {
    const char* name;
    PdfDictionary dictionary;
    std::string data;
    std::string expected;
  };
  const Case cases[] = {
      {"alone", {{"Filter", PdfName{"BrotliDecode"}}}, brotli_compressed(text), text},
      {"after ASCIIHex",
       {{"Filter", PdfArray{{PdfName{"ASCIIHexDecode"}, PdfName{"BrotliDecode"}}}}},
       hex_of(brotli_compressed(text)),
       text},
      {"predictor", {{"Filter", PdfName{"BrotliDecode"}}, {"DecodeParms", up}}, brotli_compressed(rows), "\x01\x02\x03\x02\x03\x04"},
  };
  for (const Case& c : cases) {
    auto decoded = decode_pdf_stream(c.dictionary, c.data);
    ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().detail();
    EXPECT_EQ(*decoded, c.expected) << c.name;
  }
}

TEST(PdfFiltersTest, BombsDamagedDataAndUnknownFiltersAreRefused) {
  const PdfDictionary brotli{{"Filter", PdfName{"BrotliDecode"}}};
  EXPECT_EQ(decode_pdf_stream(brotli, brotli_compressed(std::string(4 << 20, '\0'))).error().kind(), ErrorKind::Limit);
  EXPECT_EQ(decode_pdf_stream(brotli, std::string(64, '\xFF')).error().kind(), ErrorKind::Corrupted);
  for (const std::string_view named : {"/JBIG2Decode", "/Brotli"}) {
    const auto refused = decode_pdf_filter(named.substr(1), nullptr, "x", 100);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Unsupported);
    EXPECT_NE(refused.error().detail().find(named), std::string::npos) << refused.error().detail();
  }
}

// Streams of one document draw on one budget as their filters produce output: each stream here
// fits its own bound and the budget, the second does not fit what the first left, and the
// refusal names the budget, not the stream's bound.
TEST(PdfFiltersTest, FiltersChargeTheirOutputToTheDocumentsBudget) {
  // Counting lines pack about tenfold, well within a stream's own bound.
  std::string text;
  for (int i = 0; text.size() < (3 << 19); ++i) text += std::to_string(i) + '\n';
  text.resize(3 << 19);
  std::string rows;  // PNG rows of 1023 bytes, each behind its filter type 0
  for (std::size_t at = 0; at + 1023 <= text.size(); at += 1023) rows += '\0' + text.substr(at, 1023);
  const PdfDictionary flate{{"Filter", PdfName{"FlateDecode"}}};
  struct Case {
    const char* name;
    PdfDictionary dictionary;
    std::string data;
    std::uint64_t budget_mib;  // the predictor's rows are charged beside the inflated data
  };
  const Case cases[] = {
      {"FlateDecode", flate, testing::deflated_fast(text), 2},
      {"BrotliDecode", {{"Filter", PdfName{"BrotliDecode"}}}, brotli_compressed(text), 2},
      {"ASCIIHexDecode", {{"Filter", PdfName{"ASCIIHexDecode"}}}, hex_of(text), 2},
      {"FlateDecode with a predictor",
       {{"Filter", PdfName{"FlateDecode"}}, {"DecodeParms", PdfDictionary{{"Predictor", 12}, {"Columns", 1023}}}},
       testing::deflated_fast(rows), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfMemoryBudget budget(c.budget_mib << 20, "PDF test objects");
    ASSERT_TRUE(decode_pdf_stream(c.dictionary, c.data, &budget));
    const auto second = decode_pdf_stream(c.dictionary, c.data, &budget);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), ErrorKind::Limit);
    EXPECT_EQ(second.error().detail(), "PDF test objects need more memory than the limit of " + std::to_string(c.budget_mib) + " MiB");
    EXPECT_TRUE(budget.exhausted());
  }
}

TEST(PdfFiltersTest, PageOfBrotliContentIsAnalysed) {
  PdfDocument document;
  const PdfReference catalog = document.reserve();
  const PdfReference pages = document.reserve();
  const PdfReference content = document.add(
      PdfStream{{{"Filter", PdfName{"BrotliDecode"}}}, brotli_compressed("BT /F1 9 Tf 72 700 Td (https://brotli.example/) Tj ET")});
  const PdfReference page = document.add(PdfDictionary{{"Type", PdfName{"Page"}}, {"Parent", pages}, {"Contents", content}});
  document.set(catalog, PdfDictionary{{"Type", PdfName{"Catalog"}}, {"Pages", pages}});
  document.set(pages, PdfDictionary{{"Type", PdfName{"Pages"}}, {"Kids", PdfArray{{page}}}, {"Count", 1}});
  const std::string bytes = serialize_pdf(document, catalog, document.add(PdfDictionary{}));
  auto report = analyse_document_links(bytes, "pdf", {});
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->links, (std::vector<Link>{{"https://brotli.example/", "PDF — strona 1"}}));
}

}  // namespace
}  // namespace kovra
