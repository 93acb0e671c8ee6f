/*
 * Checks the Polish text of a running task: thread words, durations, the bar's fraction, the
 * status line and the waiting text. The status line builds on the smaller pieces, since the thread
 * word and the time left appear inside it. Elapsed time and byte counts come in as fixed numbers,
 * so no clock or worker takes part.
 */
#include "gui/flows/task_progress.hpp"

#include <gtest/gtest.h>

namespace kovra::gui {
namespace {

TEST(TaskProgress, ThreadWords) {
  // One takes the singular. Endings 2 to 4 take "wątki" unless the last two digits are 12 to 14,
  // so 104 gives "wątki" but 112 gives "wątków".
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {1, "wątek"}, {2, "wątki"}, {4, "wątki"}, {5, "wątków"}, {12, "wątków"}, {14, "wątków"},
      {22, "wątki"}, {112, "wątków"}, {0, "wątków"}, {104, "wątki"},
  };
  for (const auto& [threads, word] : cases) EXPECT_EQ(thread_word(threads), word) << threads;
}

TEST(TaskProgress, Durations) {
  // The form is chosen before rounding: 59.96 is below 60, so it stays in seconds and shows as
  // "60,0 s". From 60 up, seconds are cut, 125.9 leaving 5, and minutes never roll into hours.
  const std::pair<double, std::string_view> cases[] = {
      {7.5, "7,5 s"}, {0, "0,0 s"}, {59.96, "60,0 s"}, {60, "1 min 0 s"}, {125.9, "2 min 5 s"}, {3600, "60 min 0 s"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(duration_text(seconds), text) << seconds;
}

Progress report(ProgressPhase phase, std::uint64_t done, std::uint64_t total, std::uint64_t threads) {
  return Progress{"C:\\dane\\plik.bin", done, total, threads, phase};
}

TEST(TaskProgress, Lines) {
  struct Case {
    Progress progress;
    double elapsed;
    double fraction;
    std::string_view line;
  };
  const Case cases[] = {
      // Half done in 2 s at 1 MiB/s: another 2 s.
      {report(ProgressPhase::Packing, 2 << 20, 4 << 20, 4), 2.0, 0.5,
       "Pakowanie  \u00b7  50%  \u00b7  1,0 MB/s  \u00b7  4 wątki  \u00b7  zostało ~2,0 s"},
      // Nothing counted yet: empty bar, no time left.
      {report(ProgressPhase::Scanning, 0, 0, 1), 1.0, 0, "Przeglądanie plików  \u00b7  0%  \u00b7  0 B/s  \u00b7  1 wątek"},
      // Past the total: stays at 100%, no time left.
      {report(ProgressPhase::Unpacking, 300, 200, 12), 1.0, 1.0,
       "Rozpakowywanie  \u00b7  100%  \u00b7  300 B/s  \u00b7  12 wątków"},
      // Below one byte a second.
      {report(ProgressPhase::Verifying, 1, 0, 2), 4.0, 0, "Sprawdzanie integralności  \u00b7  0%  \u00b7  0 B/s  \u00b7  2 wątki"},
      // Key derivation: its own text, then the time left.
      {report(ProgressPhase::DerivingKey, 1, 3, 1), 1.0, 1.0 / 3,
       "Wyprowadzanie klucza z hasła (Argon2id)…  \u00b7  zostało ~2,0 s"},
      {report(ProgressPhase::Hashing, 150, 10150, 1), 1.0, 150.0 / 10150,
       "Liczenie sum kontrolnych  \u00b7  1%  \u00b7  150 B/s  \u00b7  1 wątek  \u00b7  zostało ~1 min 6 s"},
  };
  for (const Case& c : cases) {
    // A total of 0 must give 0 even with 1 byte done, so the division has to be guarded.
    EXPECT_DOUBLE_EQ(progress_fraction(c.progress), c.fraction) << c.line;
    // In the Hashing row 10000 bytes remain at 150 B/s, about 66.7 s, which is cut to 1 min 6 s.
    EXPECT_EQ(progress_line(c.progress, c.elapsed), c.line);
  }
}

TEST(TaskProgress, WaitingLines) {
  EXPECT_EQ(waiting_line(TaskKind::Open), "Wyprowadzanie klucza z hasła (Argon2id)…");
  EXPECT_EQ(waiting_line(TaskKind::Identity),
            "Jeśli Windows prosi o klucz FIDO2, dotknij go. Potem chwila liczenia (Argon2id)…");
  EXPECT_EQ(waiting_line(TaskKind::Pack), std::nullopt);
}

}  // namespace
}  // namespace kovra::gui
