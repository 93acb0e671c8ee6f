/*
 * Pins down the exact text the command line writes: JSON event lines, terminal text, warnings,
 * progress lines, and the rate and throttle behind them. A CapturedOutput is built for JSON mode
 * (true) or text mode (false) and keeps both streams as text, so a test can also assert that the
 * other stream stayed empty. The throttle tests hand CliProgressState their own time points, in
 * rising order, so what is printed depends on the times given and not on how fast the machine
 * runs.
 */
#include "cli/output.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/cli_streams.hpp"

namespace kovra {
namespace {

using testing::CapturedOutput;
using std::chrono::milliseconds;
using Clock = CliProgressState::Clock;

TEST(CliOutputTest, EventLinesAreCompactWithSortedKeys) {
  CapturedOutput captured(true);
  // The line feed inside the value comes out as the two characters \n, so one event stays one line
  // for a reader that splits on line feeds. The slash and the two-byte letter pass through
  // unescaped.
  emit_json_line(captured.output, CliEvent{{"z", 1}, {"event", "x"}, {"a", "\"\\\n\x01/\xC5\x82"}, {"b", true}});
  EXPECT_EQ(captured.out.text(), "{\"a\":\"\\\"\\\\\\n\\u0001/\xC5\x82\",\"b\":true,\"event\":\"x\",\"z\":1}\n");
  EXPECT_EQ(captured.err.text(), "");
}

TEST(CliOutputTest, TextThatIsNotUtf8StillPrints) {
  // 0xFF cannot occur in UTF-8 and becomes U+FFFD, the bytes EF BF BD. The literals are split
  // because b is a hex digit and would otherwise join the escape.
  EXPECT_EQ(json_line_text(CliEvent{{"path", "a\xFF" "b"}}), "{\"path\":\"a\xEF\xBF\xBD" "b\"}");
}

TEST(CliOutputTest, TerminalTextEscapesControls) {
  struct Case {
    std::string_view text;
    std::string_view shown;
  };
  // U+009B is the bytes C2 9B but is shown as one \x9b, the same as a lone 9B byte. The row with a
  // NUL gives its length, 3, since a view made from a plain literal would stop at the NUL.
  const Case cases[] = {
      {"plain/za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87.txt", "plain/za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87.txt"},
      {"a\x1b[2Jb", "a\\x1b[2Jb"},
      {"x\r\t\b\x07", "x\\x0d\\x09\\x08\\x07"},
      {std::string_view("a\0b", 3), "a\\x00b"},
      {"a\nb", "a\\x0ab"},
      {"del\x7f", "del\\x7f"},
      // C1 controls as UTF-8 (U+009B, the one-byte CSI) and as a lone byte.
      {"c1\xC2\x9B" "31m", "c1\\x9b31m"},
      {"c1\xC2\x80\xC2\x9F", "c1\\x80\\x9f"},
      {"raw\x9B" "31m\xFF", "raw\\x9b31m\\xff"},
      // U+00A0 follows the C1 range and is no control; direction marks are flagged, not escaped.
      {"nb\xC2\xA0sp", "nb\xC2\xA0sp"},
      {"evil\xE2\x80\xAEtxt.exe", "evil\xE2\x80\xAEtxt.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(terminal_text(c.text), c.shown) << c.shown;
  // Keeping line feeds spares nothing else: a carriage return could still overwrite the start of
  // the line.
  EXPECT_EQ(terminal_text("line\nnext\r\x1b", LineFeeds::keep), "line\nnext\\x0d\\x1b");
}

TEST(CliOutputTest, WarningsGoToTheErrorStreamOrIntoTheResult) {
  CapturedOutput text(false);
  cli_warn(text.output, "uwaga 1");
  EXPECT_EQ(text.err.text(), "UWAGA: uwaga 1\n");
  // A warning already printed is not kept as well, while JSON mode below holds it back for the
  // result.
  EXPECT_TRUE(text.output.warnings.empty());

  CapturedOutput json(true);
  cli_warn(json.output, "uwaga 1");
  EXPECT_EQ(json.err.text(), "");
  const std::vector<std::string> own = {"wlasna"};
  // The command's own warnings come first, then the collected ones; with neither, the value is an
  // empty array, not null.
  EXPECT_EQ(result_warnings(own, json.output), CliEvent::array({"wlasna", "uwaga 1"}));
  EXPECT_EQ(result_warnings({}, CapturedOutput(true).output), CliEvent::array());
}

TEST(CliOutputTest, ProgressEventLine) {
  const Progress progress{"", 2, 4, 8, ProgressPhase::Packing};
  EXPECT_EQ(json_line_text(progress_event(progress, 1)),
            R"({"bytes_per_sec":1,"current":"","done":2,"event":"progress","phase":"packing","threads":8,"total":4})");
}

TEST(CliOutputTest, ProgressTextLinePadsByCharacters) {
  // "Przeglądanie plików" is 19 characters in 21 bytes: nine spaces fill it to 28.
  EXPECT_EQ(progress_text_line({"", 0, 0, 1, ProgressPhase::Scanning}, 0),
            "\rPrzegl\xC4\x85" "danie plik\xC3\xB3w" + std::string(9, ' ') + "   0.0%        0 B/s  1 watkow   ");
  // Rates divide by 1024 and use a decimal comma, so 1536 gives 1,5 KB/s, while the percentage
  // keeps a point. The file name does not appear in the text line.
  EXPECT_EQ(progress_text_line({"a.txt", 1, 3, 8, ProgressPhase::Packing}, 1536),
            "\rPakowanie" + std::string(19, ' ') + "  33.3%     1,5 KB/s  8 watkow   ");
  EXPECT_EQ(progress_text_line({"", 5, 5, 12, ProgressPhase::Verifying}, 5ull << 30),
            "\rSprawdzanie integralno\xC5\x9B" "ci" + std::string(3, ' ') + " 100.0%     5,0 GB/s  12 watkow   ");
}

TEST(CliOutputTest, PhaseTexts) {
  // Indexed by the numeric value of ProgressPhase, 0 to 8, so a phase added or moved there needs
  // the same change here and in the loop bound.
  const std::string_view texts[] = {
      "Przegl\xC4\x85" "danie plik\xC3\xB3w", "Wyprowadzanie klucza z has\xC5\x82" "a", "Pakowanie",
      "Rozpakowywanie", "Sprawdzanie integralno\xC5\x9B" "ci", "Ko\xC5\x84" "czenie",
      "Dzielenie na cz\xC4\x99\xC5\x9B" "ci", "Liczenie sum kontrolnych", "Tworzenie instrukcji",
  };
  for (std::uint8_t code = 0; code < 9; ++code) {
    EXPECT_EQ(progress_phase_text(static_cast<ProgressPhase>(code)), texts[code]);
  }
}

TEST(CliOutputTest, RateHasAOneMillisecondFloor) {
  // No elapsed time counts as 1 ms: 5 bytes give 5 * 1000 = 5000 per second. The largest count
  // would overflow in that multiplication, and the rate stays at the maximum instead.
  EXPECT_EQ(progress_rate(5, std::chrono::nanoseconds(0)), 5000u);
  EXPECT_EQ(progress_rate(3000, std::chrono::seconds(2)), 1500u);
  EXPECT_EQ(progress_rate(std::numeric_limits<std::uint64_t>::max(), std::chrono::nanoseconds(0)),
            std::numeric_limits<std::uint64_t>::max());
}

TEST(CliOutputTest, ThrottleLetsTheFirstAndCompleteReportsThrough) {
  CapturedOutput captured(true);
  const Clock::time_point start{};
  CliProgressState state(captured.output, start);
  auto lines = [&] {
    const std::string text = captured.out.text();
    return std::count(text.begin(), text.end(), '\n');
  };
  state.report({"", 1, 10, 1, ProgressPhase::Packing}, start + milliseconds(1));
  EXPECT_EQ(lines(), 1);
  // 50 ms after the printed report is too soon. The next one is only 10 ms later but has done
  // equal to total, which forces it through.
  state.report({"", 2, 10, 1, ProgressPhase::Packing}, start + milliseconds(51));
  EXPECT_EQ(lines(), 1);
  state.report({"", 10, 10, 1, ProgressPhase::Packing}, start + milliseconds(61));
  EXPECT_EQ(lines(), 2);
  // Without a total nothing is forced through.
  state.report({"", 10, 0, 1, ProgressPhase::Packing}, start + milliseconds(70));
  EXPECT_EQ(lines(), 2);
  // 100 ms after the last printed line, at 61 ms, is long enough.
  state.report({"", 11, 0, 1, ProgressPhase::Packing}, start + milliseconds(161));
  EXPECT_EQ(lines(), 3);
  EXPECT_EQ(captured.err.text(), "");
  // The first report came 1 ms after the start: 1 byte in 1 ms.
  EXPECT_TRUE(captured.out.text().starts_with(R"({"bytes_per_sec":1000,"current":"","done":1,)"));
}

TEST(CliOutputTest, ThrottleLetsEachNewPhaseThrough) {
  CapturedOutput captured(false);
  const Clock::time_point start{};
  CliProgressState state(captured.output, start);
  state.report({"", 0, 0, 4, ProgressPhase::Scanning}, start + milliseconds(1));
  state.report({"", 0, 10, 4, ProgressPhase::DerivingKey}, start + milliseconds(11));
  state.report({"", 0, 10, 4, ProgressPhase::DerivingKey}, start + milliseconds(21));
  state.report({"", 1, 10, 4, ProgressPhase::Packing}, start + milliseconds(31));
  const std::string text = captured.err.text();
  // Each printed text line starts with one carriage return. The reports at 1, 11 and 31 ms open a
  // phase; the one at 21 ms repeats its phase and is dropped.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 3) << text;
  EXPECT_NE(text.find("\rWyprowadzanie klucza z hasła"), std::string::npos) << text;
  EXPECT_NE(text.find("\rPakowanie"), std::string::npos) << text;
}

TEST(CliOutputTest, TextProgressGoesToTheErrorStream) {
  CapturedOutput captured(false);
  CliProgressState state(captured.output);
  state.callback()(Progress{"a", 1, 2, 4, ProgressPhase::Hashing});
  EXPECT_EQ(captured.out.text(), "");
  // This state runs without given times, so the rate is unpredictable and only the text around it
  // is compared.
  EXPECT_TRUE(captured.err.text().starts_with("\rLiczenie sum kontrolnych      50.0%  "));
  EXPECT_TRUE(captured.err.text().ends_with("/s  4 watkow   "));
}

}  // namespace
}  // namespace kovra
