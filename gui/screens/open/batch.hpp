// A batch of archives: several archives opened one after another with the same action, each
// through the ordinary open road (prompt included), one line per archive, and one result screen
// for the whole batch when the queue runs out. The window keeps one `Batch` at most.
//
//   std::optional<Batch> batch = new_batch(BatchMode::Verify, {}, {"a.kvip", "b.zip"});
//   BatchStep step = batch_next(batch);         // step.open == "a.kvip", after Verify
//   record_batch_line(*batch, "✓ a.kvip: nienaruszone (2 pliki)", false);
//   step = batch_next(batch);                   // "b.zip"; after its line, the summary
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/disk/extract_report.hpp"
#include "gui/screens/open/extract_summary.hpp"
#include "gui/flows/open_flow.hpp"

namespace kovra::gui {

enum class BatchMode : std::uint8_t { ExtractBeside, ExtractInto, ExtractToNewFolder, Verify };

struct Batch {
  std::deque<std::string> queue;  // archives still to open, UTF-8 paths
  std::vector<std::string> lines;
  std::optional<std::string> last_target;  // the folder "Pokaż w folderze" opens at the end
  BatchMode mode = BatchMode::ExtractToNewFolder;
  std::string folder;  // ExtractInto only
  std::uint64_t total = 0;
  bool problems = false;
};
Batch new_batch(BatchMode mode, std::string folder, std::vector<std::string> archives);

// What follows: the next archive to open with its action, or (the queue empty) the batch's
// result screen; the batch is then over and `batch` is emptied.
struct BatchSummary {
  bool ok = true;
  std::string title;
  std::vector<std::string> lines;
  std::optional<std::string> folder;

  bool operator==(const BatchSummary&) const = default;
};
struct BatchStep {
  std::optional<std::string> open;
  AfterOpen after;
  std::optional<BatchSummary> summary;  // none without a batch

  bool operator==(const BatchStep&) const = default;
};
BatchStep batch_next(std::optional<Batch>& batch);
void record_batch_line(Batch& batch, std::string line, bool problem);

// The line an extraction or verification adds to a batch of two or more archives, and whether
// it is a problem; a report with a target folder also becomes the batch's last target.
struct BatchLine {
  std::string text;
  bool problem = false;

  bool operator==(const BatchLine&) const = default;
};
BatchLine batch_extract_line(const ExtractReport& report, std::string_view archive_name);
// "✗ name: message" for an archive that could not be opened or extracted.
std::string batch_failure_line(std::string_view archive_name, const CoreError& error);
// "– name: pominięto (nie podano hasła)" for an archive whose prompt was left.
std::string batch_skipped_line(std::string_view archive_name);

}  // namespace kovra::gui
