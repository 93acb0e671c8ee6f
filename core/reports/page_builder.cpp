/*
 * Lays text out from the top of a page downwards and records it as PDF drawing operations. Text is
 * split at line feeds, cleaned of hidden characters, given escapes for missing glyphs and wrapped
 * before it is drawn. PDF heights grow upwards, so report.cursor falls as blocks are placed, and a
 * block that would pass kBottomLimit starts a new page. Operations gather in report.current until
 * pdf_new_page encodes them into report.pages. The faces must be parsed first, because wrapping
 * measures with them, and character codes are shared by all pages.
 */
#include "core/reports/page_builder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/text.hpp"

namespace kovra {

namespace {

constexpr float kLineFactor = 1.5f;
constexpr float kHeadingRoom = 60;
constexpr float kHeadingGap = 12;
constexpr float kHeadingSize = 12.5f;
constexpr float kHeadingSpaceAfter = 6;
constexpr float kLabelWidth = 133;
constexpr float kValueLeft = 193;
constexpr float kValueWidth = 350;
constexpr float kRowSize = 9.5f;
constexpr float kRowStep = 14;
constexpr float kRowBaseline = 10;
constexpr float kRowSpaceAfter = 5;
constexpr float kBoxTextWidth = 475;
constexpr float kBoxTextLeft = 60;
// Twice kBoxInset: one inset above the first line and one below the last.
constexpr float kBoxMargin = 24;
constexpr float kBoxInset = 12;
constexpr float kBoxSpaceAfter = 8;
constexpr float kBoxLineWidth = 0.65f;
constexpr std::size_t kBoxMinLines = 3;
// Codes run from 1 to 65,535; 0 is kept for .notdef.
constexpr std::size_t kMaxCodesPerFont = std::numeric_limits<std::uint16_t>::max();
constexpr std::string_view kContinued = "Ciąg dalszy";

const TrueTypeFace& face_of(const ReportFaces& faces, ReportFont font) { return faces[report_font_index(font)]; }

std::optional<std::uint16_t> advance_of(const TrueTypeFace& face, char32_t c) {
  const auto glyph = face.glyph_index(c);
  return glyph ? face.glyph_advance(*glyph) : std::nullopt;
}

// Advances are in font units: 500 of 1,000 units per em at size 9.5 give 4.75. A character without
// a glyph or advance has width 0.
float char_width(const TrueTypeFace& face, char32_t c, float size) {
  return static_cast<float>(advance_of(face, c).value_or(0)) / static_cast<float>(face.units_per_em()) * size;
}

float line_width(const TrueTypeFace& face, std::u32string_view line, float size) {
  float width = 0;
  for (const char32_t c : line) width += char_width(face, c, size);
  return width;
}

// Covers control characters, tabs among them, and invisible or direction-changing ones, which
// could make the printed text read differently from its content.
bool is_hidden_in_reports(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF;
}

std::u32string code_point_escape(char32_t c, int min_digits) {
  return utf8_to_utf32_lossy("\\u{" + code_point_hex(c, min_digits) + "}");
}

// Characters the font cannot draw, shown by their code point without leading zeros.
std::u32string with_missing_glyphs_named(const TrueTypeFace& face, std::u32string_view line) {
  std::u32string out;
  for (const char32_t c : line) out += face.glyph_index(c) ? std::u32string(1, c) : code_point_escape(c, 1);
  return out;
}

// The wrapping walk of one piece of text without line feeds.
class LineWrapper {
 public:
  // The face and the line list are held by reference and must outlive the wrapper.
  LineWrapper(const TrueTypeFace& face, float width, float size, bool monospace, std::vector<std::string>& lines)
      : face_(face), width_(width), size_(size), monospace_(monospace), lines_(lines) {}

  // Breaks before the character that would overflow. With room for five equal characters, "ab
  // cdef" overflows at e: "ab" is stored, "cd" stays and takes the rest. If the part kept after a
  // break still leaves no room, it becomes a line of its own. A character wider than the whole
  // line is still placed on an empty one, so nothing is lost.
  void add(char32_t c) {
    const float advance = char_width(face_, c, size_);
    if (width_used_ + advance > width_ && !line_.empty()) {
      break_line();
      if (!line_.empty() && width_used_ + advance > width_) emit_all();
    }
    line_ += c;
    width_used_ += advance;
  }

  // Also stores an empty line, so a blank line in the text keeps its height in the report.
  void finish() { emit_all(); }

 private:
  void break_line() {
    // Monospaced text breaks at any character, which keeps all its spaces; other text loses the
    // space at which it breaks.
    const std::size_t space = monospace_ ? std::u32string::npos : line_.rfind(U' ');
    // A break at a leading space would store an empty line, so the whole line goes out instead.
    if (space == std::u32string::npos || space == 0) return emit_all();
    lines_.push_back(utf32_to_utf8(std::u32string_view(line_).substr(0, space)));
    line_.erase(0, space + 1);
    width_used_ = line_width(face_, line_, size_);
  }

  void emit_all() {
    lines_.push_back(utf32_to_utf8(line_));
    line_.clear();
    width_used_ = 0;
  }

  const TrueTypeFace& face_;
  float width_;
  float size_;
  bool monospace_;
  std::vector<std::string>& lines_;
  std::u32string line_;
  float width_used_ = 0;
};

std::string_view without_trailing_returns(std::string_view piece) {
  while (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
  return piece;
}

void append_operation(PdfReport& report, std::string op, std::vector<PdfObject> operands = {}) {
  report.current.push_back({std::move(op), std::move(operands)});
}

// Codes follow the order of first use in a font: "aba" gets 1, 2, 1. A code must not change once
// given, since pages already encoded contain it.
std::uint16_t character_code(std::map<char32_t, std::uint16_t>& used, char32_t c) {
  if (const auto found = used.find(c); found != used.end()) return found->second;
  if (used.size() >= kMaxCodesPerFont) return 0;  // beyond 16 bits the character shows as .notdef
  const auto code = static_cast<std::uint16_t>(used.size() + 1);
  used.emplace(c, code);
  return code;
}

std::string character_codes(PdfReport& report, std::string_view text, ReportFont font) {
  std::string codes;
  for (const char32_t c : utf8_to_utf32_lossy(text)) {
    const std::uint16_t code = character_code(report.used[report_font_index(font)], c);
    // Two bytes for each character, high byte first: code 258 becomes 01 02.
    codes += static_cast<char>(code >> 8);
    codes += static_cast<char>(code & 0xFF);
  }
  return codes;
}

Status new_page_when_below(PdfReport& report, float needed) {
  if (report.cursor - needed < kBottomLimit) return pdf_new_page(report);
  return {};
}

Status boxed_chunk(PdfReport& report, const std::vector<std::string>& lines, std::size_t& placed, ReportFont font,
                   float size) {
  const float step = kLineFactor * size;
  if (auto room = new_page_when_below(report, kBoxMargin + step); !room) return room;
  // At least one line is taken, so the caller's loop moves on. With 100 points left at size 10,
  // (100 - 24) / 15 gives 5 lines and a box 99 high.
  const auto fitting = static_cast<std::size_t>(std::max(1.0f, std::floor((report.cursor - kBottomLimit - kBoxMargin) / step)));
  const std::size_t count = std::min(fitting, lines.size() - placed);
  const float height = static_cast<float>(count) * step + kBoxMargin;
  pdf_box(report, report.cursor, height);
  for (std::size_t j = 0; j < count; ++j) {
    const float y = report.cursor - kBoxInset - size - static_cast<float>(j) * step;
    pdf_text_at(report, kBoxTextLeft, y, size, lines[placed + j], font);
  }
  report.cursor -= height + kBoxSpaceAfter;
  placed += count;
  return {};
}

}  // namespace

// Operands come before their operator, as PDF content streams require.
std::string encode_pdf_content(const std::vector<PdfOperation>& operations) {
  std::string out;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    if (i > 0) out += '\n';
    for (const PdfObject& operand : operations[i].operands) {
      append_pdf_object(out, operand);
      out += ' ';
    }
    out += operations[i].op;
  }
  return out;
}

// Faces keep the order of fonts.files, because later lookups go by report_font_index. The first
// font that cannot be parsed ends the call with its error.
Result<PdfReport> parse_report_fonts(const ReportFonts& fonts) {
  PdfReport report;
  for (std::size_t i = 0; i < kReportFontCount; ++i) {
    auto face = TrueTypeFace::parse(fonts.files[i]);
    if (!face) return fail(CoreError::invalid_input("PDF font: " + std::string(font_parse_error_name(face.error()))));
    report.faces[i] = std::move(*face);
  }
  return report;
}

// x and y set the start of the baseline, not the top of the line. The text is neither cleaned nor
// wrapped here, so that must happen before the call. Drawing also registers the characters in
// report.used.
void pdf_text_at(PdfReport& report, float x, float y, float size, std::string_view text, ReportFont font) {
  append_operation(report, "BT");
  append_operation(report, "g", {0});
  append_operation(report, "Tf", {PdfName{std::string(report_font_resource_name(font))}, size});
  append_operation(report, "Tm", {1, 0, 0, 1, x, y});
  append_operation(report, "Tj", {PdfHexString{character_codes(report, text, font)}});
  append_operation(report, "ET");
}

float pdf_text_width(const ReportFaces& faces, std::string_view text, float size, ReportFont font) {
  const TrueTypeFace& face = face_of(faces, font);
  // Advances are summed as integers and scaled once, so rounding does not build up over a long
  // text.
  std::uint64_t advances = 0;
  for (const char32_t c : utf8_to_utf32_lossy(text)) advances += advance_of(face, c).value_or(0);
  return static_cast<float>(advances) / static_cast<float>(face.units_per_em()) * size;
}

void pdf_line(PdfReport& report, float x1, float y1, float x2, float y2, float width) {
  append_operation(report, "G", {0});
  append_operation(report, "w", {width});
  append_operation(report, "m", {x1, y1});
  append_operation(report, "l", {x2, y2});
  append_operation(report, "S");
}

void pdf_box(PdfReport& report, float top, float height) {
  append_operation(report, "G", {0});
  append_operation(report, "w", {kBoxLineWidth});
  // The rectangle starts at its lower left corner: a top of 700 and a height of 99 give 601.
  append_operation(report, "re", {kTextLeft, top - height, kTextWidth, height});
  append_operation(report, "S");
}

std::string sanitize_report_text(std::string_view text) {
  std::u32string out;
  for (const char32_t c : utf8_to_utf32_lossy(text)) {
    if (is_hidden_in_reports(c)) {
      out += code_point_escape(c, 4);
    } else {
      out += c;
    }
  }
  return utf32_to_utf8(out);
}

std::vector<std::string> wrap_report_text(const ReportFaces& faces, std::string_view text, float width, float size,
                                          ReportFont font) {
  const TrueTypeFace& face = face_of(faces, font);
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string clean = sanitize_report_text(without_trailing_returns(text.substr(start, end - start)));
    LineWrapper wrapper(face, width, size, font == ReportFont::Mono, lines);
    for (const char32_t c : with_missing_glyphs_named(face, utf8_to_utf32_lossy(clean))) wrapper.add(c);
    wrapper.finish();
    // The end is tested after the piece is wrapped, so empty text gives one empty line and "a\n"
    // gives "a" and an empty line.
    if (end == text.size()) return lines;
    start = end + 1;
  }
}

Status pdf_new_page(PdfReport& report) {
  // A page without operations is not stored, so calling this twice in a row leaves no blank page
  // and only resets the cursor.
  if (!report.current.empty()) {
    // The page being closed will be followed by another, so one place is held back for that last
    // page. On failure the current operations and the cursor stay as they were.
    if (report.pages.size() >= kMaxReportPages - 1) {
      return fail(CoreError::limit("Raport PDF przekracza limit " + std::to_string(kMaxReportPages) +
                                   " stron. Zmniejsz treść raportu."));
    }
    report.pages.push_back(encode_pdf_content(report.current));
    report.current.clear();
  }
  report.cursor = kBodyTop;
  return {};
}

// Room is checked for each line, so a paragraph may run over several pages. At size 10 the
// baseline lies 10 below the cursor and the next line starts 15 below it.
Status pdf_paragraph(PdfReport& report, std::string_view text, float size, ReportFont font, float space_after) {
  const float step = kLineFactor * size;
  for (const std::string& line : wrap_report_text(report.faces, text, kTextWidth, size, font)) {
    if (auto room = new_page_when_below(report, step); !room) return room;
    pdf_text_at(report, kTextLeft, report.cursor - size, size, line, font);
    report.cursor -= step;
  }
  report.cursor -= space_after;
  return {};
}

Status pdf_section_heading(PdfReport& report, std::string_view text) {
  // Asks for more than a one-line heading takes, 12 + 18.75 + 6 = 36.75, so that 23.25 remain
  // below it and the heading is not left alone at the foot of a page.
  if (auto room = new_page_when_below(report, kHeadingRoom); !room) return room;
  report.cursor -= kHeadingGap;
  return pdf_paragraph(report, text, kHeadingSize, ReportFont::Bold, kHeadingSpaceAfter);
}

Status pdf_key_value_row(PdfReport& report, std::string_view label, std::string_view value) {
  const auto labels = wrap_report_text(report.faces, label, kLabelWidth, kRowSize, ReportFont::Regular);
  const auto values = wrap_report_text(report.faces, value, kValueWidth, kRowSize, ReportFont::Regular);
  // The longer column sets the height. One label line beside three value lines moves the cursor by
  // 3 * 14 + 5 = 47, and both columns change page together.
  for (std::size_t i = 0; i < std::max(labels.size(), values.size()); ++i) {
    if (auto room = new_page_when_below(report, kRowStep); !room) return room;
    const float y = report.cursor - kRowBaseline;
    if (i < labels.size()) pdf_text_at(report, kTextLeft, y, kRowSize, labels[i], ReportFont::Regular);
    if (i < values.size()) pdf_text_at(report, kValueLeft, y, kRowSize, values[i], ReportFont::Regular);
    report.cursor -= kRowStep;
  }
  report.cursor -= kRowSpaceAfter;
  return {};
}

Status pdf_boxed_text(PdfReport& report, std::string_view text, ReportFont font, float size) {
  const auto lines = wrap_report_text(report.faces, text, kBoxTextWidth, size, font);
  // Asks for up to three lines at once, so a long text does not begin with a sliver of a box: 3 *
  // 15 + 24 = 69 at size 10.
  const float first_room = static_cast<float>(std::min(lines.size(), kBoxMinLines)) * kLineFactor * size + kBoxMargin;
  if (auto room = new_page_when_below(report, first_room); !room) return room;
  for (std::size_t placed = 0; placed < lines.size();) {
    if (auto chunk = boxed_chunk(report, lines, placed, font, size); !chunk) return chunk;
    // Leaves before the page change, so a text that ends here adds no page holding only the
    // continuation heading.
    if (placed == lines.size()) break;
    if (auto next = pdf_new_page(report); !next) return next;
    if (auto heading = pdf_paragraph(report, kContinued, 9, ReportFont::Bold, 5); !heading) return heading;
  }
  return {};
}

}  // namespace kovra
