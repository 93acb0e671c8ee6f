// Small PDF files for the reader and protection tests, built with the writer's object model:
// one page of Helvetica text, optionally with a form field, a signature field or an
// incremental update appended, or damaged in one of the ways below; and the zlib data of a
// FlateDecode stream for files written by hand.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/pdf/pdf_objects.hpp"
#include "tests/support/pdf_hostile.hpp"

namespace kovra::testing {

inline std::string deflated(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                     static_cast<uLong>(data.size())),
            Z_OK);
  out.resize(size);
  return out;
}

struct PdfSample {
  std::string version = "1.4";
  std::string text = "Hello Kovra";
  bool form_field = false;
  bool signature_field = false;
};

inline std::string sample_pdf(const PdfSample& sample) {
  PdfDocument document;
  const PdfReference catalog = document.reserve();
  const PdfReference pages = document.reserve();
  const PdfReference page = document.reserve();
  const PdfReference font = document.add(PdfDictionary{
      {"Type", PdfName{"Font"}}, {"Subtype", PdfName{"Type1"}}, {"BaseFont", PdfName{"Helvetica"}}});
  const PdfReference content =
      document.add(PdfStream{{}, "BT /F1 24 Tf 72 700 Td (" + sample.text + ") Tj ET"});
  const PdfReference info = document.add(PdfDictionary{{"Title", PdfLiteralString{"Pr\xF3" "ba (test)"}}});
  PdfDictionary page_dictionary{{"Type", PdfName{"Page"}},
                                {"Parent", pages},
                                {"MediaBox", PdfArray{{0, 0, 612, 792}}},
                                {"Resources", PdfDictionary{{"Font", PdfDictionary{{"F1", font}}}}},
                                {"Contents", content}};
  PdfDictionary catalog_dictionary{{"Type", PdfName{"Catalog"}}, {"Pages", pages}};
  if (sample.form_field || sample.signature_field) {
    PdfDictionary field{{"Type", PdfName{"Annot"}}, {"Subtype", PdfName{"Widget"}}, {"T", PdfLiteralString{"pole"}},
                        {"Rect", PdfArray{{72, 600, 300, 620}}}, {"P", page}};
    if (sample.signature_field) {
      const PdfReference value = document.add(PdfDictionary{{"Filter", PdfName{"Adobe.PPKLite"}}});
      field.set("FT", PdfName{"Sig"});
      field.set("V", value);
    } else {
      field.set("FT", PdfName{"Tx"});
      field.set("V", PdfLiteralString{"Jan Kowalski"});
    }
    const PdfReference widget = document.add(std::move(field));
    page_dictionary.set("Annots", PdfArray{{widget}});
    catalog_dictionary.set("AcroForm", PdfDictionary{{"Fields", PdfArray{{widget}}}});
  }
  document.set(catalog, std::move(catalog_dictionary));
  document.set(pages, PdfDictionary{{"Type", PdfName{"Pages"}}, {"Kids", PdfArray{{page}}}, {"Count", 1}});
  document.set(page, std::move(page_dictionary));
  compress_pdf_streams(document);
  std::vector<NumberedPdfObject> objects;
  for (std::uint32_t number = 1; number <= document.size(); ++number) objects.push_back({{number}, document.find({number})});
  return serialize_pdf_objects(sample.version, objects, PdfDictionary{{"Root", catalog}, {"Info", info}});
}

// The file with object `number` replaced by `body` in an appended update section.
inline std::string with_update(std::string file, std::uint32_t number, std::string_view body) {
  const std::size_t previous = std::stoul(file.substr(file.rfind("startxref\n") + 10));
  const std::size_t size_at = file.rfind("/Size ") + 6;
  const std::string size = file.substr(size_at, file.find(' ', size_at) - size_at);
  const std::size_t object = file.size();
  file += std::to_string(number) + " 0 obj\n" + std::string(body) + "\nendobj\n";
  const std::size_t table = file.size();
  const std::string digits = std::to_string(object);
  file += "xref\n" + std::to_string(number) + " 1\n" + std::string(10 - digits.size(), '0') + digits +
          " 00000 n \ntrailer\n<< /Size " + size + " /Root 1 0 R /Info 6 0 R /Prev " + std::to_string(previous) +
          " >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
  return file;
}

// The sample with two sections appended that name each other as Prev: the first table, which
// lists every object the page needs, is never reached through them.
inline std::string with_prev_loop() {
  std::string file = sample_pdf({});
  const std::size_t object = file.size();
  file += "6 0 obj\n<< /Title (Nowa) >>\nendobj\n";
  const auto section = [&](std::string_view previous) {
    return "xref\n6 1\n" + ten_digits(object) + " 00000 n \ntrailer\n<< /Size 7 /Root 1 0 R /Info 6 0 R /Prev " +
           std::string(previous) + " >>\n";
  };
  const std::size_t first = file.size();
  file += section("PREVIOUS__");
  const std::size_t second = file.size();
  file += section(ten_digits(first)) + "startxref\n" + std::to_string(second) + "\n%%EOF\n";
  file.replace(file.find("PREVIOUS__"), 10, ten_digits(second));
  return file;
}

// The sample updated the way editors append: the page replaced by one that shows a new content
// stream, a number beyond the first section's Size.
inline std::string with_appended_page_content() {
  std::string file = sample_pdf({});
  const std::size_t previous = std::stoul(file.substr(file.rfind("startxref\n") + 10));
  const std::string content = "BT /F1 24 Tf 72 700 Td (Dopisana strona) Tj ET";
  const std::size_t page = file.size();
  file += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
          "/Contents 7 0 R >>\nendobj\n";
  const std::size_t stream = file.size();
  file += "7 0 obj\n<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream\nendobj\n";
  const std::size_t table = file.size();
  file += "xref\n0 1\n0000000000 65535 f \n3 1\n" + ten_digits(page) + " 00000 n \n7 1\n" + ten_digits(stream) +
          " 00000 n \ntrailer\n<< /Size 8 /Root 1 0 R /Info 6 0 R /Prev " + std::to_string(previous) + " >>\nstartxref\n" +
          std::to_string(table) + "\n%%EOF\n";
  return file;
}

// The sample with one text of its page tree or trailer replaced.
inline std::string sample_with(std::string_view from, std::string_view to) {
  std::string file = sample_pdf({});
  const std::size_t at = file.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return file.replace(at, from.size(), to);
}

}  // namespace kovra::testing
