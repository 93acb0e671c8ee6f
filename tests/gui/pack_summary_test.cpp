/*
 * Checks the words of the result screen after packing or after a failure. pack_summary turns a
 * PackResult into a title and lines, and failure_summary does the same for an error together with
 * the task that met it. Both are plain functions of their arguments, so each test builds the input
 * by hand. Where a whole list of lines is compared, their order and the empty separator lines
 * count as well.
 */
#include "gui/flows/pack_summary.hpp"

#include <gtest/gtest.h>

namespace kovra::gui {
namespace {

// The form depends on the last digit and on the last two: 2 to 4 take "pliki" except after 12 to
// 14, so 22 differs from 12 and 112. The singular belongs to 1 alone, which is why 1001 takes
// "plików".
TEST(PackSummary, CountWordsFollowPolishRules) {
  struct Case {
    std::uint64_t n;
    std::string_view text;
  };
  for (const Case& c : {Case{0, "0 plików"}, Case{1, "1 plik"}, Case{2, "2 pliki"}, Case{4, "4 pliki"},
                        Case{5, "5 plików"}, Case{12, "12 plików"}, Case{14, "14 plików"}, Case{22, "22 pliki"},
                        Case{112, "112 plików"}, Case{1001, "1001 plików"}}) {
    EXPECT_EQ(count_text(c.n, kFileWords), c.text);
  }
  EXPECT_EQ(count_text(3, kFolderWords), "3 foldery");
}

TEST(PackSummary, LinesOfASplitArchiveWithEverythingToReport) {
  PackResult result;
  result.output = "C:\\out\\dane.kvip.001";
  result.parts = {"C:\\out\\dane.kvip.001", "C:\\out\\dane.kvip.002", "C:\\out\\dane.kvip.003"};
  result.format = ArchiveFormat::Kovra;
  result.files = 3;
  result.dirs = 1;
  result.bytes_in = 3 * 1024 * 1024;
  // The 5 extra bytes make the ratio slightly more than a half, and it must still be shown as
  // 50,0%. The speed is counted from the input: 3 MB in 2.5 s gives 1,2 MB/s.
  result.bytes_out = 1536 * 1024 + 5;
  result.encryption = "AES-256-GCM";
  result.signed_by = "Anna Nowak (3F2A 91C0)";
  result.seconds = 2.5;
  result.threads = 1;
  result.deleted = 3;
  result.skipped = {"C:\\src\\zablokowany.txt"};
  result.changed = {"C:\\src\\log.txt"};
  result.warnings = {"nie zapisano raportu"};
  result.custody = {"C:\\out\\raport.html"};
  const ResultSummary summary = pack_summary(result);
  EXPECT_EQ(summary.title, "Archiwum zapisane");
  // Parts are listed by file name, but skipped files, changed files and the report keep their full
  // paths. An empty line precedes each of the two file lists; warnings and the report follow
  // directly.
  const std::vector<std::string> expected = {
      "Archiwum: dane.kvip.001",
      "         dane.kvip.002",
      "         dane.kvip.003",
      "Format: Kovra",
      "Zawartość: 3 pliki, 1 folder",
      "Rozmiar: 3,0 MB → 1,5 MB (50,0%)",
      "Szyfrowanie: AES-256-GCM",
      "Podpis: Anna Nowak (3F2A 91C0).",
      "Czas: 2,5 s (1,2 MB/s), 1 wątek",
      "Usunięto pliki źródłowe: 3 (po sprawdzeniu archiwum).",
      "",
      "Pominięto:",
      "C:\\src\\zablokowany.txt",
      "",
      "UWAGA - pliki zmieniły się w trakcie pakowania:",
      "C:\\src\\log.txt",
      "UWAGA: nie zapisano raportu",
      "Raport łańcucha dowodowego: C:\\out\\raport.html",
  };
  EXPECT_EQ(summary.lines, expected);
}

// Zero input must not lead to a division by zero: the ratio is given as 100,0% and the speed as 0
// B/s. With no parts the output name is shown, and lines with nothing to report, such as the
// signature or the deleted files, are left out.
TEST(PackSummary, PlainArchiveAndEmptyInput) {
  PackResult result;
  result.output = "C:\\out\\a.zip";
  result.format = ArchiveFormat::Zip;
  result.encryption = "brak";
  result.threads = 5;
  const std::vector<std::string> expected = {"Archiwum: a.zip", "Format: ZIP", "Zawartość: 0 plików, 0 folderów",
                                             "Rozmiar: 0 B → 0 B (100,0%)", "Szyfrowanie: brak",
                                             "Czas: 0,0 s (0 B/s), 5 wątków"};
  EXPECT_EQ(pack_summary(result).lines, expected);
}

// The task chooses the title, except that a cancelled task is always headed "Przerwano" in these
// cases. The error kind chooses the length: damaged, tampered or over-limit data adds a second
// line of explanation, while input and output errors have only their message.
TEST(PackSummary, FailureScreensByTaskAndErrorKind) {
  struct Case {
    CoreError error;
    TaskKind task;
    std::string_view title;
    std::size_t lines;
  };
  const Case cases[] = {
      {CoreError::io(std::make_error_code(std::errc::permission_denied)), TaskKind::Pack, "Nie udało się spakować", 1},
      {CoreError::invalid_input("Zasady stacji roboczej"), TaskKind::Pack, "Nie udało się spakować", 1},
      {CoreError::corrupted("ramka 3"), TaskKind::Extract, "Nie udało się rozpakować", 2},
      {CoreError::limit("za dużo danych"), TaskKind::Verify, "Archiwum nie przeszło kontroli", 2},
      {CoreError::tampered("manifest"), TaskKind::Open, "Nie udało się otworzyć archiwum", 2},
      {CoreError::corrupted("x"), TaskKind::Repair, "Nie udało się naprawić archiwum", 2},
      {CoreError::io(std::make_error_code(std::errc::io_error)), TaskKind::Hash, "Operacja nie powiodła się", 1},
      {CoreError::cancelled(), TaskKind::Pack, "Przerwano", 1},
  };
  for (const Case& c : cases) {
    const ResultSummary summary = failure_summary(c.error, c.task);
    EXPECT_EQ(summary.title, c.title) << static_cast<int>(c.task);
    // Fatal on purpose, because the line below indexes into the list.
    ASSERT_EQ(summary.lines.size(), c.lines) << c.title;
    // A cancelled task shows a sentence of its own in place of the error's message.
    if (c.error.kind() != ErrorKind::Cancelled) {
      EXPECT_EQ(summary.lines[0], c.error.message());
    }
  }
  EXPECT_EQ(failure_summary(CoreError::cancelled(), TaskKind::Pack).lines[0], "Operacja została przerwana na Twoje polecenie.");
  EXPECT_EQ(failure_summary(CoreError::limit("x"), TaskKind::Verify).lines[1],
            "Rozpakowanie zatrzymano, żeby nie zapełnić dysku (możliwa „bomba zip”).");
}

// A failed parcel adds an empty line and the note about the removed folder, even after a cancel.
// The advice to try again follows only the tampered error, since a full disk is not a failed
// check.
TEST(FailureSummary, ParcelSaysItsFolderIsGoneAndAfterAFailedCheckToTryAgain) {
  constexpr std::string_view kFolderGone = "Folder wyniku został usunięty - nic nie zostało przygotowane do wysłania.";
  constexpr std::string_view kTryAgain =
      "Przesyłka nie przeszła sprawdzenia. Spróbuj ponownie; jeśli błąd się powtórzy, sprawdź dysk.";
  const CoreError full = CoreError::io(std::make_error_code(std::errc::no_space_on_device));
  const ResultSummary failed = failure_summary(full, TaskKind::Send);
  EXPECT_EQ(failed.title, "Nie udało się przygotować przesyłki");
  EXPECT_EQ(failed.lines, (std::vector<std::string>{full.message(), "", std::string(kFolderGone)}));

  const CoreError changed = CoreError::tampered("manifest");
  const ResultSummary unchecked = failure_summary(changed, TaskKind::Send);
  EXPECT_EQ(unchecked.lines,
            (std::vector<std::string>{changed.message(), "", std::string(kFolderGone), std::string(kTryAgain)}));

  const ResultSummary cancelled = failure_summary(CoreError::cancelled(), TaskKind::Send);
  EXPECT_EQ(cancelled.title, "Przerwano");
  ASSERT_EQ(cancelled.lines.size(), 3u);
  EXPECT_EQ(cancelled.lines[2], kFolderGone);
}

}  // namespace
}  // namespace kovra::gui
