/*
 * Implements the two output streams, the text and JSON helpers of the reports, and the progress
 * display. A progress report passes through the throttle in CliProgressState, gets its rate, and
 * leaves either as a JSON event on standard output or as a line rewritten in place on the error
 * stream. Event lines share the lock in CliOutput, while the progress state guards its own clock
 * readings with a second lock, taken first.
 */
#include "cli/output.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "cli/console.hpp"
#include "core/base/text.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

class StdioStream final : public TextStream {
 public:
  explicit StdioStream(std::FILE* file) : file_(file) {}
  void write(std::string_view text) override {
    const bool written = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
    // The flush runs even after a short write, and both results count: buffered text may fail only
    // when it is flushed.
    if (std::fflush(file_) != 0 || !written) cancel_requested().store(1);
  }

 private:
  std::FILE* file_;
};

// Indexed by the numeric value of ProgressPhase without a range check, so the order must follow
// the enum and a new phase needs its text here.
constexpr std::array<std::string_view, 9> kPhaseTexts = {
    "Przeglądanie plików",      "Wyprowadzanie klucza z hasła", "Pakowanie",
    "Rozpakowywanie",           "Sprawdzanie integralności",    "Kończenie",
    "Dzielenie na części",      "Liczenie sum kontrolnych",     "Tworzenie instrukcji",
};

constexpr auto kThrottle = std::chrono::milliseconds(100);

// Characters, not bytes: the padding of the phase column counts what the user sees.
std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // Skips UTF-8 continuation bytes (10xxxxxx). "Kończenie" has 10 bytes but counts 9, so a
    // 28-wide column adds 19 blanks.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// Takes decoded characters, never raw bytes: the second byte of "ń" is 0x84, which would pass for
// a C1 control.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Two digits are enough, as the values passed in are control characters up to 0x9F or single
// bytes.
void append_escaped(std::string& out, std::uint32_t value) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  out += "\\x";
  out += kDigits[(value >> 4) & 0xF];
  out += kDigits[value & 0xF];
}

}  // namespace

std::string terminal_text(std::string_view text, LineFeeds line_feeds) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_utf8_at(text, at);
    // A byte that does not decode is stepped over alone, so the valid text right after it is still
    // read.
    const std::size_t length = decoded ? decoded->length : 1;
    const bool kept_line_feed = line_feeds == LineFeeds::keep && text[at] == '\n';
    if (decoded && (kept_line_feed || !is_control(decoded->code_point))) {
      out.append(text.substr(at, length));
    } else {
      // U+009B (bytes C2 9B) and a stray byte 9B both come out as "\x9b": the first shows its code
      // point, the second its byte.
      append_escaped(out, decoded ? decoded->code_point : static_cast<unsigned char>(text[at]));
    }
    at += length;
  }
  return out;
}

// Text wider than the column comes back whole, so a long value shifts its row but is never cut.
std::string align_right(std::string text, std::size_t width) {
  const std::size_t length = utf8_length(text);
  if (length < width) text.insert(0, width - length, ' ');
  return text;
}

std::string align_left(std::string text, std::size_t width) {
  const std::size_t length = utf8_length(text);
  if (length < width) text.append(width - length, ' ');
  return text;
}

std::string decimal_text(double value, int decimals) {
  std::array<char, 64> buffer{};
  const int length = std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, value);
  // A negative snprintf result means failure and gives empty text; cast to a size it would be a
  // huge length.
  return std::string(buffer.data(), static_cast<std::size_t>(length > 0 ? length : 0));
}

CliEvent json_seconds(double seconds) {
  if (!std::isfinite(seconds)) return nullptr;
  return seconds;
}

std::vector<std::string> path_texts(std::span<const std::filesystem::path> paths) {
  std::vector<std::string> texts;
  for (const std::filesystem::path& path : paths) texts.push_back(path_to_utf8(path));
  return texts;
}

TextStream& standard_output() {
  static StdioStream stream(stdout);
  return stream;
}

TextStream& standard_error() {
  static StdioStream stream(stderr);
  return stream;
}

std::string json_line_text(const CliEvent& value) {
  // The indent of -1 keeps the value on one line. The library's default error handler would throw
  // on invalid UTF-8.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The line break is part of the same write. The mutex is not recursive, so a caller that already
// holds output.lock must not call this.
void emit_json_line(CliOutput& output, const CliEvent& value) {
  const std::string line = json_line_text(value) + "\n";
  const std::lock_guard guard(output.lock);
  output.out.write(line);
}

// In JSON mode a warning added after the result event was built is shown nowhere, so call this
// before then.
void cli_warn(CliOutput& output, std::string text) {
  if (output.json) {
    output.warnings.push_back(std::move(text));
  } else {
    output.err.write("UWAGA: " + text + "\n");
  }
}

CliEvent result_warnings(std::span<const std::string> own, const CliOutput& output) {
  // Built from a vector so that no warnings print as [] and not as null.
  CliEvent warnings(std::vector<std::string>(own.begin(), own.end()));
  for (const std::string& warning : output.warnings) warnings.push_back(warning);
  return warnings;
}

std::string_view progress_phase_text(ProgressPhase phase) {
  return kPhaseTexts[static_cast<std::size_t>(phase)];
}

// Setting the last print one second back puts the first report past the throttle.
CliProgressState::CliProgressState(CliOutput& output, Clock::time_point now)
    : last_print_(now - std::chrono::seconds(1)), start_(now), output_(output) {}

ProgressCallback CliProgressState::callback() {
  return [this](const Progress& progress) { report(progress); };
}

void CliProgressState::report(const Progress& progress, Clock::time_point now) {
  const std::lock_guard guard(lock_);
  // The clock is read before the lock is taken, so another thread may have printed with a later
  // reading; the gap then counts as zero, not negative.
  const auto since_print = now > last_print_ ? now - last_print_ : Clock::duration::zero();
  const bool complete = progress.total != 0 && progress.done >= progress.total;
  const bool new_phase = last_phase_ != progress.phase;
  // A dropped report leaves last_print_ alone: with reports of one phase at 0, 60 and 120 ms, the
  // first and third are printed.
  if (since_print < kThrottle && !complete && !new_phase) return;
  last_print_ = now;
  last_phase_ = progress.phase;
  const auto elapsed = now > start_ ? now - start_ : Clock::duration::zero();
  // An average since the state was created, across all phases, not the speed since the last line.
  const std::uint64_t rate = progress_rate(progress.done, elapsed);
  if (output_.json) {
    emit_json_line(output_, progress_event(progress, rate));
  } else {
    output_.err.write(progress_text_line(progress, rate));
  }
}

std::uint64_t progress_rate(std::uint64_t done, std::chrono::nanoseconds elapsed) {
  return rate_per_second(done, std::chrono::duration<double>(elapsed).count());
}

std::uint64_t rate_per_second(std::uint64_t done, double seconds) {
  // Written so that a NaN takes the floor too.
  if (!(seconds > 0.001)) seconds = 0.001;
  const double rate = static_cast<double>(done) / seconds;
  constexpr double kTwoTo64 = 18446744073709551616.0;
  // Compared before the cast, because converting a double beyond the 64-bit range is undefined.
  // With the 1 ms floor, 500 bytes in no time give about 500000 per second.
  if (rate >= kTwoTo64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rate);
}

CliEvent progress_event(const Progress& progress, std::uint64_t rate) {
  return CliEvent{
      {"event", "progress"},
      {"phase", progress_phase_name(progress.phase)},
      {"done", progress.done},
      {"total", progress.total},
      {"current", progress.current},
      {"threads", progress.threads},
      {"bytes_per_sec", rate},
  };
}

std::string progress_text_line(const Progress& progress, std::uint64_t rate) {
  // An unknown total of 0 shows 0.0 and avoids a division by zero; 1 of 3 shows " 33.3".
  const double percent = progress.total == 0 ? 0.0
                                             : static_cast<double>(progress.done) * 100.0 /
                                                   static_cast<double>(progress.total);
  // The carriage return with no line feed makes each line overwrite the one before.
  std::string line = "\r";
  line += align_left(std::string(progress_phase_text(progress.phase)), 28);
  line += ' ';
  line += align_right(decimal_text(percent, 1), 5);
  line += "%  ";
  line += align_right(format_size(rate), 9);
  line += "/s  ";
  line += std::to_string(progress.threads);
  line += " watkow   ";
  return line;
}

}  // namespace kovra
