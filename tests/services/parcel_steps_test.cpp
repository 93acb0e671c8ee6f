// The parts of a parcel that stand alone: the name rules, the short sum, the check's error,
// the recipient's instruction and its file form, and the digests of the files to send.
#include "core/services/parcel_steps.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/crypto/primitives.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using testing::TempTree;

// The refusals are shown to the user and compared in full, so a change of wording in the rules has
// to be repeated here. The limits of 1 and 60 apply after the blanks at both ends are removed.
constexpr std::string_view kLengthRule = "Nazwa przesyłki musi mieć od 1 do 60 znaków.";
constexpr std::string_view kCharacterRule = "Nazwa przesyłki może zawierać tylko litery, cyfry, spację, '-' i '_'.";
constexpr std::string_view kReservedRule = "Ta nazwa jest zarezerwowana w Windows (np. CON, NUL). Wybierz inną.";

// The piece may take several bytes: 60 times "ż" is 60 characters but 120 bytes, which would fail
// a limit counted in bytes.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Hashes the whole text in one call, which gives an independent expected value for digests that
// the tested code builds up piece by piece.
std::string sha256_hex(std::string_view bytes) { return hex_lower(bytes_text(sha256(testing::bytes_of(bytes)))); }

TEST(ParcelStepsTest, NameRulesInTheirOrder) {
  // An accepted name comes back trimmed, so "  x\t " gives "x". Trimming also precedes the other
  // rules: " \t " fails as empty and " LPT9 " is recognised as reserved. Letters of any script
  // pass, but a byte that is not valid UTF-8 breaks the character rule. That literal is split
  // after \xFF because the b that follows is a hex digit and would be read as part of the escape.
  const struct {
    std::string typed;
    std::string_view refusal;  // empty: accepted
    std::string name;
  } cases[] = {
      {"Raport 2024", "", "Raport 2024"},
      {"Sprawa_Łódź-3", "", "Sprawa_Łódź-3"},
      {"ab", "", "ab"},
      {"  x\t ", "", "x"},
      {"档案 7", "", "档案 7"},
      {repeated("ż", 60), "", repeated("ż", 60)},  // characters are counted, not bytes
      {"", kLengthRule, ""},
      {" \t ", kLengthRule, ""},
      {repeated("a", 61), kLengthRule, ""},
      {repeated("a", 61) + ".", kLengthRule, ""},  // the length is checked before the characters
      {"a.b", kCharacterRule, ""},
      {"a/b", kCharacterRule, ""},
      {"a\\b", kCharacterRule, ""},
      {"a\xFF" "b", kCharacterRule, ""},
      {"con", kReservedRule, ""},
      {"CON", kReservedRule, ""},
      {"nul", kReservedRule, ""},
      {"Com1", kReservedRule, ""},
      {" LPT9 ", kReservedRule, ""},
  };
  for (const auto& c : cases) {
    const auto checked = validate_parcel_name(c.typed);
    if (c.refusal.empty()) {
      ASSERT_TRUE(checked) << c.typed << ": " << checked.error().message();
      EXPECT_EQ(*checked, c.name);
    } else {
      // Stops the test if a bad name was accepted, since reading the error of a successful result
      // below would be invalid.
      ASSERT_FALSE(checked) << c.typed;
      EXPECT_EQ(checked.error().kind(), ErrorKind::InvalidInput);
      EXPECT_EQ(checked.error().message(), c.refusal) << c.typed;
    }
  }
}

TEST(ParcelStepsTest, ShortSumAndCheckError) {
  // A digest of 8 + 48 + 8 = 64 digits is reduced to its first and last eight, in upper case, with
  // an ellipsis between them.
  EXPECT_EQ(short_digest_text("1a2b3c4d" + std::string(48, '0') + "9f8e7d6c"), "1A2B3C4D…9F8E7D6C");
  // A text too short to be cut is only put in upper case, so no digit is shown twice.
  EXPECT_EQ(short_digest_text("abc"), "ABC");

  // Cancelling says nothing about the parcel's condition, so it passes through unchanged instead
  // of becoming a failed check.
  EXPECT_EQ(parcel_check_error(CoreError::cancelled()), CoreError::cancelled());
  // Three different causes all become Tampered. The original message, including its own detail
  // such as "ramka 3", is kept in brackets so the reason is not lost.
  const struct {
    CoreError cause;
    std::string_view detail;
  } cases[] = {
      {CoreError::wrong_password(), "przesyłka nie przeszła sprawdzenia (Nieprawidłowe hasło.)"},
      {CoreError::corrupted("ramka 3"), "przesyłka nie przeszła sprawdzenia (Archiwum jest uszkodzone: ramka 3)"},
      {CoreError::tampered("x"), "przesyłka nie przeszła sprawdzenia (Naruszona integralność archiwum: x)"},
  };
  for (const auto& c : cases) {
    const CoreError mapped = parcel_check_error(c.cause);
    EXPECT_EQ(mapped.kind(), ErrorKind::Tampered);
    EXPECT_EQ(mapped.detail(), c.detail);
  }
}

TEST(ParcelStepsTest, InstructionTemplateAndItsValues) {
  // Each placeholder filled with itself gives the template back: 1430 bytes, one line feed at the end.
  const InstructionValues placeholders{"{nazwa}",         "{lista_plikow_archiwum}", "{data_czas}",    "{akapit_haslo}",
                                       "{adres}",         "{pierwszy_plik}",         "{uwaga_czesci}", "{krok_haslo}"};
  const std::string bare = render_recipient_instructions(placeholders);
  // The count covers the fixed text together with the placeholders, so an edit to the template
  // that changes its length must update this number.
  EXPECT_EQ(bare.size(), 1430U);
  EXPECT_TRUE(bare.starts_with("Przesyłka zaszyfrowana programem Kovra\n=====")) << bare;
  EXPECT_TRUE(bare.ends_with("bez programu Kovra.\n"));
  // The template uses bare line feeds; the carriage returns are added when the text is written to
  // a file.
  EXPECT_EQ(bare.find('\r'), std::string::npos);

  // The note about parts starts with a blank and contains its own line break, because it is
  // inserted directly after the first file's name and runs on to a second line.
  const InstructionValues values{"Sprawa 12", "a.kvip.001 ... a.kvip.003 - razem 3 części", "2025-01-31 14:05:09",
                                 "Akapit.", "https://kovra.invalid/", "a.kvip.001",
                                 " (ten z końcówką .001).\n   Kovra sam połączy wszystkie części.", "Krok."};
  const std::string text = render_recipient_instructions(values);
  // None of the values contains a brace, so one found here would be a placeholder left unfilled.
  EXPECT_EQ(text.find('{'), std::string::npos) << text;
  // The fragments include the line feeds and indentation around each value, so a value placed on
  // the wrong line or with different spacing is caught as well.
  for (const std::string_view line :
       {"\nNazwa przesyłki: Sprawa 12\n", "\nPliki przesyłki: a.kvip.001 ... a.kvip.003 - razem 3 części\n",
        "\nPrzygotowano:    2025-01-31 14:05:09\n\nAkapit.\n", "\n      https://kovra.invalid/\n",
        "\n3. Kliknij dwukrotnie plik a.kvip.001 (ten z końcówką .001).\n   Kovra sam połączy wszystkie części.\n4. Krok.\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST(ParcelStepsTest, TextFileWithByteOrderMarkAndCrLf) {
  testing::ScratchDir scratch;
  // Every file starts with the three-byte UTF-8 mark, even when the text is empty. A line feed
  // gains a carriage return only if none stands before it, so "a\r\nb\n" changes just at its end
  // and "a\rb\r\r\n" stays as it is.
  const struct {
    std::string_view text;
    std::string_view bytes;
  } cases[] = {
      {"", "\xEF\xBB\xBF"},
      {"a\nb", "\xEF\xBB\xBF" "a\r\nb"},
      {"a\r\nb\n", "\xEF\xBB\xBF" "a\r\nb\r\n"},
      {"\n\n", "\xEF\xBB\xBF\r\n\r\n"},
      {"a\rb\r\r\n", "\xEF\xBB\xBF" "a\rb\r\r\n"},  // a lone CR is no line end
      {"żółw\n", "\xEF\xBB\xBF" "żółw\r\n"},
  };
  // Numbers the files from 0, giving each case a new name, since writing over an existing file is
  // refused.
  int n = 0;
  for (const auto& c : cases) {
    std::string name = std::to_string(n++);
    name += ".txt";
    const auto path = scratch.path() / name;
    ASSERT_TRUE(write_text_file_crlf_bom(path, c.text));
    EXPECT_EQ(testing::contents(path), c.bytes) << c.text;
  }
  // This is the file from the first case, whose text was empty, so it holds only the mark. Keep
  // that case first, or the comparison at the end no longer fits.
  const auto existing = scratch.path() / "0.txt";
  // An existing file is an Io error and must keep its bytes; the new text may not replace or
  // extend it.
  const auto again = write_text_file_crlf_bom(existing, "nowy");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), ErrorKind::Io);
  EXPECT_EQ(testing::contents(existing), "\xEF\xBB\xBF");
}

TEST(ParcelStepsTest, DigestsOfEachFileAndOfAllInOrder) {
  TempTree tree("parcel-hash");
  // Larger than one read, so a file's digest spans several pieces.
  std::string big(kParcelHashBlock + 12'345, '\0');
  // The values repeat every 251 bytes, so neighbouring blocks differ unless the block length is a
  // multiple of 251.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  const std::vector<std::string> contents = {"pierwsza część", "", big};
  std::vector<std::filesystem::path> files;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    std::string name = "a.kvip.00";
    name += std::to_string(i + 1);
    files.push_back(tree.file(name, contents[i]));
  }
  ProgressRecorder recorder;
  CancelFlag cancel{0};
  const auto digests = hash_parcel_files(files, recorder.callback(), cancel, 3);
  ASSERT_TRUE(digests) << digests.error().message();
  ASSERT_EQ(digests->files.size(), 3U);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(digests->files[i].path, files[i]);
    EXPECT_EQ(digests->files[i].sha256, sha256_hex(contents[i]));
    EXPECT_EQ(digests->files[i].size, contents[i].size());
  }
  // The overall digest covers the files' bytes joined in list order, not their separate digests.
  // The empty second file adds nothing to it but still has an entry of its own.
  EXPECT_EQ(digests->sha256, sha256_hex(contents[0] + contents[1] + contents[2]));
  const auto reports = recorder.reports();
  ASSERT_FALSE(reports.empty());
  // The second file is left out of the sum because its size is zero, though the final report still
  // counts three files.
  const std::uint64_t total = contents[0].size() + big.size();
  EXPECT_EQ(reports.back(), (Progress{"", total, total, 3, ProgressPhase::Hashing}));

  // The flag is raised before the call, so the work has to stop with an error and return no
  // partial digests.
  cancel = 1;
  const auto cancelled = hash_parcel_files(files, recorder.callback(), cancel, 1);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind(), ErrorKind::Cancelled);

  cancel = 0;
  // One unreadable file fails the whole call, even though the first can be hashed, because a
  // digest of the complete parcel would be impossible. The error carries the path of the file at
  // fault.
  const std::vector<std::filesystem::path> with_missing = {files[0], tree.at("brak.kvip.002")};
  const auto missing = hash_parcel_files(with_missing, recorder.callback(), cancel, 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
  EXPECT_EQ(missing.error().io_path(), tree.at("brak.kvip.002"));
}

}  // namespace
}  // namespace kovra
