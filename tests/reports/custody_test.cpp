// The custody report's data: the whole-archive hash over parts, the report names, the file rows
// with their states and notes (a check never calls unread content "zgodna"), and the
// archive-name test.
#include "core/reports/custody.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "core/crypto/primitives.hpp"
#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

// Its digest's text is 64 times "a".
Sha256Digest digest_of_as() {
  Sha256Digest digest;
  // Each byte 0xaa prints as the two hex digits "aa", so the 32 bytes give 64 letters.
  digest.fill(std::byte{0xaa});
  return digest;
}

// A file entry with fixed size and time, which the creation test expects to find unchanged in its
// row. Leaving out the second argument gives the digest of 64 "a"; passing std::nullopt gives an
// entry without a sum.
Entry file_entry(std::string path, std::optional<Sha256Digest> sha = digest_of_as()) {
  Entry entry;
  entry.path = std::move(path);
  entry.kind = EntryKind::File;
  entry.size = 12;
  entry.modified = 133'000'000'000'000'000;
  entry.sha256 = std::move(sha);
  return entry;
}

// Sets just the path and the kind; the remaining fields keep their defaults, and there is no
// digest to report.
Entry folder_entry(std::string path) {
  Entry entry;
  entry.path = std::move(path);
  entry.kind = EntryKind::Dir;
  return entry;
}

TEST(CustodyTest, WholeArchiveHashCoversEveryPartInOrder) {
  testing::ScratchDir scratch;
  // The parts differ in content and length, 3,000,000 + 5,000,000 + 6 = 8,000,006 bytes, so a
  // missing or swapped part changes the hash and a missing one also changes the byte count.
  const std::string parts[] = {std::string(3'000'000, 'a'), std::string(5'000'000, 'b'), "koniec"};
  for (int i = 0; i < 3; ++i) testing::write_whole_file(scratch.path() / ("x.kvip.00" + std::to_string(i + 1)), parts[i]);
  const std::string all = parts[0] + parts[1] + parts[2];
  ProgressRecorder progress;
  const std::atomic<std::uint8_t> cancel{0};
  // The call names the middle part on purpose: the hash must still begin with .001 and run to
  // .003.
  const auto hash = hash_whole_archive(scratch.path() / "x.kvip.002", progress.callback(), cancel);
  ASSERT_TRUE(hash);
  EXPECT_EQ(hash->sha256, hex_lower(bytes_text(sha256(testing::bytes_of(all)))));
  EXPECT_EQ(hash->bytes, all.size());
  const auto reports = progress.reports();
  ASSERT_FALSE(reports.empty());
  // The last progress report must have reached the total over all the parts, not the size of the
  // part that was named.
  EXPECT_EQ(reports.back(), (Progress{"", all.size(), all.size(), 1, ProgressPhase::Hashing}));
}

TEST(CustodyTest, WholeArchiveHashStopsOnCancelAndMissingParts) {
  testing::ScratchDir scratch;
  testing::write_whole_file(scratch.path() / "a.kvip", "dane");
  // The flag is set before the call, so even a four-byte file must end in cancellation and not in
  // a hash.
  const std::atomic<std::uint8_t> cancel{1};
  EXPECT_EQ(hash_whole_archive(scratch.path() / "a.kvip", ignore_progress(), cancel).error(), CoreError::cancelled());
  const std::atomic<std::uint8_t> go{0};
  // With the flag clear, the failure comes from the part that was never written.
  EXPECT_FALSE(hash_whole_archive(scratch.path() / "b.kvip.001", ignore_progress(), go));
}

// The report goes into the archive's folder. A trailing .kvip is removed together with a part
// number, so each part of one archive leads to the same report name: "dowody.kvip.001" becomes
// "dowody" plus the suffix for the kind. Earlier dots stay, as in "a.b.kvip", and a name that is
// nothing but ".kvip" is kept whole.
TEST(CustodyTest, ReportNamesBesideTheArchive) {
  using K = CustodyReportKind;
  const std::filesystem::path folder = std::filesystem::path("sprawy") / "12";
  const std::tuple<std::string, K, std::string> cases[] = {
      {"dowody.kvip", K::creation, "dowody.raport-utworzenia.html"},
      {"dowody.kvip.001", K::creation, "dowody.raport-utworzenia.html"},
      {"x.kvip.003", K::check, "x.raport-sprawdzenia.html"},
      {"a.b.kvip", K::creation, "a.b.raport-utworzenia.html"},
      {".kvip", K::check, ".kvip.raport-sprawdzenia.html"},
      {"bez", K::check, "bez.raport-sprawdzenia.html"},
  };
  for (const auto& [archive, kind, report] : cases) {
    EXPECT_EQ(custody_report_path(folder / archive, kind), folder / report) << archive;
  }
  // Appending "" leaves a path that ends in a separator and has no file name; "archiwum" then
  // stands in for the stem.
  EXPECT_EQ(custody_report_path(std::filesystem::path("sprawy") / "", K::check),
            std::filesystem::path("sprawy") / "archiwum.raport-sprawdzenia.html");
}

// One trailing .html or .pdf is removed, in either letter case, and both extensions are then added
// to what is left. So "a.html.pdf" gives "a.html.html" and "a.html.pdf", "notatka.txt" keeps its
// own extension, and ".pdf", which would leave an empty stem, falls back to "raport".
TEST(CustodyTest, ChosenNameGivesBothFiles) {
  const std::pair<std::string, std::string> cases[] = {
      {"Sprawa.HTML", "Sprawa"}, {"sprawa.PDF", "sprawa"}, {"notatka.txt", "notatka.txt"}, {".pdf", "raport"},
      {"a.html.pdf", "a.html"},
  };
  const std::filesystem::path folder = "a";
  for (const auto& [chosen, stem] : cases) {
    const CustodyReportFiles files = custody_report_stem(folder / chosen);
    EXPECT_EQ(files.html, folder / (stem + ".html")) << chosen;
    EXPECT_EQ(files.pdf, folder / (stem + ".pdf")) << chosen;
  }
}

TEST(CustodyTest, CreationRowsRecordEveryFileButFolders) {
  const std::vector<Entry> entries = {folder_entry("dokumenty"), file_entry("dokumenty/umowa.pdf"),
                                      file_entry("zdjęcie\xE2\x80\xAEgpj.exe"), file_entry("bez-sumy", std::nullopt)};
  // A creation report has no extraction to look at, hence nullptr. Four entries give three rows
  // because the folder is left out, so rows[0] belongs to entries[1].
  const auto rows = custody_file_rows(entries, nullptr, CustodyReportKind::creation);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (CustodyFileRow{"dokumenty/umowa.pdf", 12, 133'000'000'000'000'000, std::string(64, 'a'),
                                     HashState::recorded, ""}));
  EXPECT_EQ(rows[1].state, HashState::recorded);
  EXPECT_EQ(rows[1].note, "nazwa zawiera ukryte znaki");
  // Without a stored digest there is nothing to record, so the row is unverified even in a
  // creation report.
  EXPECT_EQ(rows[2].state, HashState::unverified);
  EXPECT_EQ(rows[2].note, "brak sumy SHA-256 w archiwum");
  // An archive of folders alone gives no rows, and that is not an error.
  EXPECT_TRUE(custody_file_rows(std::vector{folder_entry("a"), folder_entry("a/b")}, nullptr,
                                CustodyReportKind::check).empty());
}

TEST(CustodyTest, CheckRowsSayMatchingOnlyForComparedContent) {
  const std::vector<Entry> entries = {file_entry("ok.txt"), file_entry("zly.txt"), file_entry("bylo.txt"),
                                      file_entry("../ucieczka"), file_entry("nowa.txt"),
                                      file_entry("\xE2\x80\xAEnowa2.txt"), file_entry("bez-sumy", std::nullopt)};
  // The lists name entries by their path inside the archive. "ok.txt" is in none of them and has a
  // digest, which is what makes it matching.
  ExtractReport extraction = new_extract_report(std::filesystem::path("cel"));
  extraction.mismatched = {"zly.txt"};
  extraction.skipped = {"bylo.txt"};
  extraction.unsafe_paths = {"../ucieczka"};
  // A renamed file was still written and compared, so it stays matching. The note shows just the
  // file name of the destination, without the "cel" folder.
  extraction.renamed = {{"nowa.txt", std::filesystem::path("cel") / "nowa (2).txt"},
                        {"\xE2\x80\xAEnowa2.txt", std::filesystem::path("cel") / "x (2).txt"}};
  const auto rows = custody_file_rows(entries, &extraction, CustodyReportKind::check);
  // One expected pair for each entry, in the same order. A row with two remarks joins them with ";
  // ", the hidden-character remark first.
  const std::pair<HashState, std::string> expected[] = {
      {HashState::matching, ""},
      {HashState::mismatching, ""},
      {HashState::unverified, "nie zapisany - plik już istniał w folderze docelowym"},
      {HashState::unverified, "niebezpieczna ścieżka - plik nie został rozpakowany ani sprawdzony"},
      {HashState::matching, "zapisany jako nowa (2).txt"},
      {HashState::matching, "nazwa zawiera ukryte znaki; zapisany jako x (2).txt"},
      {HashState::unverified, "brak sumy SHA-256 w archiwum"},
  };
  // Must hold before the loop, which indexes expected by the row number.
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].state, expected[i].first) << rows[i].path;
    EXPECT_EQ(rows[i].note, expected[i].second) << rows[i].path;
  }
  // Without an extraction or verification nothing was compared.
  for (const CustodyFileRow& row : custody_file_rows(entries, nullptr, CustodyReportKind::check)) {
    EXPECT_EQ(row.state, HashState::unverified) << row.path;
  }
}

// The values sit mostly at the edges of ranges, so a bound that is off by one shows up: 0x1F is
// hidden and 0x20 is not, 0x9F is and 0xA0 is not, 0x2069 is and 0x206A is not, 0xE007F is and
// 0xE0080 is not.
TEST(CustodyTest, HiddenCharacterSet) {
  for (const char32_t c : {0x0u, 0x1Fu, 0x7Fu, 0x9Fu, 0xADu, 0x61Cu, 0x180Eu, 0x200Bu, 0x200Fu, 0x2028u, 0x202Eu,
                           0x2060u, 0x2069u, 0xFE00u, 0xFE0Fu, 0xFEFFu, 0xFFF9u, 0xFFFBu, 0xE0000u, 0xE007Fu}) {
    EXPECT_TRUE(is_hidden_custody_char(c)) << static_cast<std::uint32_t>(c);
  }
  for (const char32_t c : {0x20u, 0x7Eu, 0xA0u, 0x105u, 0x2010u, 0x2030u, 0x206Au, 0xFFFDu, 0xE0080u, 0x1F600u}) {
    EXPECT_FALSE(is_hidden_custody_char(c)) << static_cast<std::uint32_t>(c);
  }
}

// The last extension decides, in either letter case. Of a numbered set the first part counts, so
// "z.001" passes and "a.002" does not; "a.kvip.bak" fails because of its ending, and "kvip"
// because it has no dot.
TEST(CustodyTest, ArchiveExtensions) {
  for (const std::string_view name : {"a.kvip", "A.KVIP", "x.tar", "x.TGZ", "y.7z", "z.001", "q.cpio", "d.lha"}) {
    EXPECT_TRUE(has_archive_extension(name)) << name;
  }
  for (const std::string_view name : {"kvip", ".txt", "a.kvip.bak", "a.002", "", "a.z"}) {
    EXPECT_FALSE(has_archive_extension(name)) << name;
  }
}

TEST(CustodyTest, LocalTimeTextShape) {
  // Compares the layout of the text and not its value, so the result does not depend on the clock
  // or the time zone.
  EXPECT_TRUE(testing::fits_shape(now_local_text(), "####-##-## ##:##:## UTC?##:##")) << now_local_text();
  const MachineIdentity machine = custody_machine_identity();
  EXPECT_FALSE(machine.computer.empty());
  EXPECT_FALSE(machine.user.empty());
}

}  // namespace
}  // namespace kovra
