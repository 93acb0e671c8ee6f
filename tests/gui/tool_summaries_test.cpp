/*
 * Pins the exact Polish text that the summary builders make from the results of finished work:
 * hashing, checking a checksum list, repairing an archive and locking a PDF. Each test fills a
 * plain result struct by hand, passes it to one builder and compares parts of the returned
 * summary, such as its lines, title, success flag and folder. The expected strings are literal,
 * padding and decimal comma included, so any change of wording in a builder has to be repeated
 * here. The last test covers a size formatter on its own, without a summary.
 */
#include "gui/flows/tool_summaries.hpp"

#include <gtest/gtest.h>

#include "core/base/text.hpp"

namespace kovra::gui {
namespace {

// 64 hex digits are a 256-bit digest and 128 a 512-bit one, which is the one that has to wrap.
// Different letters make swapped digests show up in a comparison.
const std::string kDigest64(64, 'a');
const std::string kDigest128(128, 'b');

TEST(ToolSummaries, HashBlocksLineTheDigestsUpAndNameFailures) {
  // The size is counted in units of 1024 here: 2048 bytes read as 2,0 KB. format_count_or_size,
  // tested below, goes by 1000.
  FileHash whole{"C:\\akta\\pismo.txt", 2048, std::string(64, '1'),
                 {{"SHA-512", kDigest128}, {"SHA3-256", kDigest64}, {"BLAKE3", std::string(64, 'c')}}, std::nullopt};
  FileHash failed{"C:\\akta\\zablokowany.txt", 0, std::nullopt, {}, std::string("Odmowa dostępu (5)")};
  // With neither a digest nor an error the file adds no line to the expected list, yet it still
  // counts in the title's "3 pliki".
  FileHash neither{"C:\\akta\\pusty", 0, std::nullopt, {}, std::nullopt};
  const ToolSummary summary = hash_summary({whole, failed, neither});
  // Digests start at column 12: two spaces, then the algorithm name padded to ten characters. A
  // digest over 64 characters continues on a second line behind twelve spaces.
  const std::vector<std::string> expected = {
      "C:\\akta\\pismo.txt  (2,0 KB)",
      "  SHA-256   " + std::string(64, '1'),
      "  SHA-512   " + kDigest128.substr(0, 64),  // the rest under its column, not from the line's start
      "            " + kDigest128.substr(64),
      "  SHA3-256  " + kDigest64,
      "  BLAKE3    " + std::string(64, 'c'),
      "BŁĄD  C:\\akta\\zablokowany.txt: Odmowa dostępu (5)",
  };
  EXPECT_EQ(summary.lines, expected);
  EXPECT_EQ(summary.title, "Sumy kontrolne: 3 pliki");
  EXPECT_FALSE(summary.ok);
  // The folder field carries the path of the first file itself, not of its parent directory.
  EXPECT_EQ(summary.folder, "C:\\akta\\pismo.txt");

  const ToolSummary one = hash_summary({whole});
  EXPECT_TRUE(one.ok);
  EXPECT_EQ(one.title, "Sumy kontrolne: 1 plik");
  // An empty list still gets a title, in the third Polish plural form (1 plik, 3 pliki, 0 plików),
  // but no lines and no folder.
  const ToolSummary none = hash_summary({});
  EXPECT_EQ(none.title, "Sumy kontrolne: 0 plików");
  EXPECT_TRUE(none.lines.empty());
  EXPECT_FALSE(none.folder.has_value());
}

TEST(ToolSummaries, CheckListsDifferencesBeforeMatches) {
  CheckOutcome outcome;
  outcome.algorithm = HashAlgorithm::Sha512;
  outcome.ok = {"a.txt", "b.txt"};
  outcome.mismatched = {"zmieniony.txt"};
  outcome.missing = {"../poza.txt"};
  // These are line numbers in the checksum list. The summary gives their count near the top and a
  // row for each number further down.
  outcome.malformed = {4, 7};
  const ToolSummary summary = check_summary(outcome);
  // The order is fixed: counts, a blank line, then mismatched, missing and malformed entries, with
  // the matches last.
  const std::vector<std::string> expected = {
      "SHA-512: zgodnych 2, niezgodnych 1, brakujących 1", "Niepoprawne linie listy: 2", "",
      "NIEZGODNY  zmieniony.txt", "BRAK       ../poza.txt", "ZŁA LINIA  4", "ZŁA LINIA  7",
      "OK         a.txt", "OK         b.txt",
  };
  EXPECT_EQ(summary.lines, expected);
  EXPECT_EQ(summary.title, "Sumy kontrolne się nie zgadzają");
  EXPECT_FALSE(summary.ok);
  EXPECT_FALSE(summary.folder.has_value());
}

TEST(ToolSummaries, CheckSucceedsOnlyWhenSomethingMatchedAndNothingElse) {
  struct Case {
    std::vector<std::string> ok, mismatched, missing;
    bool passed;
    // Last and with a default, so that rows without malformed lines can leave it out of their
    // braces.
    std::vector<std::uint64_t> malformed{};
  };
  // The second row matters most: an outcome with nothing in it is a failure, because no file was
  // confirmed. In the last row one match does not make up for three unreadable lines.
  for (const Case& c : {Case{{"a"}, {}, {}, true}, Case{{}, {}, {}, false}, Case{{"a"}, {"b"}, {}, false},
                        Case{{"a"}, {}, {"c"}, false}, Case{{"a"}, {}, {}, false, {2, 3, 4}}}) {
    CheckOutcome outcome;
    outcome.malformed = c.malformed;
    outcome.ok = c.ok;
    outcome.mismatched = c.mismatched;
    outcome.missing = c.missing;
    const ToolSummary summary = check_summary(outcome);
    EXPECT_EQ(summary.ok, c.passed);
    EXPECT_EQ(summary.title, c.passed ? "Wszystkie pliki zgodne" : "Sumy kontrolne się nie zgadzają");
  }
}

TEST(ToolSummaries, RepairNamesWhatWasLostAndWhere) {
  RepairReport report;
  report.format = "Kovra";
  report.recovered = {"a.txt", "b.txt", "c.txt"};
  report.damaged = {"d.bin: 1 fragment wypełniony zerami"};
  report.lost = {"e.bin: brak danych"};
  report.fragments = {"C:\\out\\odzyskane\\fragment_0001.bin"};
  report.notes = {"Spis plików uszkodzony."};
  // Exactly 3,0 MB in units of 1024 × 1024.
  report.bytes = 3 * 1024 * 1024;
  const ToolSummary summary = repair_summary(report, "C:\\out");
  // Recovered files are only counted, while damaged, lost and nameless ones are listed, each group
  // after a blank line and its own heading. The notes come last, with no blank line before them.
  const std::vector<std::string> expected = {
      "Format: Kovra",
      "Odzyskano w całości: 3 pliki (3,0 MB)",
      "",
      "Odzyskano częściowo (uszkodzone fragmenty wypełniono zerami):",
      "  d.bin: 1 fragment wypełniony zerami",
      "",
      "Nie odzyskano:",
      "  e.bin: brak danych",
      "",
      "Fragmenty danych bez nazw (spis plików był uszkodzony):",
      "  C:\\out\\odzyskane\\fragment_0001.bin",
      "Spis plików uszkodzony.",
  };
  EXPECT_EQ(summary.lines, expected);
  EXPECT_EQ(summary.title, "Odzyskano część danych");
  EXPECT_FALSE(summary.ok);
  EXPECT_EQ(summary.folder, "C:\\out");

  // Groups with no entries drop out together with their heading and blank line, so a full recovery
  // takes just two lines.
  RepairReport whole;
  whole.format = "ZIP";
  whole.recovered = {"a.txt"};
  whole.bytes = 10;
  const ToolSummary good = repair_summary(whole, std::nullopt);
  EXPECT_EQ(good.lines, (std::vector<std::string>{"Format: ZIP", "Odzyskano w całości: 1 plik (10 B)"}));
  EXPECT_EQ(good.title, "Odzyskano wszystkie pliki");
  EXPECT_TRUE(good.ok);

  // A search the read budget cut short cannot vouch for the rest of the archive.
  whole.covers_archive = false;
  whole.notes = {"Przerwano przeszukiwanie archiwum po odczytaniu 100 B - zbyt wiele uszkodzonych miejsc."};
  // The file counts are the same as in the passing case above; only the coverage flag and the note
  // have changed, and the result is no longer a success.
  const ToolSummary cut = repair_summary(whole, std::nullopt);
  EXPECT_EQ(cut.title, "Odzyskano część danych");
  EXPECT_FALSE(cut.ok);
}

TEST(ToolSummaries, PdfLockTellsWhereTheCopyIs) {
  // A path made from UTF-8 text: on Windows a plain char string would be read in the ANSI code page.
  const ToolSummary summary = pdf_lock_summary({path_from_utf8("C:\\akta\\umowa (hasło).pdf"), 3, 1'500'000});
  // The size uses decimal units: 1'500'000 bytes are 1,5 MB, where units of 1024 would give 1,4.
  const std::vector<std::string> expected = {
      "Kopia z hasłem: C:\\akta\\umowa (hasło).pdf",
      "Strony: 3, rozmiar: 1,5 MB",
      "Szyfrowanie: PDF AES-256 - otworzy ją każda przeglądarka PDF po wpisaniu hasła.",
      "Oryginał bez zmian.",
      "",
      "Hasło przekaż odbiorcy innym kanałem niż plik - „Kopiuj hasło” wkłada je do schowka na 60 s.",
  };
  EXPECT_EQ(summary.lines, expected);
  EXPECT_EQ(summary.title, "PDF z hasłem zapisany");
  EXPECT_TRUE(summary.ok);
  EXPECT_EQ(summary.folder, "C:\\akta\\umowa (hasło).pdf");
}

TEST(ToolSummaries, CountOrSizeUsesDecimalUnits) {
  struct Case {
    std::uint64_t bytes;
    std::string_view text;
  };
  // Below 1'000'000 bytes the size is rounded up to whole KB, so 1 byte is 1 KB and 1001 bytes are
  // 2 KB. That is why 999'999 reads 1000 KB and not 1,0 MB. From a million on it is MB with one
  // decimal: 536'870'912 gives 536,9.
  for (const Case& c : {Case{0, "0 KB"}, Case{1, "1 KB"}, Case{999, "1 KB"}, Case{1001, "2 KB"},
                        Case{999'999, "1000 KB"}, Case{1'000'000, "1,0 MB"}, Case{1'500'000, "1,5 MB"},
                        Case{536'870'912, "536,9 MB"}}) {
    EXPECT_EQ(format_count_or_size(c.bytes), c.text) << c.bytes;
  }
}

}  // namespace
}  // namespace kovra::gui
