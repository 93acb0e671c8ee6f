// The result screen's text after a pack, and after a task that failed: the title and the
// lines, each already translated, and the Polish count words the summaries share.
//
//   const ResultSummary summary = pack_summary(result);
//   show_result_screen(app, true, summary.title, summary.lines, result.output);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/jobs/pack.hpp"
#include "gui/base/task_kind.hpp"

namespace kovra::gui {

// Polish words after a number: one-form for 1, few-form for 2-4 (not 12-14) in the last
// digits, many-form otherwise; "3 pliki", "5 plików".
struct CountWords {
  std::string_view one;
  std::string_view few;
  std::string_view many;
};
// Which forms are looked up in the translations: Polish texts keep "plik" and "pliki" as they
// stand and translate only the many-form; some translate every form, titles none.
enum class CountTranslation : std::uint8_t { ManyForm, EveryForm, None };
std::string count_text(std::uint64_t n, const CountWords& words, CountTranslation translation = CountTranslation::ManyForm);
inline constexpr CountWords kFileWords{"plik", "pliki", "plików"};
inline constexpr CountWords kFolderWords{"folder", "foldery", "folderów"};
inline constexpr CountWords kThreadWords{"wątek", "wątki", "wątków"};
// The rate of a job that handled `bytes` in `seconds` (at least a millisecond): "1,2 MB".
std::string rate_text(std::uint64_t bytes, double seconds);

struct ResultSummary {
  std::string title;
  std::vector<std::string> lines;
};
ResultSummary pack_summary(const PackResult& result);

// A task of the kind (pack, open, verify, repair, extract, any other) that ended with the
// error: "Przerwano" for a cancel, else the kind's title, the error's own (Polish) message and
// the advice the error's kind has (a damaged or changed archive, a stopped extraction). A
// parcel says instead that its folder was removed, and after a failed check to try again.
ResultSummary failure_summary(const CoreError& error, TaskKind kind);

}  // namespace kovra::gui
