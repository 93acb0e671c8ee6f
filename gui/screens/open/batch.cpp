/*
 * Runs a list of archives through one action as a small state machine. The caller asks batch_next
 * for an archive, opens it, records a line made by one of the text functions, and asks again; when
 * the queue is empty the collected lines become the summary and the batch ends. Nothing here opens
 * a file or touches a window.
 */
#include "gui/screens/open/batch.hpp"

#include <utility>

#include "core/base/i18n.hpp"
#include "core/base/text.hpp"
#include "core/system/win.hpp"
#include "gui/flows/output_names.hpp"
#include "gui/flows/pack_summary.hpp"

namespace kovra::gui {

namespace {

constexpr CountWords kArchiveWords{"archiwum", "archiwa", "archiwów"};

// Only ExtractInto carries the folder. The last return covers a value outside the enum, which the
// switch does not catch.
AfterOpen after_open_for(const Batch& batch) {
  switch (batch.mode) {
    case BatchMode::ExtractBeside: return {AfterOpenKind::ExtractBeside, {}};
    case BatchMode::ExtractInto: return {AfterOpenKind::ExtractInto, batch.folder};
    case BatchMode::ExtractToNewFolder: return {AfterOpenKind::ExtractDefault, {}};
    case BatchMode::Verify: return {AfterOpenKind::Verify, {}};
  }
  return {};
}

// Moves the lines and the last target out, so it may run only once, just before batch_next
// discards the batch. The title counts the archives queued at the start, not the lines.
BatchSummary batch_summary(Batch& batch) {
  BatchSummary summary;
  summary.ok = !batch.problems;
  summary.title = batch.problems ? std::string(tr("Zakończono z problemami"))
                                 : tr_format("Gotowe: {0}", {count_text(batch.total, kArchiveWords, CountTranslation::EveryForm)});
  summary.lines = std::move(batch.lines);
  summary.folder = std::move(batch.last_target);
  return summary;
}

}  // namespace

Batch new_batch(BatchMode mode, std::string folder, std::vector<std::string> archives) {
  Batch batch;
  // Kept apart from the queue, which shrinks as archives are taken.
  batch.total = archives.size();
  batch.queue.assign(std::make_move_iterator(archives.begin()), std::make_move_iterator(archives.end()));
  batch.mode = mode;
  batch.folder = std::move(folder);
  return batch;
}

// With two archives the first two calls each return one to open, the third returns the summary and
// empties the batch, and a fourth returns an empty step. A batch made with no archives gives its
// summary at once.
BatchStep batch_next(std::optional<Batch>& batch) {
  BatchStep step;
  if (!batch) return step;
  if (!batch->queue.empty()) {
    step.open = std::move(batch->queue.front());
    batch->queue.pop_front();
    step.after = after_open_for(*batch);
    return step;
  }
  step.summary = batch_summary(*batch);
  batch.reset();
  return step;
}

void record_batch_line(Batch& batch, std::string line, bool problem) {
  batch.lines.push_back(std::move(line));
  // One problem marks the whole batch; later good lines do not undo it.
  batch.problems = batch.problems || problem;
}

// The worst finding wins and gives the only line: 2 unsafe paths and 1 mismatch report just the 2
// paths. Without a destination a clean report counts as a verification.
BatchLine batch_extract_line(const ExtractReport& report, std::string_view archive_name) {
  if (!report.unsafe_paths.empty()) {
    return {tr_format("✗ {0}: zablokowano niebezpieczne ścieżki ({1})",
                      {archive_name, std::to_string(report.unsafe_paths.size())}),
            true};
  }
  if (!report.mismatched.empty()) {
    return {tr_format("✗ {0}: NIEZGODNE SUMY KONTROLNE ({1})", {archive_name, std::to_string(report.mismatched.size())}),
            true};
  }
  if (report.destination) {
    return {"✓ " + std::string(archive_name) + " → " + display_path(path_to_utf8(*report.destination)) + " (" +
                count_text(report.files, kFileWords) + ")",
            false};
  }
  return {tr_format("✓ {0}: nienaruszone ({1})", {archive_name, count_text(report.verified, kFileWords)}), false};
}

std::string batch_failure_line(std::string_view archive_name, const CoreError& error) {
  return "✗ " + std::string(archive_name) + ": " + error.message();
}

std::string batch_skipped_line(std::string_view archive_name) {
  return tr_format("– {0}: pominięto (nie podano hasła)", {archive_name});
}

}  // namespace kovra::gui
