// The real kovra-cli making parcels: the three channels with a password from a source, a
// generated passphrase and no password; the archive inside checked by `verify`; the digests it
// reports against sha256sum; the recipient's instruction and the sender's PDF as other programs
// read them (natively: qpdf and poppler); the generated passphrase shown once and written
// nowhere; and the refusals, in their order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "cli/exit_codes.hpp"
#include "core/base/text.hpp"
#include "core/system/win.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/environment_override.hpp"
#include "tests/support/machine_policy_lock.hpp"
#include "tests/support/report_fonts.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CliRun;
using testing::quoted;
using testing::read_whole_file;

// The fixture sets this variable to kEnvPassword, and the tests pass only its name on the command
// line.
constexpr std::string_view kPasswordVariable = "KOVRA_SEND_TEST_PASSWORD";
constexpr std::string_view kEnvPassword = "hasło z otoczenia 42";
constexpr std::string_view kStdinPassword = "hasło ze strumienia 7";
// The text that precedes a generated passphrase on the error stream. Its absence is the sign that
// none was shown.
constexpr std::string_view kGeneratedPrefix = "Wygenerowane haslo (zapisz je teraz): ";

json result_event(const std::string& out) {
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = std::min(out.find('\n', at), out.size());
    // Parsing without exceptions turns a line that is not JSON into a discarded value, which is
    // not an object, so such lines are skipped. A last line without a line break is handled too,
    // since `end` is capped at the length of the output.
    const json event = json::parse(out.substr(at, end - at), nullptr, false);
    if (event.is_object() && event.value("event", "") == "result") return event;
    at = end + 1;
  }
  // A function that returns a value cannot use a fatal assertion, so the failure is recorded and
  // an empty object returned.
  ADD_FAILURE() << "no result event in: " << out;
  return json::object();
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  // The search moves on by one character, so overlapping matches count: "aa" occurs twice in
  // "aaa".
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// What a native tool prints on both streams, with its exit code.
CliRun run_tool(const fs::path& dir, const std::string& command) {
  CliRun run;
  // The order of the redirections matters: the file is opened first, then the error stream joins
  // it. In a pipeline both the redirections and the exit code belong to the last command. The file
  // is replaced on each call, so its text is read at once.
  run.exit_code = testing::run_shell(command + " > " + quoted(dir / "tool.out") + " 2>&1");
  run.out = read_whole_file(dir / "tool.out");
  return run;
}

// The files are joined in the given order before hashing, so passing the parts of a split archive
// gives the digest of the whole one. The first 64 characters are the hex digest; the tool prints a
// file name after it.
std::string sha256sum_of(const fs::path& dir, const std::vector<fs::path>& files) {
  std::string list;
  for (const fs::path& file : files) list += " " + quoted(file);
  const CliRun summed = run_tool(dir, "cat" + list + " | sha256sum");
  EXPECT_EQ(summed.exit_code, 0) << summed.out;
  return summed.out.substr(0, 64);
}

class CliSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root() / "dane" / "podfolder");
    // The name has letters outside ASCII, so it goes through path_from_utf8 to become a correct
    // native path on Windows as well. This file and b.bin are the two that the reports count.
    testing::write_whole_file(root() / "dane" / path_from_utf8("Zażółć gęślą jaźń.txt"), "Dowód rzeczowy nr 1\n");
    testing::write_whole_file(root() / "dane" / "podfolder" / "b.bin", std::string(300'000, 'b'));
  }

  fs::path root() const { return scratch_.path(); }
  CliRun run(const std::string& args, std::string_view input = "") { return testing::run_cli(root(), args, input); }

  // Random bytes that compress to nothing less, so the archive needs three 20,000,000-byte parts.
  fs::path incompressible_file() {
    // 45,000,000 bytes fill two parts of 20,000,000 and leave about 5,000,000 for the third. The
    // random fill is checked because a buffer left at zero would compress to almost nothing and
    // give a single part.
    std::string bytes(45'000'000, '\0');
    EXPECT_TRUE(fill_random(std::as_writable_bytes(std::span(bytes.data(), bytes.size()))));
    const fs::path path = root() / "duzy.bin";
    testing::write_whole_file(path, bytes);
    return path;
  }

  // Members are built in this order and destroyed in reverse, so the lock is held before the
  // folder, fonts and variable are set up and until they are gone.
  testing::MachinePolicyLock policy_lock_{testing::MachinePolicyLock::Side::shared};
  testing::ScratchDir scratch_;
  testing::ProgramFontFolder fonts_;
  testing::EnvironmentOverride password_{std::string(kPasswordVariable), path_from_utf8(kEnvPassword)};
};

// The values serve as indexes into secret_args in the test below, so the two must keep the same
// order.
enum class Secret { environment, standard_input, generated, none };

TEST_F(CliSendTest, ParcelsForEachChannelAndPasswordChoice) {
  // The rows pair each channel with a different password choice, and only the first is large
  // enough to be split. "E-Mail" also checks that the channel is accepted in another spelling.
  const struct {
    std::string_view channel;
    Secret secret;
    bool large;
    std::size_t parts;
  } cases[] = {
      {"mail", Secret::generated, true, 3},
      {"cloud", Secret::environment, false, 1},
      {"media", Secret::none, false, 1},
      {"E-Mail", Secret::standard_input, false, 1},  // small enough to stay one file
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.channel));
    std::string folder_name = "wynik ";
    // Each case gets its own output folder, "wynik 0" to "wynik 3". The space in the name also
    // exercises the quoting of paths.
    folder_name += std::to_string(n++);
    const fs::path out = root() / folder_name;
    fs::create_directories(out);
    std::string sources = quoted(root() / "dane");
    if (c.large) sources += " " + quoted(incompressible_file());
    // Indexed by the Secret enumerator: environment, standard_input, generated, none.
    const std::string secret_args[] = {" --password-env " + std::string(kPasswordVariable), " --password-stdin",
                                       " --generate-password", " --no-password"};
    const std::string input = c.secret == Secret::standard_input ? std::string(kStdinPassword) + "\n" : "";
    const CliRun sent = run("send " + sources + " -o " + quoted(out) + " --channel " + std::string(c.channel) +
                                " --name \"Sprawa 12\" --json" + secret_args[static_cast<int>(c.secret)],
                            input);
    ASSERT_EQ(sent.exit_code, 0) << sent.out << sent.err;
    const json report = result_event(sent.out)["report"];

    // Stays empty for Secret::none, and the checks below use an empty password to mean an
    // unencrypted parcel.
    std::string password;
    if (c.secret == Secret::environment) password = kEnvPassword;
    if (c.secret == Secret::standard_input) password = kStdinPassword;
    if (c.secret == Secret::generated) {
      const std::size_t shown = sent.err.find(kGeneratedPrefix);
      ASSERT_NE(shown, std::string::npos) << sent.err;
      const std::size_t start = shown + kGeneratedPrefix.size();
      // The passphrase runs from the end of the prefix to the line break. It is known only from
      // this output, and the checks below need it to open the archive and to search the parcel for
      // it.
      password = sent.err.substr(start, sent.err.find('\n', start) - start);
      // Six lowercase words joined by hyphens: one word, then five more with a hyphen before each.
      EXPECT_TRUE(std::regex_match(password, std::regex("[a-z]+(-[a-z]+){5}"))) << password;
      EXPECT_EQ(occurrences(sent.err, password), 1U);
      // The JSON stream may be logged or stored by a calling program, so the passphrase appears on
      // the error stream alone, and there just once.
      EXPECT_EQ(sent.out.find(password), std::string::npos);
    } else {
      EXPECT_EQ(sent.err.find(kGeneratedPrefix), std::string::npos);
    }

    const fs::path folder = path_from_utf8(report["folder"].get<std::string>());
    EXPECT_EQ(folder, out / path_from_utf8("DoWysylki_Sprawa 12_" + today_date()));
    std::vector<fs::path> parts;
    for (const json& part : report["parts"]) parts.push_back(path_from_utf8(part["path"].get<std::string>()));
    ASSERT_EQ(parts.size(), c.parts);
    // A single part carries no number. A split archive starts at .001, and that is the file the
    // recipient has to open.
    const std::string first = c.parts == 1 ? "Sprawa 12.kvip" : "Sprawa 12.kvip.001";
    EXPECT_EQ(parts.front(), folder / "do_wyslania" / path_from_utf8(first));
    EXPECT_EQ(report["encryption"], password.empty() ? "brak" : "AES-256-GCM");
    EXPECT_EQ(report["files"], c.large ? 3 : 2);
    const fs::path instruction_path = folder / "do_wyslania" / "INSTRUKCJA_DLA_ODBIORCY.txt";
    // The instruction is the last entry in the list of things to send, after the archive parts.
    EXPECT_EQ(report["to_send"].back(), path_to_utf8(instruction_path));
    // The receipt is kept in a sibling of `do_wyslania`, so sending that folder does not send the
    // receipt.
    const fs::path receipt = folder / "zostaje_u_nadawcy" / "RAPORT_PRZESYLKI.pdf";
    EXPECT_EQ(report["receipt"], path_to_utf8(receipt));

    // The archive verifies as the recipient's program reads it.
    const std::string password_args = password.empty() ? "" : " --password-stdin";
    // Only the first part is named, so for the split archive the program has to find the other two
    // beside it. Without a password the option is left out and the lone line break on input goes
    // unused.
    const CliRun verified = run("verify " + quoted(parts.front()) + password_args, password + "\n");
    EXPECT_EQ(verified.exit_code, 0) << verified.out << verified.err;

    // The password goes to the recipient another way: no file of the parcel holds it.
    if (!password.empty()) {
      for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (!item.is_regular_file()) continue;
        EXPECT_EQ(read_whole_file(item.path()).find(password), std::string::npos) << item.path();
      }
    }

    const std::string instruction = read_whole_file(instruction_path);
    // The text starts with a UTF-8 byte order mark, here written as three bytes.
    EXPECT_TRUE(instruction.starts_with("\xEF\xBB\xBFPrzesyłka zaszyfrowana programem Kovra\r\n"));
    // Each "\r\n" contains one "\n", so equal counts mean that no line ends with a bare "\n".
    EXPECT_EQ(occurrences(instruction, "\n"), occurrences(instruction, "\r\n"));
    // The wording depends on the number of parts: one file is named alone, three are given as
    // first and last name with the total.
    const std::string listed = c.parts == 1 ? "Pliki przesyłki: Sprawa 12.kvip\r\n"
                                            : "Pliki przesyłki: Sprawa 12.kvip.001 ... Sprawa 12.kvip.003 - razem 3 części\r\n";
    const std::string opened = c.parts == 1 ? "plik Sprawa 12.kvip.\r\n"
                                            : "plik Sprawa 12.kvip.001 (ten z końcówką .001).\r\n   Kovra sam połączy wszystkie części.\r\n";
    // The unencrypted parcel must say plainly that it has no protection, while the others say that
    // the password comes separately.
    const std::string paragraph = password.empty() ? "\r\nPrzesyłka NIE jest zaszyfrowana. Nie wymaga hasła.\r\n"
                                                   : "\r\nHasło NIE jest w tej wiadomości. Nadawca przekaże je osobno";
    for (const std::string& shown : {listed, opened, paragraph}) EXPECT_NE(instruction.find(shown), std::string::npos) << shown;

    if (testing::kWindowsPaths) continue;  // the tools below run natively
    const std::string sha256 = report["archive_sha256"];
    // The reported archive digest covers the parts joined in order. For a single part it equals
    // that part's own digest, which the loop below checks separately.
    EXPECT_EQ(sha256sum_of(root(), parts), sha256);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(sha256sum_of(root(), {parts[i]}), report["parts"][i]["sha256"]);
      EXPECT_EQ(report["parts"][i]["size"], fs::file_size(parts[i]));
    }
    const CliRun checked = run_tool(root(), "qpdf --check " + quoted(receipt));
    EXPECT_EQ(checked.exit_code, 0) << checked.out;
    EXPECT_NE(checked.out.find("No syntax or stream encoding errors found"), std::string::npos) << checked.out;
    // The final "-" sends the extracted text to standard output, where run_tool captures it.
    const CliRun text = run_tool(root(), "pdftotext -enc UTF-8 " + quoted(receipt) + " -");
    ASSERT_EQ(text.exit_code, 0) << text.out;
    const std::string files_text = c.parts == 1 ? "Sprawa 12.kvip" : "Sprawa 12.kvip.001 … Sprawa 12.kvip.003 (3 części)";
    // The full digest has to be found as one unbroken string, so a line break inside it in the PDF
    // would fail the test.
    for (const std::string& shown :
         {std::string("Raport przesyłki"), std::string("Sprawa 12"), std::string("01 Dane przesyłki"), files_text,
          std::string("03 Identyfikacja środowiska"), std::string(password.empty() ? "Brak" : "AES-256-GCM / Argon2id"),
          std::string("04 Suma przesyłki - SHA-256"), sha256}) {
      EXPECT_NE(text.out.find(shown), std::string::npos) << shown << "\n" << text.out;
    }
  }
}

TEST_F(CliSendTest, TextSummaryAndTheDefaultName) {
  fs::create_directories(root() / "wynik");
  // Both --no-password and --generate-password are given, and the missing passphrase text below
  // shows that --no-password wins. No --name is given either, so the default name is used.
  const CliRun sent = run("send " + quoted(root() / "dane") + " -o " + quoted(root() / "wynik") +
                          " --channel cloud --no-password --generate-password");
  ASSERT_EQ(sent.exit_code, 0) << sent.out << sent.err;
  EXPECT_EQ(sent.err.find(kGeneratedPrefix), std::string::npos);
  const std::string name = "Przesylka_" + today_date();
  // The default name already ends with the date and the folder adds it again, so the date appears
  // twice.
  const fs::path folder = root() / "wynik" / ("DoWysylki_" + name + "_" + today_date());
  // The folder path is put into a pattern, so its special characters need a backslash: "a.b"
  // becomes "a\.b", and Windows separators are doubled. In the replacement, "$&" stands for the
  // matched character.
  const std::regex summary("Przesylka gotowa i sprawdzona: " + std::regex_replace(path_to_utf8(folder), std::regex(R"([\\.()\[\]])"), R"(\$&)") +
                           "\nDo wyslania \\(do_wyslania\\):\n   " + name + "\\.kvip\n   INSTRUKCJA_DLA_ODBIORCY\\.txt\n"
                           "Suma przesylki \\(SHA-256\\): [0-9a-f]{64}\n"
                           "Do podania odbiorcy:      [0-9A-F]{8}…[0-9A-F]{8}\n"
                           "Potwierdzenie \\(zostaje u Ciebie\\): .*RAPORT_PRZESYLKI\\.pdf\n");
  // The whole output must match, so an extra line before or after the summary fails too.
  EXPECT_TRUE(std::regex_match(sent.out, summary)) << sent.out;
  EXPECT_TRUE(fs::is_regular_file(folder / "do_wyslania" / (name + ".kvip")));
}

// Natively the fonts come from the user's font folder, which may be empty; Windows always has its
// own. A machine that cannot write the sender's report must fail before a password is shown.
TEST_F(CliSendTest, WithoutReportFontsNothingIsShownNorMade) {
  if (testing::kWindowsPaths) GTEST_SKIP() << "the Windows font folder is the system's";
  fs::create_directories(root() / "wynik");
  fs::create_directories(root() / "pusty" / "fonts");
  // Points the program at a font folder that exists but is empty. The override lasts until the end
  // of this test.
  const testing::EnvironmentOverride no_fonts("XDG_DATA_HOME", root() / "pusty");
  // Both secrets are tried because only the generated one could be printed too early, while either
  // could leave a half-made parcel behind.
  for (const std::string_view secret : {" --generate-password", " --password-env KOVRA_SEND_TEST_PASSWORD"}) {
    const CliRun refused = run("send " + quoted(root() / "dane") + " -o " + quoted(root() / "wynik") +
                               " --channel mail" + std::string(secret));
    EXPECT_EQ(refused.exit_code, exit_code_for(ErrorKind::Io)) << secret;
    EXPECT_EQ(refused.err.find(kGeneratedPrefix), std::string::npos) << refused.err;
    // The message has to name the font file it looked for, so the user knows what to install and
    // where.
    EXPECT_NE(refused.err.find(path_to_utf8(root() / "pusty" / "fonts" / "segoeui.ttf")), std::string::npos)
        << refused.err;
    EXPECT_TRUE(fs::is_empty(root() / "wynik")) << secret;
  }
}

TEST_F(CliSendTest, RefusalsInTheirOrder) {
  fs::create_directories(root() / "wynik");
  const std::string dane = " " + quoted(root() / "dane");
  const std::string wynik = " -o " + quoted(root() / "wynik");
  // The first row lacks the channel, the output folder and the password choice at once, and the
  // channel is what gets reported, so it is checked before the other two. The remaining rows each
  // have one thing wrong: no -o, no password choice, no sources, a dot in the name, and an output
  // folder that does not exist and is not created.
  const struct {
    std::string args;
    ErrorKind kind;
    std::string message;
  } cases[] = {
      {dane, ErrorKind::InvalidInput, "Podaj sposob wysylki: --channel mail|cloud|media."},
      {dane + " --no-password --channel mail", ErrorKind::InvalidInput, "Podaj folder na wynik: -o <folder>."},
      {dane + wynik + " --channel mail", ErrorKind::InvalidInput,
       "Podaj zrodlo hasla (--password-stdin/-env/-prompt, --generate-password) albo --no-password."},
      {wynik + " --channel mail --no-password", ErrorKind::InvalidInput, "Dodaj pliki albo foldery do wysłania."},
      {dane + wynik + " --channel media --no-password --name \"a.b\"", ErrorKind::InvalidInput,
       "Nazwa przesyłki może zawierać tylko litery, cyfry, spację, '-' i '_'."},
      {dane + " -o " + quoted(root() / "brak") + " --channel cloud --no-password", ErrorKind::InvalidInput,
       "Folder " + path_to_utf8(root() / "brak") + " nie istnieje."},
  };
  for (const auto& c : cases) {
    const CliRun refused = run("send" + c.args);
    EXPECT_EQ(refused.exit_code, exit_code_for(c.kind)) << c.args;
    EXPECT_NE(refused.err.find(c.message), std::string::npos) << c.args << "\n" << refused.err;
    // `wynik` is checked for the rows that do not name it as well, so a refusal may not write
    // there by any route.
    EXPECT_TRUE(fs::is_empty(root() / "wynik")) << c.args;
  }
  // The last check needs a folder that refuses new entries even to root, where ordinary
  // permissions would not stop the write.
  if (testing::kWindowsPaths || !fs::is_directory("/sys")) return;
  // Nobody, root included, may create an entry in the kernel's own folder.
  const CliRun unwritable = run("send" + dane + " -o /sys --channel cloud --no-password --name x");
  // Here the arguments are valid and the failure comes from the file system, so the kind is Io and
  // not InvalidInput. The message names the parcel folder that could not be made, not just the
  // folder given with -o.
  EXPECT_EQ(unwritable.exit_code, exit_code_for(ErrorKind::Io));
  EXPECT_NE(unwritable.err.find("Błąd odczytu/zapisu: /sys/DoWysylki_x_" + today_date() + ": "), std::string::npos)
      << unwritable.err;
}

}  // namespace
}  // namespace kovra
