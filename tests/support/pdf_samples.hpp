// Small PDF files for the reader and protection tests, built with the writer's object model:
// one page of Helvetica text, optionally with a form field, a signature field or an
// incremental update appended; and the zlib data of a FlateDecode stream for files written
// by hand.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/reports/pdf_objects.hpp"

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

// Objects "n 0 obj ... endobj" numbered from 1, a classic table and a trailer.
inline std::string classic_file(const std::vector<std::string>& bodies, const std::string& trailer_extra = "",
                         const std::string& version = "1.4") {
  std::string out = "%PDF-" + version + "\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::size_t table = out.size();
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    const std::string digits = std::to_string(offset);
    out += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R" + trailer_extra + " >>\nstartxref\n" +
         std::to_string(table) + "\n%%EOF\n";
  return out;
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

}  // namespace kovra::testing
