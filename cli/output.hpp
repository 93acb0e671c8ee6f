// How kovra-cli talks to whoever runs it: results on standard output, prompts, progress and
// notes on the error stream, and in JSON mode one event object per line of standard output.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/progress.hpp"

namespace kovra {

// One of the program's two output streams. write() puts the whole text out and flushes it.
class TextStream {
 public:
  virtual ~TextStream() = default;
  virtual void write(std::string_view text) = 0;
};

// The process's own standard output and error stream. A failed write (the reader of a pipe has
// gone, the disk is full) sets the process's cancel flag: the running job stops as cancelled and
// removes its temporary files, since its report could no longer reach anyone. A command whose
// work had already finished keeps its exit code.
TextStream& standard_output();
TextStream& standard_error();

struct CliOutput {
  bool json = false;
  // Held by whoever writes one event line, so lines of several threads never interleave.
  std::mutex lock;
  TextStream& out = standard_output();
  TextStream& err = standard_error();
  // What cli_warn kept in JSON mode for the result event's "warnings".
  std::vector<std::string> warnings;
};

// JSON objects keep their members ordered by key, so every event prints its keys sorted.
using CliEvent = nlohmann::json;

// The compact one-line form of a value: sorted keys, no spaces, UTF-8 as is, and text that is
// not valid UTF-8 with U+FFFD in place of the bad bytes (a JSON line never fails to print).
std::string json_line_text(const CliEvent& value);
void emit_json_line(CliOutput& output, const CliEvent& value);

// A warning that arises before the command's result (a password the archive does not use, a
// capped thread count): "UWAGA: " and the text on the error stream in text mode; in JSON mode
// kept for the result event, whose "warnings" must show it to a program.
void cli_warn(CliOutput& output, std::string text);
// The result event's "warnings": the command's own, then those cli_warn kept.
CliEvent result_warnings(std::span<const std::string> own, const CliOutput& output);

// A name or message as text output shows it: each C0 control, DEL, C1 control (U+0080-U+009F)
// and byte that starts no valid UTF-8 character becomes "\x" and two hex digits ("\x1b"), so a
// name from an archive cannot move the cursor, erase or rewrite what the terminal shows. With
// LineFeeds::keep a line feed stays, for the program's own texts of several lines. Direction and
// zero-width marks are kept: the reports flag names that hold them instead.
enum class LineFeeds : std::uint8_t { escape, keep };
std::string terminal_text(std::string_view text, LineFeeds line_feeds = LineFeeds::escape);

// Text pieces of the reports. Widths count characters, not bytes.
std::string align_left(std::string text, std::size_t width);
std::string align_right(std::string text, std::size_t width);
// "12.35": a fixed number of decimals, a point, as the reports print seconds and percentages.
std::string decimal_text(double value, int decimals);
// A JSON number, or null for a value that is not finite (NaN and infinities are not JSON).
CliEvent json_seconds(double seconds);
// Paths as JSON texts (path_to_utf8; json_line_text replaces what is no valid UTF-8).
std::vector<std::string> path_texts(std::span<const std::filesystem::path> paths);

// "Przeglądanie plików", "Pakowanie", ... as the text progress line names the phases.
std::string_view progress_phase_text(ProgressPhase phase);

// The progress state of one core job. The first report is printed at once; later ones at most
// every 100 ms, except that a complete report (done >= total > 0) always gets through.
class CliProgressState {
 public:
  using Clock = std::chrono::steady_clock;

  explicit CliProgressState(CliOutput& output, Clock::time_point now = Clock::now());

  // The job's ProgressCallback; the state must outlive the job.
  ProgressCallback callback();
  // Prints the report (or drops it under the throttle, unless it completes its total or starts
  // a new phase) at the given clock reading.
  void report(const Progress& progress, Clock::time_point now = Clock::now());

 private:
  std::mutex lock_;
  // A report of a new phase is never dropped: the key derivation reports itself once, right
  // after a scan that may have printed a moment before, and then runs for seconds.
  std::optional<ProgressPhase> last_phase_;
  Clock::time_point last_print_;
  Clock::time_point start_;
  CliOutput& output_;
};

// The rate in bytes per second: done over the elapsed seconds, at least 1 ms; clamped to the
// 64-bit range.
std::uint64_t progress_rate(std::uint64_t done, std::chrono::nanoseconds elapsed);
std::uint64_t rate_per_second(std::uint64_t done, double seconds);
CliEvent progress_event(const Progress& progress, std::uint64_t rate);
// "\r" + phase text padded to 28 characters + percentage + rate + threads, ending in blanks
// that wipe a longer earlier line.
std::string progress_text_line(const Progress& progress, std::uint64_t rate);

}  // namespace kovra
