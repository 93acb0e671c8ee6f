/*
 * Builds each text afresh from its arguments and keeps no state between ticks. progress_line works
 * out the average rate since the start, then takes either the fixed key-derivation text or
 * measured_line, and adds the time left when it can be estimated. progress_fraction supplies the
 * percentage.
 */
#include "gui/flows/task_progress.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/base/i18n.hpp"
#include "core/system/win.hpp"

namespace kovra::gui {

namespace {

constexpr std::string_view kSeparator = "  \u00b7  ";
constexpr std::string_view kDerivingKey = "Wyprowadzanie klucza z hasła (Argon2id)…";

// Shown as they stand, in every language.
constexpr std::array<std::string_view, 9> kPhaseTexts = {
    "Przeglądanie plików", "",      "Pakowanie",         "Rozpakowywanie",         "Sprawdzanie integralności",
    "Kończenie",           "Dzielenie na części", "Liczenie sum kontrolnych", "Tworzenie instrukcji"};

// The phase's numeric value is the index, so the table's order must follow the enum. A value past
// its end gives empty text.
std::string_view phase_text(ProgressPhase phase) {
  const auto index = static_cast<std::size_t>(phase);
  return index < kPhaseTexts.size() ? kPhaseTexts[index] : std::string_view{};
}

// The negated test also catches NaN. The upper bound becomes 2^64 as a double, the first value
// that does not fit, and casting it would be undefined.
std::uint64_t whole_rate(double rate) {
  if (!(rate > 0)) return 0;
  if (rate >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rate);
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string measured_line(const Progress& progress, double rate) {
  std::string line(phase_text(progress.phase));
  line.append(kSeparator).append(fixed(progress_fraction(progress) * 100, 0)).append("%");
  line.append(kSeparator).append(format_size(whole_rate(rate))).append("/s");
  line.append(kSeparator).append(std::to_string(progress.threads)).append(" ").append(thread_word(progress.threads));
  return line;
}

}  // namespace

double progress_fraction(const Progress& progress) {
  // An unknown total would otherwise divide by zero.
  if (progress.total == 0) return 0;
  return std::min(1.0, static_cast<double>(progress.done) / static_cast<double>(progress.total));
}

// Polish plural forms: 2-4 and 22-24 take "wątki", but 12-14 and 112-114 take "wątków", as do 0, 5
// and 21.
std::string_view thread_word(std::uint64_t threads) {
  if (threads == 1) return tr("wątek");
  const std::uint64_t last = threads % 10;
  const std::uint64_t last_two = threads % 100;
  if (last >= 2 && last <= 4 && (last_two < 12 || last_two > 14)) return tr("wątki");
  return tr("wątków");
}

std::string duration_text(double seconds) {
  if (seconds < 60) {
    std::string text = fixed(seconds, 1) + " s";
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
  }
  // The fraction is dropped: 125.9 gives "2 min 5 s".
  const auto whole = static_cast<std::uint64_t>(seconds);
  return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
}

std::string progress_line(const Progress& progress, double elapsed) {
  // The floor of a millisecond keeps the first tick from dividing by zero.
  const double rate = static_cast<double>(progress.done) / std::max(elapsed, 0.001);
  std::string line = progress.phase == ProgressPhase::DerivingKey ? std::string(tr(kDerivingKey))
                                                                  : measured_line(progress, rate);
  // The subtraction is unsigned, so done must stay below total. With 200 of 500 bytes done in 10 s
  // the rate is 20, and 300 / 20 leaves "15,0 s".
  if (rate > 0 && progress.done > 0 && progress.total > progress.done) {
    const double left = static_cast<double>(progress.total - progress.done) / rate;
    line += tr_format("  \u00b7  zostało ~{0}", {duration_text(left)});
  }
  return line;
}

std::optional<std::string> waiting_line(TaskKind kind) {
  if (kind == TaskKind::Open) return std::string(tr(kDerivingKey));
  if (kind == TaskKind::Identity) {
    return std::string(tr("Jeśli Windows prosi o klucz FIDO2, dotknij go. Potem chwila liczenia (Argon2id)…"));
  }
  return std::nullopt;
}

}  // namespace kovra::gui
