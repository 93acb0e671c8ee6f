/*
 * Checks the summary shown after an archive has been extracted or verified. Each test fills an
 * ExtractReport, passes it to extract_summary with a mode and an archive name, and compares the
 * title, the ok flag and the lines. The lines open with a fixed head about place, contents and
 * time, and the findings follow. The expected texts are Polish, so number forms and decimal commas
 * are part of what is checked.
 */
#include "gui/screens/open/extract_summary.hpp"

#include <gtest/gtest.h>

namespace kovra::gui {
namespace {

// The fixed values are chosen to give round figures: 2048 bytes show as 2,0 KB, and over 2 seconds
// as 1,0 KB/s.
ExtractReport report_of(std::uint64_t files, std::uint64_t verified) {
  ExtractReport report = new_extract_report(std::filesystem::path("C:\\Sprawy\\akta"));
  report.files = files;
  report.dirs = 1;
  report.bytes = 2048;
  report.verified = verified;
  report.seconds = 2;
  report.threads = 5;
  return report;
}

// Matches report_of with 10 files, so a change to its fixed values has to be repeated here. The
// blank fourth line separates the head from the findings.
const std::vector<std::string> kHead = {"Rozpakowano do: akta", "Zawartość: 10 plików, 1 folder, 2,0 KB",
                                        "Czas: 2,0 s (1,0 KB/s), 5 wątków", ""};

std::vector<std::string> head_and(std::vector<std::string> rest) {
  std::vector<std::string> lines = kHead;
  lines.insert(lines.end(), rest.begin(), rest.end());
  return lines;
}

TEST(ExtractSummary, IntegrityVerdicts) {
  struct Case {
    const char* name;
    std::uint64_t files;
    std::uint64_t verified;
    std::vector<std::string> verdict;
  };
  // The verdict depends on verified against files: 3 of 10 is partial, 10 of 10 is full, and 0 of
  // 10 means the format carries no checksums. With 0 files there is nothing to judge and no line
  // is added, yet all four rows count as ok.
  const Case cases[] = {
      {"partial checksums", 10, 3,
       {"Sumy kontrolne zgodne dla 3 z 10 plików; pozostałe pliki nie mają sum w archiwum - ich integralności nie "
        "potwierdzono."}},
      {"every file", 10, 10, {"Integralność potwierdzona: sumy kontrolne zgodne dla 10 plików."}},
      {"no checksums", 10, 0, {"Ten format nie zawiera sum kontrolnych plików - integralności nie da się potwierdzić."}},
      {"nothing to check", 0, 0, {}},
  };
  for (const Case& c : cases) {
    const ExtractSummary summary = extract_summary(report_of(c.files, c.verified), SummaryMode::Extraction, "akta.zip");
    EXPECT_TRUE(summary.ok) << c.name;
    EXPECT_EQ(summary.text.title, "Rozpakowano") << c.name;
    // Skips the four head lines. The iterator arithmetic relies on the summary having at least
    // that many.
    const std::vector<std::string> verdict(summary.text.lines.begin() + 4, summary.text.lines.end());
    EXPECT_EQ(verdict, c.verdict) << c.name;
  }
  // A single file needs its own word form, "1 pliku" instead of "10 plików".
  ExtractReport one = report_of(1, 1);
  EXPECT_EQ(extract_summary(one, SummaryMode::Extraction, "").text.lines.back(),
            "Integralność potwierdzona: sumy kontrolne zgodne dla 1 pliku.");
}

TEST(ExtractSummary, AVerificationNamesTheArchive) {
  ExtractReport report = report_of(1, 1);
  // With no destination, the first line names the archive instead of the folder.
  report.destination.reset();
  report.dirs = 0;
  report.threads = 1;
  // A duration of zero must not divide by zero; the expected 2,0 MB/s is what 2048 bytes in one
  // millisecond would give.
  report.seconds = 0;
  report.signed_by = "Jan Nowak (ab12)";
  const ExtractSummary summary = extract_summary(report, SummaryMode::Verification, "akta.kvip");
  EXPECT_TRUE(summary.ok);
  EXPECT_EQ(summary.text.title, "Archiwum jest nienaruszone");
  const std::vector<std::string> expected = {
      "Archiwum: akta.kvip", "Zawartość: 1 plik, 0 folderów, 2,0 KB", "Czas: 0,0 s (2,0 MB/s), 1 wątek", "",
      "Podpis nadawcy poprawny: Jan Nowak (ab12). Porównaj odcisk z nadawcą innym kanałem (np. telefonicznie).",
      "Integralność potwierdzona: sumy kontrolne zgodne dla 1 pliku."};
  EXPECT_EQ(summary.text.lines, expected);
}

TEST(ExtractSummary, EverythingTheUserMustLookAt) {
  // Nine verified files and one mismatch account for all ten. No integrity verdict is expected
  // among the lines below, because the mismatch list takes its place.
  ExtractReport report = report_of(10, 9);
  report.mismatched = {"akta\\zmieniony.txt"};
  report.unsafe_paths = {"..\\..\\Windows\\win.ini"};
  report.links_skipped = {"skrót"};
  report.motw_applied = 2;
  report.renamed = {{"pismo.txt", "C:\\Sprawy\\akta\\pismo (2).txt"}};
  report.suspicious = {"faktura\u202Efdp.exe"};
  report.warnings = {"nazwy w CP437"};
  const ExtractSummary summary = extract_summary(report, SummaryMode::Extraction, "akta.zip");
  EXPECT_FALSE(summary.ok);
  // A blocked path decides the title even though a checksum mismatch is present as well.
  EXPECT_EQ(summary.text.title, "Zablokowano niebezpieczne pozycje");
  // The groups come in a fixed order with a blank line between them, except that the general
  // warning follows the suspicious names directly.
  EXPECT_EQ(summary.text.lines,
            head_and({"NIEZGODNE SUMY KONTROLNE - te pliki różnią się od zapisanych w archiwum:",
                      "  akta\\zmieniony.txt",
                      "",
                      "ZABLOKOWANO pozycje z niebezpieczną ścieżką (próba zapisu poza folder docelowy):",
                      "  ..\\..\\Windows\\win.ini",
                      "",
                      "Pominięto dowiązania symboliczne (nigdy nie są tworzone):",
                      "  skrót",
                      "",
                      "Archiwum pochodzi z internetu - znacznik Mark-of-the-Web przeniesiono na 2 pliki (Windows "
                      "ostrzeże przed ich uruchomieniem).",
                      "",
                      "Pliki już istniały - zapisano pod nową nazwą:",
                      "  pismo.txt → C:\\Sprawy\\akta\\pismo (2).txt",
                      "",
                      "UWAGA - nazwy z ukrytymi znakami sterującymi (możliwe podszywanie się pod inny typ pliku):",
                      "  faktura\u202Efdp.exe",
                      "UWAGA: nazwy w CP437"}));
  // With the blocked path gone, the mismatch still in the report sets the title.
  report.unsafe_paths.clear();
  EXPECT_EQ(extract_summary(report, SummaryMode::Verification, "").text.title, "Naruszona integralność");
}

}  // namespace
}  // namespace kovra::gui
