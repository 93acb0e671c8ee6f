/*
 * Checks the decisions behind the repair and PDF password tools: whether to start, what to refuse,
 * which name to write and what to tell the user. Each decision is a function of its arguments, so
 * the tables run without a window, and the name search asks a probe instead of the disk. Repair
 * goes from a probe result to a start mode, and that mode then decides which secrets are handed
 * over. The PDF checks follow the screen's path: choosing the file, typing the password, asking
 * about links, naming the copy and copying the password.
 */
#include "gui/screens/tools/tool_choices.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/reports/link_analysis.hpp"
#include "gui/flows/password_strength.hpp"
#include "tests/support/identity_fixtures.hpp"

namespace kovra::gui {
namespace {

TEST(ToolChoices, RepairStartsWithoutAPasswordUnlessTheArchiveNeedsOne) {
  struct Case {
    RepairProbe probe;
    bool held;
    RepairStart start;
  };
  // The held password matters only for an encrypted archive. A failed probe starts without one in
  // both cases, so a damaged archive that can't be probed is still repairable.
  for (const Case& c : {Case{RepairProbe::Failed, false, RepairStart::WithoutPassword},
                        Case{RepairProbe::Failed, true, RepairStart::WithoutPassword},
                        Case{RepairProbe::Plain, true, RepairStart::WithoutPassword},
                        Case{RepairProbe::Encrypted, true, RepairStart::WithPassword},
                        Case{RepairProbe::Encrypted, false, RepairStart::RefuseEncrypted}}) {
    EXPECT_EQ(repair_start(c.probe, c.held), c.start);
  }
  // The folder is the archive's parent; a bare file name has none, hence no value rather than an
  // empty path.
  EXPECT_EQ(repair_start_folder("C:\\dowody\\sprawa.kvip"), "C:\\dowody");
  EXPECT_FALSE(repair_start_folder("sprawa.kvip").has_value());
  // Vectors compare element by element, so the order of the algorithms is fixed too.
  EXPECT_EQ(all_checksum_kinds(), (std::vector{HashAlgorithm::Sha512, HashAlgorithm::Sha3_256, HashAlgorithm::Blake3}));
}

// Only a repair that needs the password carries it, with the key file chosen beside it; a
// plain or unprobed archive gets neither, even while a password is held.
TEST(ToolChoices, RepairCarriesTheHeldPasswordOnlyWhenItNeedsOne) {
  const std::optional<SecretBuffer> held = kovra::testing::test_password("haslo-z-otwarcia");
  const std::optional<std::filesystem::path> key_file = std::filesystem::path("klucz.kvrkey");
  struct Case {
    RepairStart start;
    bool key_file_held;
    bool password;
    bool key_file;
  };
  // The key file is passed on only in WithPassword mode and only if one was chosen. The last two
  // rows hold both secrets and must still get neither.
  for (const Case& c : {Case{RepairStart::WithPassword, true, true, true},
                        Case{RepairStart::WithPassword, false, true, false},
                        Case{RepairStart::WithoutPassword, true, false, false},
                        Case{RepairStart::RefuseEncrypted, true, false, false}}) {
    SCOPED_TRACE(static_cast<int>(c.start));
    const OpenSecrets secrets = repair_secrets(c.start, held, c.key_file_held ? key_file : std::nullopt);
    // A fatal check, because the next block dereferences the password.
    ASSERT_EQ(secrets.password.has_value(), c.password);
    if (c.password) {
      const ExposedSecret exposed(*secrets.password);
      // The length is passed explicitly, as the secret's bytes are not promised to end in a zero.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(exposed.bytes().data()), exposed.bytes().size()),
                "haslo-z-otwarcia");
    }
    EXPECT_EQ(secrets.factors.key_file.has_value(), c.key_file);
  }
  // The held password stays for the next task.
  const ExposedSecret still(*held);
  // Fails if repair_secrets emptied the held password instead of leaving it in place.
  EXPECT_EQ(still.bytes().size(), std::string_view("haslo-z-otwarcia").size());
  // WithPassword mode does not guarantee a password: with none held, the result has none either.
  EXPECT_FALSE(repair_secrets(RepairStart::WithPassword, std::nullopt, key_file).password.has_value());
}

TEST(ToolChoices, PdfPasswordChecksInTheirOrder) {
  const std::string polish8 = "źźźźźźźź";              // 8 characters, 16 bytes
  std::string polish64;
  // Two bytes each make 128, one over the limit of 127, although 64 characters is far above the
  // minimum.
  for (int i = 0; i < 64; ++i) polish64 += "ż";       // 64 characters, 128 bytes
  const std::string too_short = "Hasło PDF musi mieć co najmniej 8 znaków.";
  const std::string too_long = "Hasło PDF jest za długie - najwyżej 127 bajtów UTF-8 (polska litera zajmuje 2 bajty).";
  struct Case {
    bool chosen;
    std::string password, repeat;
    std::optional<std::string> message;
    ControlId focus;
  };
  // Rows that break several rules show the order: file chosen, minimum length, maximum length,
  // then the repeat. "1234567" with "inne" is both short and different, and reports the length.
  // The minimum counts characters while the maximum counts bytes, and exactly 127 bytes pass.
  const Case cases[] = {
      {false, "x", "y", "Najpierw przeciągnij plik PDF albo wybierz go przyciskiem.", 1832},
      {true, "", "", too_short, 1835},
      {true, "1234567", "inne", too_short, 1835},
      {true, polish64, polish64 + "x", too_long, 1835},
      {true, "12345678", "12345679", "Hasła się różnią.", 1835},
      {true, polish8, polish8, std::nullopt, 0},
      {true, std::string(127, 'a'), std::string(127, 'a'), std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const auto refusal = pdf_password_refusal(c.chosen, c.password, c.repeat);
    ASSERT_EQ(refusal.has_value(), c.message.has_value()) << c.password;
    // Accepted rows end here, so their focus of 0 is never compared.
    if (!refusal) continue;
    EXPECT_EQ(refusal->message, *c.message);
    EXPECT_EQ(refusal->focus, c.focus);
  }
}

// The meter speaks of the screen's own rule, eight characters, not the pack screen's five.
TEST(ToolChoices, PdfMeterAsksForEightCharacters) {
  // Empty and too short share the same word and differ only in level, 0 against 1.
  EXPECT_EQ(pdf_password_meter("").level, 0);
  EXPECT_EQ(pdf_password_meter("").word, "Minimum 8 znaków");
  EXPECT_EQ(pdf_password_meter("źźźźźźź").level, 1);  // seven characters, fourteen bytes
  EXPECT_EQ(pdf_password_meter("źźźźźźź").word, "Minimum 8 znaków");
  const std::string_view strong = "Kot-Dom-Las-Rzeka-9!";
  // Once the minimum is met, level and word match the general strength functions, so the PDF
  // screen has no scale of its own.
  EXPECT_EQ(pdf_password_meter(strong).level, score_password_strength(strong));
  EXPECT_EQ(pdf_password_meter(strong).word, password_meter_text(strong, score_password_strength(strong)));
}

TEST(ToolChoices, PdfScreenTakesOnePlainPdfFile) {
  const std::string one_at_a_time = "Przeciągnij jeden plik PDF naraz.";
  const std::string not_pdf = "To nie jest plik PDF. Inne pliki spakuj w pełnym Kovra.";
  struct Case {
    std::size_t count;
    bool plain;
    std::string_view path;
    std::optional<std::string> refusal;
  };
  // The count is checked first: the empty path of the zero row would fail as a non-PDF too, but
  // gets the one-at-a-time message. The extension is matched without regard to case and must be
  // the whole ending, so ".pdfx" fails. A name that is only ".pdf" is refused, and so is an entry
  // that isn't plain, even if it ends in .pdf.
  for (const Case& c : {Case{1, true, "C:\\a\\umowa.PDF", std::nullopt}, Case{0, true, "", one_at_a_time},
                        Case{2, true, "C:\\a\\umowa.pdf", one_at_a_time}, Case{1, false, "C:\\a\\teczka.pdf", not_pdf},
                        Case{1, true, "C:\\a\\.pdf", not_pdf}, Case{1, true, "C:\\a\\umowa.pdfx", not_pdf},
                        Case{1, true, "C:\\a\\notatka.txt", not_pdf}}) {
    EXPECT_EQ(pdf_choice_refusal(c.count, c.plain, c.path), c.refusal) << c.path;
  }
}

TEST(ToolChoices, ProtectedCopyGetsTheFirstFreeName) {
  std::set<std::string> taken;
  // The first function captures the set by reference, so assigning to taken later changes what the
  // same probe answers. The second returns the path unchanged.
  const NameProbe probe{[&taken](std::string_view path) { return taken.contains(std::string(path)); },
                        [](std::string_view path) { return std::string(path); }};
  EXPECT_EQ(pdf_protected_name("C:\\akta\\umowa.pdf", probe), "C:\\akta\\umowa (hasło).pdf");
  taken = {"C:\\akta\\umowa (hasło).pdf", "C:\\akta\\umowa (hasło 2).pdf"};
  // Numbering starts at 2: the plain suffix and "(hasło 2)" are taken, so 3 is the first free one.
  EXPECT_EQ(pdf_protected_name("C:\\akta\\umowa.pdf", probe), "C:\\akta\\umowa (hasło 3).pdf");
  // Only the last extension is split off, so "raport.v2" keeps its dot.
  EXPECT_EQ(pdf_protected_name("C:\\akta\\raport.v2.pdf", probe), "C:\\akta\\raport.v2 (hasło).pdf");
  // A path without a file name falls back to "dokument".
  EXPECT_EQ(pdf_protected_name("C:\\", probe), "C:\\dokument (hasło).pdf");
}

TEST(ToolChoices, PdfFileCardShortensALongFolder) {
  // Sizes use decimal units here, 1500000 bytes being 1,5 MB.
  EXPECT_EQ(pdf_file_text("C:\\akta\\umowa.pdf", 1'500'000), "Plik: umowa.pdf  ·  1,5 MB\r\nFolder: C:\\akta");
  const std::string folder = "C:\\" + std::string(120, 'k');
  const std::string card = pdf_file_text(folder + "\\a.pdf", 1);
  // The folder has 123 characters. The first 36 and the last 53 stay around a single ellipsis, 90
  // characters in all, so the drive and the innermost folders remain readable.
  const std::string expected_folder = folder.substr(0, 36) + "…" + folder.substr(folder.size() - 53);
  // A single byte shows as 1 KB, so a tiny file never reads as 0 KB.
  EXPECT_EQ(card, "Plik: a.pdf  ·  1 KB\r\nFolder: " + expected_folder);
}

TEST(ToolChoices, LinksOfThePdfAskBeforeProtecting) {
  const std::string tail =
      ". Kovra ich nie otwiera, ale odbiorca znający hasło może w nie kliknąć w czytniku PDF. Szczegóły pokaże "
      "Narzędzia → Analiza linków.\r\n\r\nZaszyfrować mimo to?";
  const auto counted = [](std::size_t links, std::vector<std::string_view> notes) {
    Report report;
    // The index makes each address different, so the count doesn't depend on how repeated links
    // are handled.
    for (std::size_t i = 0; i < links; ++i) report_add_link(report, "https://example.org/" + std::to_string(i), "PDF /URI");
    for (std::string_view note : notes) report_add_note(report, note);
    return Result<Report>(std::move(report));
  };
  struct Case {
    Result<Report> links;
    std::optional<std::string> question;
  };
  // No question is asked only when there are no links and no note beyond the images one. Once it
  // is asked, that note counts as well, which is why the one-link row says 3. Links and notes are
  // declined separately: 1 "uwagę", 2 and 3 "uwagi", 0 and 5 "uwag". A failed analysis still asks,
  // giving the reason, and a limit error gets an extra prefix that an input error doesn't.
  const Case cases[] = {
      {counted(0, {}), std::nullopt},
      // Every PDF's count carries this note; by itself it is nothing to click.
      {counted(0, {kNoteImagesNotAnalysed}), std::nullopt},
      {counted(1, {kNoteImagesNotAnalysed, kNotePdfActiveContent, kNotePdfDataOrEmbedded}),
       "Dokument zawiera 1 odnośnik i 3 uwagi" + tail},
      {counted(0, {kNoteImagesNotAnalysed, kNotePdfActiveContent}), "Dokument zawiera 0 odnośników i 2 uwagi" + tail},
      {counted(12, {kNoteImagesNotAnalysed}), "Dokument zawiera 12 odnośników i 1 uwagę" + tail},
      {counted(22, {}), "Dokument zawiera 22 odnośniki i 0 uwag" + tail},
      {counted(5, {kNoteImagesNotAnalysed, kNotePdfActiveContent, kNotePdfDataOrEmbedded, kNoteReportLimit,
                   kNotePdfNesting}),
       "Dokument zawiera 5 odnośników i 5 uwag" + tail},
      {std::unexpected(CoreError::limit("Analiza przekroczyła limit 10 sekund.")),
       "Nie udało się sprawdzić odnośników w dokumencie: Przerwano ze względów bezpieczeństwa: Analiza przekroczyła "
       "limit 10 sekund.\r\n\r\nZaszyfrować mimo to?"},
      {std::unexpected(CoreError::invalid_input("PDF: brak tabeli odsyłaczy")),
       "Nie udało się sprawdzić odnośników w dokumencie: PDF: brak tabeli odsyłaczy\r\n\r\nZaszyfrować mimo to?"},
  };
  for (const Case& c : cases) EXPECT_EQ(pdf_link_question(c.links), c.question);
}

TEST(ToolChoices, CopyingThePdfPasswordAnswersWhereItWasAsked) {
  const std::string nothing = "Nie ma hasła do skopiowania.";
  struct Case {
    bool on_result;
    bool copied;
    PdfCopyReply reply;
  };
  // On the result page both outcomes use an info box. On the form, success starts the countdown
  // with no text, and failure goes to the message line.
  const Case cases[] = {
      {false, true, {PdfCopyAnswer::Countdown, ""}},
      {false, false, {PdfCopyAnswer::MessageLine, nothing}},
      {true, true, {PdfCopyAnswer::InfoBox, "Skopiowano - schowek wyczyści się po 60 s."}},
      {true, false, {PdfCopyAnswer::InfoBox, nothing}},
  };
  for (const Case& c : cases) EXPECT_EQ(pdf_copy_reply(c.on_result, c.copied), c.reply) << c.on_result << c.copied;
}

}  // namespace
}  // namespace kovra::gui
