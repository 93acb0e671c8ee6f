// The page builder of every PDF report: A4 pages laid out top to bottom with a vertical cursor,
// text wrapped and measured with the report fonts' advances, and the drawing of each page kept
// as content-stream operations. It remembers which characters each font drew, so the document
// writer (pdf_document.hpp) embeds widths and a Unicode map for exactly those. Headers, footers
// and page numbers are the writer's: it adds them once it knows the page count.
//
// Units are PDF points with the origin at the bottom left of the page. Layouts use only the
// layout operations; every one of them may start a new page, and the only error they make
// themselves is the page limit, after which the report is abandoned.
//
//   auto report = parse_report_fonts(fonts);
//   pdf_paragraph(*report, "Raport", 22, ReportFont::Bold, 9);
//   pdf_key_value_row(*report, "Data", "2025-01-31");
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/pdf/pdf_objects.hpp"
#include "core/reports/report_fonts.hpp"
#include "core/reports/truetype.hpp"

namespace kovra {

inline constexpr float kPageWidth = 595;
inline constexpr float kPageHeight = 842;
inline constexpr float kTextLeft = 48;
inline constexpr float kTextWidth = 499;
inline constexpr float kTextRight = kTextLeft + kTextWidth;
inline constexpr float kBodyTop = 776;
inline constexpr float kBottomLimit = 62;
inline constexpr std::size_t kMaxReportPages = 10'000;

using ReportFaces = std::array<TrueTypeFace, kReportFontCount>;

// One content-stream operation: operands (integers, reals, names, hexadecimal strings), then
// the operator.
struct PdfOperation {
  std::string op;
  std::vector<PdfObject> operands;
};

// Operations joined by one line feed, none after the last; each operand followed by one space.
std::string encode_pdf_content(const std::vector<PdfOperation>& operations);

// One report being built. The faces borrow the caller's ReportFonts.
struct PdfReport {
  ReportFaces faces;
  // Per font: character -> 16-bit code, codes given 1, 2, 3, ... in the order first drawn.
  std::array<std::map<char32_t, std::uint16_t>, kReportFontCount> used;
  std::vector<PdfOperation> current;
  std::vector<std::string> pages;  // the encoded content of each finished page
  float cursor = kBodyTop;
};

// Parses face 0 of each file in order. Failure: InvalidInput "PDF font: " + the parser's name
// of the failure (MalformedFont, UnknownMagic, ...).
Result<PdfReport> parse_report_fonts(const ReportFonts& fonts);

// ---- Primitives: they never start a page and never move the cursor ----

// BT, black fill, the font at the size, the position, the character codes, ET. The text is
// drawn as given: callers sanitise and wrap it first.
void pdf_text_at(PdfReport& report, float x, float y, float size, std::string_view text, ReportFont font);
// The sum of the glyph advances (0 without a glyph) over units per em, times the size.
float pdf_text_width(const ReportFaces& faces, std::string_view text, float size, ReportFont font);
void pdf_line(PdfReport& report, float x1, float y1, float x2, float y2, float width);
// The black outline of a full-width box whose upper edge is at `top`.
void pdf_box(PdfReport& report, float top, float height);

// ---- Text helpers ----

// Control, zero-width, direction and byte-order characters as "\u{XXXX}" (upper-case hex, at
// least four digits): a tab becomes \u{0009}.
std::string sanitize_report_text(std::string_view text);
// Lines that fit the width: broken at line feeds, then at the last space that fits (monospace:
// anywhere), a word longer than the line cut where it overflows. Characters the font lacks
// show as "\u{1F600}".
std::vector<std::string> wrap_report_text(const ReportFaces& faces, std::string_view text, float width, float size,
                                          ReportFont font);

// ---- Layout operations ----

// Finishes the current page when it has operations and resets the cursor to the top. Failure:
// Limit "Raport PDF przekracza limit 10000 stron. Zmniejsz treść raportu." when 9999 pages are
// already finished.
Status pdf_new_page(PdfReport& report);
Status pdf_paragraph(PdfReport& report, std::string_view text, float size, ReportFont font, float space_after);
Status pdf_section_heading(PdfReport& report, std::string_view text);
// The label in a 133 pt column at the left, the value in a 350 pt column beside it, 9.5 pt.
Status pdf_key_value_row(PdfReport& report, std::string_view label, std::string_view value);
// Text in a full-width frame, split over as many pages as it needs, each continuation headed
// "Ciąg dalszy".
Status pdf_boxed_text(PdfReport& report, std::string_view text, ReportFont font, float size);

}  // namespace kovra
