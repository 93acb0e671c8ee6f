/*
 * Draws the counters and the file table of the report from the session's rows. Both sections share
 * the report's cursor, a height that falls towards kBottomLimit: each step draws at offsets below
 * it and then lowers it, and a new page is opened when the space left is too small. The counters
 * are taken from all rows before anything of the block is drawn. The columns of the arrays below
 * and the values placed in them are matched by position alone.
 */
#include "core/reports/link_pdf_sections.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace kovra {

namespace {

constexpr float kSummaryHeight = 63;
constexpr float kSummaryRoom = 73;
// Larger than the frame's 63, so 13 units stay free between the frame and what follows.
constexpr float kSummaryAdvance = 76;
constexpr float kSummaryLabelSize = 8.2f;
// Columns are 124.75 apart; with 9 units kept free on both sides, 124.75 - 18 = 106.75 remain for
// a label.
constexpr float kSummaryLabelMaxWidth = 106.75f;
constexpr float kSummaryValueSize = 22;
constexpr float kSummaryRuleWidth = 0.5f;
constexpr float kPendingLineSize = 9.5f;

// The head takes 25 of these 60 units and the first line needs 19, so a head is not left at the
// bottom of a page without a row.
constexpr float kTableRoom = 60;
constexpr float kTableHeadSize = 8.5f;
constexpr float kTableHeadRuleWidth = 0.7f;
constexpr float kTableCellSize = 9;
constexpr float kTableLineStep = 14;
// One line step of 14 plus the 5 units down to the row's closing rule, so the rule still fits on
// the page of the last line.
constexpr float kTableLineRoom = 19;
constexpr float kTableRowRuleWidth = 0.35f;

struct SummaryColumn {
  std::string_view label;
  float x;
};

// The order has to match summary_values. Each divider stands 9 units left of the next column, for
// example 181.75 - 9 = 172.75.
constexpr std::array<SummaryColumn, 4> kSummaryColumns = {{
    {"PLIKI", 57},
    {"ANALIZY UKOŃCZONE", 181.75f},
    {"ADRESY URL", 306.5f},
    {"BŁĘDY ODCZYTU", 431.25f},
}};
constexpr std::array<float, 3> kSummaryDividers = {172.75f, 297.5f, 422.25f};

struct TableColumn {
  std::string_view head;
  float x;
  float wrap_width;
};

// Each x is the previous x plus its wrap width plus a gap of 10, as in 52 + 210 + 10 = 272.
// Widening one column means moving those after it. The order has to match the texts in
// wrapped_cells.
constexpr std::array<TableColumn, 4> kTableColumns = {{
    {"PLIK", 52, 210},
    {"ROZMIAR", 272, 82},
    {"ANALIZA", 364, 141},
    {"URL", 515, 32},
}};

const Report* report_of(const LinkRecord& row) { return std::get_if<Report>(&row.result); }

Status ensure_room(PdfReport& report, float needed) {
  if (report.cursor - needed < kBottomLimit) return pdf_new_page(report);
  return {};
}

// Shrinks a label that would be wider than its column, keeping the proportions of the font.
float summary_label_size(const PdfReport& report, std::string_view label) {
  const float width = pdf_text_width(report.faces, label, kSummaryLabelSize, ReportFont::Bold);
  if (width <= kSummaryLabelMaxWidth) return kSummaryLabelSize;
  // Text width grows in proportion to the size, so one division is enough: a label 120 wide at 8.2
  // is drawn at 8.2 * 106.75 / 120, about 7.3.
  return kSummaryLabelSize * kSummaryLabelMaxWidth / width;
}

std::array<std::string, 4> summary_values(const LinkPdfCounters& counters) {
  return {std::to_string(counters.files), std::to_string(counters.completed), std::to_string(counters.addresses),
          std::to_string(counters.errors)};
}

// Leaves the cursor where it is; link_pdf_summary lowers it afterwards.
void draw_summary_block(PdfReport& report, const LinkPdfCounters& counters) {
  const float top = report.cursor;
  pdf_box(report, top, kSummaryHeight);
  const auto values = summary_values(counters);
  for (std::size_t i = 0; i < kSummaryColumns.size(); ++i) {
    const SummaryColumn& column = kSummaryColumns[i];
    pdf_text_at(report, column.x, top - 17, summary_label_size(report, column.label), column.label, ReportFont::Bold);
    pdf_text_at(report, column.x, top - 47, kSummaryValueSize, values[i], ReportFont::Bold);
    // There is one divider fewer than columns, so the last column draws none and the index stays
    // in range.
    if (i < kSummaryDividers.size()) {
      pdf_line(report, kSummaryDividers[i], top, kSummaryDividers[i], top - kSummaryHeight, kSummaryRuleWidth);
    }
  }
}

void draw_table_head(PdfReport& report) {
  const float top = report.cursor;
  for (const TableColumn& column : kTableColumns) {
    pdf_text_at(report, column.x, top - 10, kTableHeadSize, column.head, ReportFont::Bold);
  }
  pdf_line(report, kTextLeft, top - 18, kTextRight, top - 18, kTableHeadRuleWidth);
  // Seven units remain between the rule, drawn at 18, and the new cursor.
  report.cursor -= 25;
}

std::string size_cell(const LinkRecord& row) {
  // An empty file shows "0 B"; only an absent size gives the word for unknown.
  return row.bytes ? std::to_string(*row.bytes) + " B" : std::string(unknown_text());
}

std::string_view analysis_cell(const LinkRecord& row) {
  // Asked first, so that a waiting file is not shown as a failed one.
  if (link_row_is_pending(row)) return "Nie analizowano";
  return report_of(row) ? "Ukończono" : "Nie ukończono";
}

std::string addresses_cell(const LinkRecord& row) {
  const Report* analysed = report_of(row);
  // "0" means an analysis that found nothing, "-" means there is no analysis to count from.
  return analysed ? std::to_string(analysed->links.size()) : "-";
}

using WrappedCells = std::array<std::vector<std::string>, 4>;

WrappedCells wrapped_cells(const PdfReport& report, const LinkRecord& row) {
  const std::array<std::string, 4> texts = {sanitize_report_text(row.name), size_cell(row),
                                            std::string(analysis_cell(row)), addresses_cell(row)};
  WrappedCells cells;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    cells[i] = wrap_report_text(report.faces, texts[i], kTableColumns[i].wrap_width, kTableCellSize,
                                ReportFont::Regular);
  }
  return cells;
}

std::size_t line_count(const WrappedCells& cells) {
  std::size_t lines = 0;
  for (const auto& cell : cells) lines = std::max(lines, cell.size());
  return lines;
}

// A row that reaches the bottom continues on the next page under a repeated head.
Status draw_table_row(PdfReport& report, const LinkRecord& row) {
  // Wrapped once before drawing, so a page break inside the row does not change where its lines
  // split.
  const WrappedCells cells = wrapped_cells(report, row);
  for (std::size_t line = 0; line < line_count(cells); ++line) {
    if (report.cursor - kTableLineRoom < kBottomLimit) {
      if (auto done = pdf_new_page(report); !done) return done;
      draw_table_head(report);
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // Cells of a row may differ in their number of lines; the shorter ones leave the rest of
      // their column blank.
      if (line < cells[i].size()) {
        pdf_text_at(report, kTableColumns[i].x, report.cursor - 10, kTableCellSize, cells[i][line],
                    ReportFont::Regular);
      }
    }
    report.cursor -= kTableLineStep;
  }
  pdf_line(report, kTextLeft, report.cursor - 5, kTextRight, report.cursor - 5, kTableRowRuleWidth);
  report.cursor -= kTableLineStep;
  return {};
}

}  // namespace

std::string_view unknown_text() { return kUnknownValueText; }

// The waiting state is recognised by the text of this field alone, so whoever fills it has to use
// exactly the shared constant.
bool link_row_is_pending(const LinkRecord& row) { return row.scanned == kNotScannedText; }

LinkPdfCounters count_link_pdf_rows(const std::vector<LinkRecord>& rows) {
  LinkPdfCounters counters;
  counters.files = rows.size();
  for (const LinkRecord& row : rows) {
    if (const Report* analysed = report_of(row)) {
      ++counters.completed;
      // Counts occurrences: an address listed in two files adds two.
      counters.addresses += analysed->links.size();
    } else if (!link_row_is_pending(row)) {
      ++counters.errors;
    }
    if (link_row_is_pending(row)) ++counters.pending;
  }
  return counters;
}

Status link_pdf_summary(PdfReport& report, const std::vector<LinkRecord>& rows) {
  if (auto done = ensure_room(report, kSummaryRoom); !done) return done;
  const LinkPdfCounters counters = count_link_pdf_rows(rows);
  draw_summary_block(report, counters);
  report.cursor -= kSummaryAdvance;
  if (counters.pending == 0) return {};
  const std::string line = std::string("Pliki oczekujące, jeszcze nieanalizowane: ") + std::to_string(counters.pending);
  return pdf_paragraph(report, line, kPendingLineSize, ReportFont::Regular, 4);
}

Status link_pdf_file_table(PdfReport& report, const std::vector<LinkRecord>& rows) {
  if (auto done = ensure_room(report, kTableRoom); !done) return done;
  draw_table_head(report);
  // Without rows the head is drawn alone.
  for (const LinkRecord& row : rows) {
    if (auto done = draw_table_row(report, row); !done) return done;
  }
  return {};
}

}  // namespace kovra
