/*
 * Checks the send wizard from its file list to its result page, without opening a window. Entries
 * feed the list label and rows, then the checks behind Next, then the summary shown before the
 * start; a finished outcome is turned into the lines of the result page. The last test covers the
 * folder sizes, which are counted on disk into a cache and are what a folder entry waits for. The
 * expected texts are Polish and no test here sets a language, so Polish has to be the current one.
 */
#include "gui/screens/send/send_wizard.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "gui/screens/send/folder_sizes.hpp"

namespace kovra::gui {
namespace {

// Both helpers build entries that exist on disk; the second flag marks a folder. A folder without
// a size stands for one still being counted.
SendEntry file(std::string name, std::uint64_t size) { return {std::move(name), "C:\\dane", true, false, size}; }
SendEntry folder(std::string name, std::optional<std::uint64_t> size) {
  return {std::move(name), "C:\\dane", true, true, size};
}

TEST(SendWizard, CountWords) {
  struct Case {
    std::uint64_t files, folders;
    std::string_view text;
  };
  // A side with a count of zero is left out, except that nothing at all reads "0 plików". 22 takes
  // "pliki", while 12 and 21 take "plików".
  for (const Case& c : {Case{0, 0, "0 plików"}, Case{1, 0, "1 plik"}, Case{5, 0, "5 plików"}, Case{22, 0, "22 pliki"},
                        Case{12, 0, "12 plików"}, Case{21, 0, "21 plików"}, Case{0, 1, "1 folder"},
                        Case{0, 3, "3 foldery"}, Case{3, 1, "3 pliki, 1 folder"}, Case{1, 5, "1 plik, 5 folderów"}}) {
    EXPECT_EQ(files_and_folders_text(c.files, c.folders), c.text) << c.files << " " << c.folders;
  }
}

TEST(SendWizard, ListShowsCountingFoldersUntilTheirSizeIsIn) {
  // The three files make 1000 + 500 + 548 = 2048 bytes, so the label shows 2,0 KB and marks the
  // sum as unfinished while the folder's size is missing.
  std::vector<SendEntry> entries = {file("a.txt", 1000), file("b.txt", 500), file("c.txt", 548), folder("akta", {})};
  EXPECT_EQ(send_list_label(entries), "3 pliki, 1 folder  ·  2,0 KB (liczenie…)");
  EXPECT_EQ(send_rows(entries)[3].size, "…");
  EXPECT_EQ(send_rows(entries)[3].name, "akta\\");
  // With the size in, the total is 2048 + 2048 = 4096 bytes and the counting mark goes.
  entries[3].size = 2048;
  EXPECT_EQ(send_list_label(entries), "3 pliki, 1 folder  ·  4,0 KB");
  EXPECT_EQ(send_rows(entries)[3].size, "2,0 KB");
  // An entry that vanished counts on the folder side with nothing.
  const SendEntry gone{"znikniety.txt", "C:\\dane", false, false, std::nullopt};
  EXPECT_EQ(send_rows({gone})[0].size, "0 B");
  EXPECT_EQ(send_list_label({gone}), "1 folder  ·  0 B");
  EXPECT_EQ(send_list_label({}), "0 plików  ·  0 B");
}

TEST(SendWizard, EarlierParcelsAndNumberedPartsAreLeftOut) {
  // Two patterns are skipped: the prefix "DoWysylki_", which is also how the summary's output
  // folder name begins, and an ending of a dot with exactly three digits.
  for (std::string_view name : {"DoWysylki_Sprawa_2025-01-31", "dane.001", "archiwum.kvip.012"}) {
    EXPECT_TRUE(skipped_from_parcel(name)) << name;
  }
  // Near misses stay in the parcel: the prefix is case-sensitive and needs its underscore, and two
  // or four digits do not make a part number.
  for (std::string_view name : {"dowysylki_x", "dane.0001", "dane.01", "raport.pdf", "DoWysylki"}) {
    EXPECT_FALSE(skipped_from_parcel(name)) << name;
  }
}

TEST(SendWizard, NextChecksInTheirOrder) {
  struct Case {
    SendCheckInput input;
    bool passed;
    std::string_view text;
    ControlId focus;
  };
  // The first failed check decides the text and the control to focus: entries, then the name, then
  // the password's length, then its repetition. The first case also has an empty name and
  // password, yet only the missing files are reported. A pass gives an empty text and focus 0.
  const Case cases[] = {
      {{0, "", false, false, "", ""}, false, "Dodaj pliki albo foldery do wysłania.", 703},
      {{1, "", false, false, "", ""}, false, "Nazwa przesyłki musi mieć od 1 do 60 znaków.", 713},
      {{1, "Sprawa/1", false, false, "", ""},
       false,
       "Nazwa przesyłki może zawierać tylko litery, cyfry, spację, '-' i '_'.",
       713},
      {{1, "CON", true, false, "", ""}, false, "Ta nazwa jest zarezerwowana w Windows (np. CON, NUL). Wybierz inną.", 713},
      {{1, "Sprawa 1", false, false, "abcd", "abcd"}, false, "Hasło musi mieć co najmniej 5 znaków.", 717},
      // Four characters in six bytes are still too few; five such characters are enough.
      {{1, "Sprawa 1", false, false, "ąłab", "ąłab"}, false, "Hasło musi mieć co najmniej 5 znaków.", 717},
      {{1, "Sprawa 1", false, false, "ąłabc", "ąłabc"}, true, "", 0},
      {{1, "Sprawa 1", false, false, "tajne1", "tajne2"}, false, "Hasła się różnią.", 717},
      {{1, "Sprawa 1", false, false, "tajne1", "tajne"}, false, "Hasła się różnią.", 717},
      // A generated passphrase fills both fields itself; the repetition is not compared.
      {{1, "Sprawa 1", false, true, "las-kot-dom-rak-sok-lis", ""}, true, "", 0},
      {{1, "Sprawa 1", true, false, "", ""}, true, "", 0},
  };
  for (const Case& c : cases) {
    const SendCheck check = check_send_wizard(c.input);
    EXPECT_EQ(check.passed, c.passed) << c.input.name;
    EXPECT_EQ(check.text, c.text) << c.input.name;
    EXPECT_EQ(check.focus, c.focus) << c.input.name;
  }
}

SendSummaryInput summary_input() {
  SendSummaryInput input;
  // The sizes add up to 5 * 1000 + 3000 = 8000 bytes, which is 7,8 KB. The folder stands third so
  // that the name list shows it keeps the order of the entries.
  input.entries = {file("a.txt", 1000),  file("b.txt", 1000), folder("akta", 3000),
                   file("c.txt", 1000),  file("d.txt", 1000), file("e.txt", 1000)};
  input.channel = ParcelChannel::mail;
  // The stray spaces and doubled trailing backslash here and below must be gone from the summary,
  // or they would end up inside the output path. Sender and recipient stay unset and appear as
  // dashes.
  input.name = "Sprawa 12 ";
  input.output_folder = " C:\\Wyniki\\\\ ";
  input.case_reference = "  II K 12/25 ";
  input.date = "2025-01-31";
  return input;
}

TEST(SendWizard, SummaryHasItsTenLines) {
  // Four names are listed and the other two of the six entries are only counted. 8000 bytes fit
  // into one e-mail part.
  const std::vector<std::string> expected = {
      "Pliki:            5 plików, 1 folder – 7,8 KB",
      "                  a.txt, b.txt, akta\\, c.txt, … i 2 innych",
      "Sposób wysyłki:   E-mail – części po 20 MB (najwyżej 1 część, zwykle mniej po kompresji)",
      "Nazwa przesyłki:  Sprawa 12",
      "Szyfrowanie:      AES-256-GCM, hasło: własne",
      "Zapis do:         C:\\Wyniki\\DoWysylki_Sprawa 12_2025-01-31\\",
      "Potwierdzenie:    sygnatura: II K 12/25, nadawca: \u2014, odbiorca: \u2014",
      "",
      "Po kliknięciu „Przygotuj” Kovra spakuje, zaszyfruje i sprawdzi przesyłkę.",
      "Pamiętaj: hasło przekaż innym kanałem niż pliki.",
  };
  EXPECT_EQ(send_summary_lines(summary_input()), expected);
  EXPECT_EQ(send_start_caption(false), "Przygotuj");
}

TEST(SendWizard, SummaryFollowsTheChoices) {
  SendSummaryInput input = summary_input();
  // Without a password the encryption line, the closing reminder and the start caption all change,
  // so the user is told three times that the parcel is open.
  input.no_password = true;
  input.channel = ParcelChannel::media;
  auto lines = send_summary_lines(input);
  EXPECT_EQ(lines[2], "Sposób wysyłki:   Pendrive / płyta");
  EXPECT_EQ(lines[4], "Szyfrowanie:      BRAK – przesyłka jawna");
  EXPECT_EQ(lines[9], "UWAGA: przesyłka NIE będzie zaszyfrowana.");
  EXPECT_EQ(send_start_caption(true), "Przygotuj bez szyfrowania");
  // The same input is reused, so the flag has to be cleared before the generated passphrase is
  // tried.
  input.no_password = false;
  input.generated = true;
  input.channel = ParcelChannel::cloud;
  lines = send_summary_lines(input);
  EXPECT_EQ(lines[2], "Sposób wysyłki:   Chmura / link");
  EXPECT_EQ(lines[4], "Szyfrowanie:      AES-256-GCM, hasło: wygenerowane (6 słów)");
  // The e-mail parts: at most the total over 20,000,000 bytes, rounded up, at least one.
  struct Parts {
    std::uint64_t total;
    std::string_view count;
  };
  input.channel = ParcelChannel::mail;
  for (const Parts& p : {Parts{0, "1 część"}, Parts{20'000'000, "1 część"}, Parts{20'000'001, "2 części"},
                         Parts{100'000'000, "5 części"}}) {
    // One file carries the whole total, since the part count depends on the sum of the sizes.
    input.entries = {file("duzy.bin", p.total)};
    // The comma after the count is part of the search, so the noun has to match to its last
    // letter.
    EXPECT_NE(send_summary_lines(input)[2].find("(najwyżej " + std::string(p.count) + ","), std::string::npos)
        << p.total;
  }
}

ParcelOutcome outcome_of(std::size_t parts) {
  ParcelOutcome outcome;
  // The parts stay default-built, because the texts checked here depend on how many there are. The
  // short sum is not derived from the full one; both are expected in the lines just as given.
  outcome.parts.resize(parts);
  outcome.short_sum = "1A2B3C4D…9F8E7D6C";
  outcome.archive_sha256 = std::string(64, 'a');
  outcome.files = 3;
  outcome.seconds = 2.5;
  return outcome;
}

TEST(SendWizard, ParcelResultLines) {
  // The last argument says whether the parcel is encrypted: true names the cipher and adds the
  // password to step 2, false gives "Brak" and leaves only the sum to pass on.
  const ResultSummary one = parcel_summary(outcome_of(1), ParcelChannel::mail, true);
  EXPECT_EQ(one.title, "✓ Przesyłka gotowa i sprawdzona");
  const std::vector<std::string> expected = {
      "Do wysłania (folder do_wyslania):   plik przesyłki + instrukcja",
      "Suma przesyłki (SHA-256):           1A2B3C4D…9F8E7D6C",
      "                                    " + std::string(64, 'a'),
      "Szyfrowanie: AES-256-GCM / Argon2id   ·   3 pliki w 2,5 s",
      "",
      "Teraz:",
      "1. Wyślij plik przesyłki i instrukcję e-mailem.",
      "2. Hasło i sumę przekaż odbiorcy innym kanałem (telefon, SMS).",
      "3. Potwierdzenie z folderu zostaje_u_nadawcy zachowaj w aktach.",
  };
  EXPECT_EQ(one.lines, expected);

  ParcelOutcome four = outcome_of(4);
  // Warnings follow the steps, so this one is expected as the last line.
  four.warnings = {"mało miejsca"};
  const ResultSummary parts = parcel_summary(four, ParcelChannel::mail, false);
  EXPECT_EQ(parts.lines[0], "Do wysłania (folder do_wyslania):   4 części po ≤ 20 MB + instrukcja");
  EXPECT_EQ(parts.lines[3], "Szyfrowanie: Brak   ·   3 pliki w 2,5 s");
  EXPECT_EQ(parts.lines[6], "1. Wyślij każdą część w osobnej wiadomości (temat: „część 1 z 4”…).");
  EXPECT_EQ(parts.lines[7], "2. Sumę przekaż odbiorcy innym kanałem (telefon, SMS).");
  EXPECT_EQ(parts.lines.back(), "UWAGA: mało miejsca");
  EXPECT_EQ(parcel_summary(four, ParcelChannel::cloud, true).lines[6],
            "1. Wgraj cały folder do_wyslania do chmury, a link wyślij odbiorcy.");
  EXPECT_EQ(parcel_summary(four, ParcelChannel::media, true).lines[6], "1. Skopiuj cały folder do_wyslania na nośnik.");
}

TEST(FolderSizes, CountedOnceIntoTheCacheAndToldUntilStopped) {
  const auto root = std::filesystem::temp_directory_path() / ("kovra_sizes_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(root / "a" / "b");
  // Each temporary stream closes at the end of its statement, so the bytes are written out before
  // the counting starts.
  std::ofstream(root / "a" / "x.bin") << std::string(300, 'x');
  std::ofstream(root / "a" / "b" / "y.bin") << std::string(200, 'y');
  // A lookup does not count by itself: it stays empty until count_folder_sizes has handled the
  // folder.
  EXPECT_FALSE(cached_folder_size(root / "a"));
  std::atomic<int> told = 0;
  const auto tell = [&told] { ++told; };
  StopSignal stop;
  count_folder_sizes({root / "a", root / "a" / "b"}, stop, tell);
  // The size includes subfolders: 300 + 200 = 500. The nested folder also gets its own entry, and
  // the two folders together lead to a single call of tell.
  EXPECT_EQ(cached_folder_size(root / "a"), 500u);
  EXPECT_EQ(cached_folder_size(root / "a" / "b"), 200u);
  EXPECT_EQ(told.load(), 1);
  // Once the window has gone, a count begins no further folder and tells no one.
  stop.raise();
  std::filesystem::create_directories(root / "c");
  count_folder_sizes({root / "c"}, stop, tell);
  EXPECT_FALSE(cached_folder_size(root / "c"));
  EXPECT_EQ(told.load(), 1);
  // The checks above are EXPECTs, which let the test go on after a failure, so this cleanup is
  // still reached.
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kovra::gui
