// Page text as link analysis reads it: the strings of the text-showing operators, a new line at
// each positioning operator, inline image data passed over, and the pages in tree order.
#include "core/pdf/pdf_page_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/pdf/pdf_content.hpp"
#include "tests/support/pdf_hostile.hpp"
#include "tests/support/pdf_samples.hpp"

namespace kovra {
namespace {

std::string page_text_of(std::string_view content) {
  PdfDocument document;
  const PdfReference catalog = document.reserve();
  const PdfReference pages = document.reserve();
  const PdfReference stream = document.add(PdfStream{{}, std::string(content)});
  const PdfReference page = document.add(PdfDictionary{{"Type", PdfName{"Page"}}, {"Parent", pages}, {"Contents", PdfArray{{stream}}}});
  document.set(catalog, PdfDictionary{{"Type", PdfName{"Catalog"}}, {"Pages", pages}});
  document.set(pages, PdfDictionary{{"Type", PdfName{"Pages"}}, {"Kids", PdfArray{{page}}}, {"Count", 1}});
  compress_pdf_streams(document);
  const std::string bytes = serialize_pdf(document, catalog, document.add(PdfDictionary{}));
  auto file = PdfFile::open(bytes);
  EXPECT_TRUE(file);
  const auto found = pdf_pages(*file, 10);
  EXPECT_EQ(found.size(), 1u);
  auto text = pdf_page_text(*file, *found.at(0));
  return text ? *text : "error: " + text.error().message();
}

TEST(PdfPageTextTest, ShownStringsMakeTheText) {
  EXPECT_EQ(page_text_of("BT /F1 9 Tf 1 0 0 1 72 700 Tm (Zobacz: ) Tj [(htt) -20 (p://b.example/) 5] TJ "
                         "T* (www.c.example) ' 0 0 (d) \" ET q BI /W 1 /H 1 ID \x01(EI) EI\n Q BT <777777A9> Tj ET"),
            "Zobacz: http://b.example/\nwww.c.example\nd\nwww©\n");
  EXPECT_EQ(page_text_of("BT (a) Tj true false null 1 2 re"), "a");
  EXPECT_TRUE(page_text_of("BT (a) Tj ] ET").starts_with("error: "));
}

TEST(PdfPageTextTest, PagesComeInTreeOrderUpToTheLimit) {
  const std::string out = testing::classic_file({
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 2 0 R] /Count 3 >>",
      "<< /Type /Pages /Kids [5 0 R] /Count 1 >>", "<< /Type /Page /Tag (second) >>", "<< /Type /Page /Tag (first) >>"});
  auto file = PdfFile::open(out);
  ASSERT_TRUE(file);
  const auto pages = pdf_pages(*file, 10);  // the tree's loop back to its root is not followed
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(std::get<PdfLiteralString>(pages[0]->find("Tag")->value).bytes, "first");
  EXPECT_EQ(std::get<PdfLiteralString>(pages[1]->find("Tag")->value).bytes, "second");
  EXPECT_EQ(pdf_pages(*file, 1).size(), 1u);
  EXPECT_EQ(pdf_page_text(*file, *pages[0]).value(), "");
}

TEST(PdfPageTextTest, PagesSharingContentShareItsText) {
  auto file = PdfFile::open(testing::shared_content_file(3, "BT (http://a.example/) Tj ET"));
  ASSERT_TRUE(file) << file.error().message();
  const auto pages = pdf_pages(*file, 10);
  ASSERT_EQ(pages.size(), 3u);
  std::vector<std::size_t> visited;
  for_each_pdf_page_text(*file, pages, [&visited](std::size_t i, const Result<std::string>& text) {
    visited.push_back(i);
    EXPECT_EQ(text.value_or("error"), "http://a.example/\n");
  });
  EXPECT_EQ(visited, (std::vector<std::size_t>{0, 1, 2}));
}

// Comment lines that inflate a hundredfold or more, then one link shown.
std::string packed_link_content(std::size_t size) {
  std::string content;
  for (int i = 0; content.size() < size; ++i) {
    content += '%';
    content += std::to_string(i % 97);
    content += '\n';
  }
  return content + "BT (http://a.example/) Tj ET";
}

// Each page shows a content stream of its own that inflates to 12 MiB: ten of them need more
// than the budget of the file's size, so the first pages are read and the rest are refused for
// the budget without being inflated. Sixty pages sharing one stream within the budget's floor
// read it once and all get its text, where sixty reads would be far past the budget.
TEST(PdfPageTextTest, PagesDecodeTheirContentWithinOneBudget) {
  constexpr std::size_t kPages = 10;
  const std::string content = packed_link_content(12 << 20);
  PdfDocument document;
  const PdfReference catalog = document.reserve();
  const PdfReference tree = document.reserve();
  PdfArray kids;
  for (std::size_t i = 0; i < kPages; ++i) {
    const PdfReference stream = document.add(PdfStream{{}, content});
    kids.items.emplace_back(document.add(PdfDictionary{{"Type", PdfName{"Page"}}, {"Parent", tree}, {"Contents", stream}}));
  }
  document.set(catalog, PdfDictionary{{"Type", PdfName{"Catalog"}}, {"Pages", tree}});
  document.set(tree, PdfDictionary{{"Type", PdfName{"Pages"}}, {"Kids", std::move(kids)}, {"Count", std::int64_t{kPages}}});
  compress_pdf_streams(document);
  const std::string bytes = serialize_pdf(document, catalog, document.add(PdfDictionary{}));
  auto file = PdfFile::open(bytes);
  ASSERT_TRUE(file) << file.error().message();
  const auto pages = pdf_pages(*file, 20);
  std::vector<std::string> texts;
  for_each_pdf_page_text(*file, pages, [&texts](std::size_t, const Result<std::string>& text) {
    texts.push_back(text ? *text : text.error().detail());
  });
  const std::string refused = "PDF page contents need more memory than the limit of " +
                              std::to_string(pdf_memory_budget(bytes.size()) >> 20) + " MiB";
  const auto first_refused = std::find(texts.begin(), texts.end(), refused);
  ASSERT_EQ(texts.size(), kPages);
  EXPECT_GT(first_refused - texts.begin(), 1);
  EXPECT_NE(first_refused, texts.end());
  EXPECT_TRUE(std::all_of(texts.begin(), first_refused, [](const std::string& text) { return text == "http://a.example/\n"; }));
  EXPECT_TRUE(std::all_of(first_refused, texts.end(), [&refused](const std::string& text) { return text == refused; }));

  auto shared = PdfFile::open(testing::shared_content_file(60, packed_link_content(kPdfMemoryFloor / 2)));
  ASSERT_TRUE(shared) << shared.error().message();
  std::size_t read = 0;
  for_each_pdf_page_text(*shared, pdf_pages(*shared, 100), [&read](std::size_t, const Result<std::string>& text) {
    if (text.value_or("") == "http://a.example/\n") ++read;
  });
  EXPECT_EQ(read, 60u);
}

// Spaces pack about a thousandfold, so a page of them makes a small file whose share of the
// budget is far below the floor: content just under the floor is read whole, content past the
// budget is refused with the message that names the limit.
TEST(PdfPageTextTest, ASmallFileIsHeldToTheFloorOfTheBudget) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  struct Case {
    const char* name;
    std::size_t spaces;
    bool read;
  };
  for (const Case& c : {Case{"just under the floor", kPdfMemoryFloor - 64 * 1024, true}, Case{"past the floor", kPdfMemoryFloor + kMiB, false}}) {
    SCOPED_TRACE(c.name);
    const std::string bytes = testing::shared_content_file(1, std::string(c.spaces, ' ') + "BT (http://a.example/) Tj ET");
    ASSERT_LT(kPdfMemoryPerFileByte * bytes.size(), kMiB);
    auto file = PdfFile::open(bytes);
    ASSERT_TRUE(file) << file.error().message();
    const auto text = pdf_page_text(*file, *pdf_pages(*file, 10).at(0));
    if (c.read) {
      EXPECT_EQ(text.value_or(""), "http://a.example/\n");
      continue;
    }
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind(), ErrorKind::Limit);
    EXPECT_EQ(text.error().detail(), "PDF page contents need more memory than the limit of " +
                                         std::to_string(pdf_memory_budget(bytes.size()) >> 20) + " MiB");
  }
}

TEST(PdfPageTextTest, OperandsWithoutAnOperatorAreBounded) {
  std::string numbers;
  for (int i = 0; i < 2'000'000; ++i) numbers += "0 ";
  const auto status = for_each_pdf_content_operation(numbers + "Tj", [](const PdfContentOperation&) {});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind(), ErrorKind::Limit);
  EXPECT_TRUE(for_each_pdf_content_operation(numbers.substr(0, 1'200'000) + "Tj " + numbers.substr(0, 1'200'000) + "Tj",
                                             [](const PdfContentOperation&) {}));
}

}  // namespace
}  // namespace kovra
