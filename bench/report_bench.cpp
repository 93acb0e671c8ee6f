// A chain-of-custody report of 10,000 files made in memory: the PDF (layout, the three fonts
// embedded whole, compression, serialisation) and the HTML page, as write_custody_report makes
// them. The fonts are the DejaVu stand-ins of the Windows report fonts. Counters give the size
// of each file.
#include <benchmark/benchmark.h>

#include <string>

#include "core/reports/custody_html.hpp"
#include "core/reports/custody_pdf.hpp"
#include "core/reports/report_fonts.hpp"
#include "tests/support/custody_fixtures.hpp"

namespace kovra {
namespace {

constexpr std::size_t kRows = 10'000;

CustodyReport report_of(std::size_t rows) {
  CustodyReport report = testing::sample_custody_report(CustodyReportKind::check);
  for (std::size_t i = 0; i < rows; ++i) {
    report.files.push_back({"dokumenty/sprawa/załącznik_" + std::to_string(i) + "_umowa_sprzedaży.pdf", 40'000 + i,
                            133'000'000'000'000'000, std::string(64, "0123456789abcdef"[i % 16]), HashState::matching,
                            ""});
  }
  return report;
}

void BM_CustodyReportPdf(benchmark::State& state) {
  const auto fonts = load_report_fonts_from(KOVRA_DEJAVU_STAND_INS);
  if (!fonts) return state.SkipWithError("no report fonts");
  const CustodyReport report = report_of(kRows);
  std::size_t size = 0;
  for (auto _ : state) {
    const auto pdf = render_custody_pdf(report, *fonts);
    if (!pdf) return state.SkipWithError("report failed");
    size = pdf->size();
    benchmark::DoNotOptimize(pdf->data());
  }
  state.counters["pdf_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_CustodyReportPdf)->Unit(benchmark::kMillisecond);

void BM_CustodyReportHtml(benchmark::State& state) {
  const CustodyReport report = report_of(kRows);
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string html = render_custody_html(report);
    size = html.size();
    benchmark::DoNotOptimize(html.data());
  }
  state.counters["html_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_CustodyReportHtml)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kovra
