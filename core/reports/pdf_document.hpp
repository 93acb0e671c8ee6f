// The PDF document writer of every report: it closes the last page of a PdfReport, stamps the
// header, the footer and "Strona n z N" on every page, embeds the three report fonts whole as
// composite (Type0) fonts with CID-keyed TrueType descendants, 16-bit codes, the widths of the
// characters drawn and a Unicode map (so text can be searched and copied), compresses the
// streams and serialises the file. Object numbers follow a fixed order: for each font its file,
// descriptor, code-to-glyph map, Unicode map, descendant and composite font (18 objects), then
// the page tree, each page's content and page dictionary, the catalog and the information
// dictionary. An empty report is one page numbered 1 to 23.
#pragma once

#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/reports/page_builder.hpp"
#include "core/reports/report_fonts.hpp"

namespace kovra {

// The bytes of the PDF file. The title becomes the document's Title. Failure: Limit "Raport
// przekracza 10000 stron." (unreachable through the layout operations, which stop first).
Result<std::string> render_pdf_document(PdfReport report, const ReportFonts& fonts, std::string_view title);

// FE FF and the text as UTF-16 big-endian: how PDF text strings carry characters beyond Latin-1.
std::string utf16be_with_bom(std::string_view text);

// The fixed text of a Unicode map and the blocks of at most 80 characters that map each code
// to its character; exposed for the tests of its layout.
std::string to_unicode_cmap(const std::map<char32_t, std::uint16_t>& used);

}  // namespace kovra
