/*
 * Runs the command dispatcher inside the test process: hand-built options go into run_command
 * together with a captured output, and the exit number or error it returns and the text it writes
 * are compared with fixed strings. A refused command comes back as an error for the caller to
 * report, so the tests read the message from the result, not from the output. Since these strings
 * are compared exactly, a change of wording in the program has to be made here or in the golden
 * usage file too.
 */
#include "cli/dispatch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/listing.hpp"
#include "core/base/text.hpp"
#include "tests/support/cli_streams.hpp"

namespace kovra {
namespace {

using testing::CapturedOutput;

// Opened in binary mode so that line endings reach the comparison untranslated. A file that cannot
// be read gives an empty string, which the size check in the test stops at.
std::string golden_usage() {
  std::ifstream file(std::filesystem::path(KOVRA_TEST_DATA_DIR) / "cli_usage.txt", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Sets only the options' own JSON flag. The captured output has a mode of its own, so a test that
// wants both to agree passes the same value twice.
CliOptions options_for(std::string command, std::initializer_list<std::string_view> paths = {}, bool json = false) {
  CliOptions options;
  options.command = std::move(command);
  for (const std::string_view path : paths) options.paths.push_back(path_from_utf8(path));
  options.json = json;
  return options;
}

// The message of the refusal the command gives, or "(exit N)".
std::string outcome(CliOptions options) {
  CapturedOutput captured(options.json);
  const CommandResult result = run_command(options, captured.output, {});
  // A command that runs when it should refuse gives text such as "(exit 0)", which matches none of
  // the expected messages and shows up plainly in the failure.
  if (result) return "(exit " + std::to_string(*result) + ")";
  return result.error().message();
}

TEST(CliDispatchTest, UsageTextIsPinned) {
  const std::string golden = golden_usage();
  // Checked first, so that a missing file or changed line endings stop the test with a short
  // message instead of a difference over the whole text.
  ASSERT_EQ(golden.size(), 3422u);
  EXPECT_EQ(usage_text(), golden);
  // The cast matters where char is signed: a byte such as 0xC5 would be negative there and pass as
  // less than 0x80.
  for (const char c : usage_text()) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

TEST(CliDispatchTest, HelpWordsPrintTheUsageInBothModes) {
  for (const bool json : {false, true}) {
    // The empty word stands for a run without a command, which counts as asking for help and ends
    // with 0.
    for (const auto* word : {"", "-h", "--help", "help"}) {
      CapturedOutput captured(json);
      CliOptions options = options_for(word, {}, json);
      EXPECT_EQ(run_command(options, captured.output, {}), 0);
      // The usage stays plain text in JSON mode too; no event is wrapped around it.
      EXPECT_EQ(captured.out.text(), usage_text()) << word;
      EXPECT_EQ(captured.err.text(), "");
    }
  }
}

// One line: the word, and the command it was likely meant to be when one lies close.
TEST(CliDispatchTest, UnknownWordsAreRefusedWithTheNearestCommand) {
  // Commands are case-sensitive, so PACK is unknown but still close enough for a hint. "upack" is
  // one edit from both pack and unpack, and unpack has to win. "z" is one edit from one-letter
  // aliases such as x, yet gets no suggestion.
  const std::pair<const char*, const char*> cases[] = {
      {"PACK", " - czy chodzilo o: pack?"},      {"packs", " - czy chodzilo o: pack?"},
      {"upack", " - czy chodzilo o: unpack?"},   {"unpackx", " - czy chodzilo o: unpack?"},
      {"passphrases", " - czy chodzilo o: passphrase?"}, {"ifno", " - czy chodzilo o: info?"},
      {"z", ""},  {"--json", ""},  {"compress", ""},
  };
  for (const auto& [word, suggestion] : cases) {
    CliOptions options = options_for(word);
    CapturedOutput captured;
    const CommandResult result = run_command(options, captured.output, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(result.error().message(), "Nieznane polecenie: " + std::string(word) + suggestion);
    // Nothing is printed at this point, neither the refusal nor the usage text.
    EXPECT_EQ(captured.out.text(), "");
  }
}

TEST(CliDispatchTest, AliasesRunTheSameRoutines) {
  EXPECT_EQ(outcome(options_for("a")), "Podaj pliki lub foldery do spakowania.");
  EXPECT_EQ(outcome(options_for("pack")), "Podaj pliki lub foldery do spakowania.");
  for (const auto* word : {"x", "unpack", "l", "list", "t", "verify"}) {
    // No path at all and more than one path are refused with different messages. The two archives
    // named below do not have to exist, as their number alone is enough for the refusal.
    EXPECT_EQ(outcome(options_for(word)), "Podaj archiwum.") << word;
    EXPECT_EQ(outcome(options_for(word, {"a.kvip", "b.kvip"})), "Podaj dokladnie jedno archiwum.") << word;
  }
}

TEST(CliDispatchTest, PathChecksInFrontOfCommands) {
  // For identity the first path is really the subcommand: "new" alone still lacks its file, and
  // "New" with a file gets the usage line because the subcommand's case counts.
  const std::pair<CliOptions, std::string_view> cases[] = {
      {options_for("probe"), "Podaj archiwum."},
      {options_for("probe", {"a", "b"}), "Podaj dokladnie jedno archiwum."},
      {options_for("check"), "Podaj archiwum."},
      {options_for("check", {"a", "b"}), "Podaj dokladnie jedno archiwum."},
      {options_for("pdf-lock"), "Podaj plik PDF."},
      {options_for("pdf-lock", {"a.pdf", "b.pdf"}), "Podaj dokladnie jeden plik PDF."},
      {options_for("identity"), "Podaj plik tozsamosci."},
      {options_for("identity", {"new"}), "Podaj plik tozsamosci."},
      {options_for("identity", {"New", "a.kvid"}), "Uzycie: identity new|passwd|export|show <plik>"},
  };
  for (const auto& [options, message] : cases) {
    // The table's entries are const and outcome takes its options by value, so each run gets fresh
    // options with the command and paths, the fields these cases set.
    CliOptions copy = options_for(options.command);
    copy.paths = options.paths;
    EXPECT_EQ(outcome(std::move(copy)), message) << options.command;
  }
}

TEST(CliDispatchTest, UpdateReachesItsSubCommands) {
  CliOptions options = options_for("update");
  CapturedOutput captured;
  const CommandResult result = run_command(options, captured.output, {});
  ASSERT_FALSE(result);
  // The usage line of update itself, not the unknown-command refusal, shows that the word was
  // recognised and handed on.
  EXPECT_EQ(result.error().message(), "Uzycie: update check|apply|keygen|sign");
}

TEST(CliDispatchTest, FormatsInTextAndJson) {
  CapturedOutput text;
  // The extra path shows that formats neither uses nor refuses paths.
  CliOptions options = options_for("formats", {"ignored"});
  EXPECT_EQ(run_command(options, text.output, {}), 0);
  EXPECT_EQ(text.out.text(),
            "Odczyt:  kvip, zip, 7z, tar, tar.gz, tar.bz2, tar.xz, tar.zst, gz, bz2, xz, zst, rar, iso, cab, lzh, "
            "cpio\n"
            "Zapis:   kvip, zip, 7z, tar, tar.gz, tar.bz2, tar.xz, tar.zst\n"
            "RAR, ISO, CAB, LZH, CPIO - przez systemowy tar.exe (libarchive), tylko odczyt, bez hasla. ARJ nie jest "
            "czytany.\n");
  CapturedOutput json(true);
  // The options still say json = false; the JSON form comes from the output object alone.
  EXPECT_EQ(run_command(options, json.output, {}), 0);
  // Keys come out in alphabetical order, so the line can be compared as a whole. The bare gz, bz2,
  // xz and zst are in the read list only.
  EXPECT_EQ(json.out.text(),
            R"({"command":"formats","event":"result","ok":true,"read":["kvip","zip","7z","tar","tar.gz","tar.bz2",)"
            R"("tar.xz","tar.zst","gz","bz2","xz","zst","rar","iso","cab","lzh","cpio"],"write":["kvip","zip",)"
            R"("7z","tar","tar.gz","tar.bz2","tar.xz","tar.zst"]})"
            "\n");
}

TEST(CliDispatchTest, ProbeNamesTheRecipientsIdentityNotAFidoKey) {
  EXPECT_EQ(probe_factor_line("keyfile"), "Wymagany drugi skladnik: plik-klucz\n");
  EXPECT_EQ(probe_factor_line("fido2"), "Wymagany drugi skladnik: klucz FIDO2\n");
  EXPECT_EQ(probe_factor_line("recipients"), "Wymagany drugi skladnik: tozsamosc odbiorcy (--identity)\n");

  // Filled by position: format, encrypted, names hidden, encryption, factors. The JSON below shows
  // the two flags as encrypted true and names_hidden false.
  const ProbeSummary summary{ArchiveFormat::Kovra, true, false, "ChaCha20-Poly1305 + AES-256-GCM",
                             {"recipients"}};
  CapturedOutput text;
  print_probe_summary(text.output, summary);
  EXPECT_EQ(text.out.text(),
            "Format: Kovra\nSzyfrowanie: ChaCha20-Poly1305 + AES-256-GCM\n"
            "Wymagany drugi skladnik: tozsamosc odbiorcy (--identity)\n");
  CapturedOutput json(true);
  print_probe_summary(json.output, summary);
  EXPECT_EQ(json.out.text(),
            R"({"command":"probe","event":"result","info":{"encrypted":true,"encryption":"ChaCha20-Poly1305 + )"
            R"(AES-256-GCM","factors":["recipients"],"format":"kovra","names_hidden":false},"ok":true})"
            "\n");

  // Hidden names add a note to the encryption line in the text form instead of a line of their
  // own.
  CapturedOutput hidden;
  print_probe_summary(hidden.output, {ArchiveFormat::Zip, true, true, "AES-256", {"keyfile"}});
  EXPECT_EQ(hidden.out.text(),
            "Format: ZIP\nSzyfrowanie: AES-256 (nazwy plikow ukryte)\nWymagany drugi skladnik: plik-klucz\n");
}

}  // namespace
}  // namespace kovra
