// Hostile PDF files of a chosen size, each the shape of one way a reader can be made slow or
// greedy: a dictionary of very many keys, a file without startxref whose streams never end,
// strings that never close, many streams whose Length names one huge array, an object stream
// that inflates to millions of small integers, content streams of millions of operands, and
// pages that share one huge content stream; and the classic file of numbered objects they are
// made of. The tests open small ones; bench/pdf_hostile_job.cpp times large ones.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kovra::testing {

inline std::string deflated_fast(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), Z_BEST_COMPRESSION);
  out.resize(size);
  return out;
}

inline std::string ten_digits(std::size_t value) {
  const std::string digits = std::to_string(value);
  return std::string(10 - digits.size(), '0') + digits;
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
    out += ten_digits(offset) + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R" + trailer_extra + " >>\nstartxref\n" +
         std::to_string(table) + "\n%%EOF\n";
  return out;
}

// Objects 2 and 3 of every shape: the page tree of one page.
inline const std::vector<std::string> kOnePageTree = {"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};

inline std::vector<std::string> with_one_page(std::string catalog) {
  std::vector<std::string> bodies{std::move(catalog)};
  bodies.insert(bodies.end(), kOnePageTree.begin(), kOnePageTree.end());
  return bodies;
}

// A catalog of `keys` keys beside its Type and Pages.
inline std::string many_keys_file(std::size_t keys) {
  std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
  for (std::size_t i = 0; i < keys; ++i) catalog += " /K" + std::to_string(i) + " " + std::to_string(i % 10);
  return classic_file(with_one_page(catalog + " >>"));
}

// No cross-reference data; after the page tree, objects whose streams have no endstream (or,
// with `strings`, whose strings never close) until the file is `size` bytes long.
inline std::string unterminated_file(std::size_t size, bool strings) {
  std::string out = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj " + kOnePageTree[0] +
                    " endobj\n3 0 obj " + kOnePageTree[1] + " endobj\n";
  for (std::size_t number = 4; out.size() < size; ++number) {
    out += std::to_string(number) + " 0 obj " + (strings ? "(never closed " : "<< /Length 999999 >> stream\n") +
           std::string(40, 'x') + "\n";
  }
  return out;
}

// `streams` streams whose Length is object 4: an array of `items` integers.
inline std::string shared_length_file(std::size_t streams, std::size_t items) {
  std::vector<std::string> bodies = with_one_page("<< /Type /Catalog /Pages 2 0 R >>");
  std::string array = "[";
  for (std::size_t i = 0; i < items; ++i) array += "0 ";
  bodies.push_back(array + "]");
  for (std::size_t i = 0; i < streams; ++i) bodies.push_back("<< /Length 4 0 R >>\nstream\nhello\nendstream");
  return classic_file(bodies);
}

// Object 4 is an object stream holding object 5, an array of `integers` small integers that
// count up to 96 and again (so that deflate packs them about a hundredfold, not beyond the
// reader's ratio); a cross-reference stream (object 6) lists it.
inline std::string integer_object_stream_file(std::size_t integers) {
  std::string out = "%PDF-1.5\n";
  std::vector<std::size_t> offsets;
  const auto add = [&](std::string_view body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + std::string(body) + "\nendobj\n";
  };
  add("<< /Type /Catalog /Pages 2 0 R >>");
  add(kOnePageTree[0]);
  add(kOnePageTree[1]);
  std::string inner = "5 0 [";
  inner.reserve(inner.size() + 3 * integers + 1);
  for (std::size_t i = 0; i < integers; ++i) inner += std::to_string(i % 97) + ' ';
  inner += "]";
  const std::string packed = deflated_fast(inner);
  add("<< /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode /Length " + std::to_string(packed.size()) + " >>\nstream\n" +
      packed + "\nendstream");
  const std::size_t xref = out.size();
  std::string rows;
  const auto row = [&rows](unsigned type, std::size_t field2, unsigned field3) {
    rows += static_cast<char>(type);
    for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field2 >> shift) & 0xFF);
    rows += static_cast<char>(field3);
  };
  row(0, 0, 255);
  for (const std::size_t offset : offsets) row(1, offset, 0);
  row(2, 4, 0);
  row(1, xref, 0);
  out += "6 0 obj\n<< /Type /XRef /Size 7 /W [1 4 1] /Root 1 0 R /Length " + std::to_string(rows.size()) +
         " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// `pages` pages that all show the one content stream, object 4, whose text is `content`.
inline std::string shared_content_file(std::size_t pages, std::string_view content) {
  const std::string packed = deflated_fast(content);
  std::string kids;
  std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R >>", "", "",
                                  "<< /Filter /FlateDecode /Length " + std::to_string(packed.size()) + " >>\nstream\n" +
                                      packed + "\nendstream"};
  for (std::size_t i = 0; i < pages; ++i) {
    kids += std::to_string(5 + i) + " 0 R ";
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
  }
  bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  bodies[2] = "null";
  return classic_file(bodies);
}

}  // namespace kovra::testing
