// The pages of a PDF in page order and the text their content streams show, as link analysis
// reads it: the strings of the text-showing operators, one line per positioned run. Glyph codes
// are read as PDFDocEncoding (through the font's ToUnicode map is not attempted), which is
// what a web address in a simple font is; text in composite fonts comes out unreadable.
//
//   for (const PdfDictionary* page : pdf_pages(file, 200)) auto text = pdf_page_text(file, *page);
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/pdf/pdf_reader.hpp"

namespace kovra {

// At most `limit` page dictionaries in page order (pdf_page_tree's leaves).
std::vector<const PdfDictionary*> pdf_pages(const PdfFile& file, std::size_t limit);

// The text of one page. Errors: those of decoding its content streams and of their syntax;
// Limit when they decode to more than pdf_memory_budget of the file's size.
Result<std::string> pdf_page_text(const PdfFile& file, const PdfDictionary& page);

// pdf_page_text of each page in order, with its index; pages that share their content streams
// share one reading of them, kept only until the last of those pages has been visited. The
// pages' content together is bounded as one page's is: once it is spent, every page not yet
// read gets the Limit error.
void for_each_pdf_page_text(const PdfFile& file, std::span<const PdfDictionary* const> pages,
                            const std::function<void(std::size_t, const Result<std::string>&)>& visit);

}  // namespace kovra
