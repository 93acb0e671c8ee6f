// The real kovra-cli binary, run through the system's shell with its standard streams in files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "cli/dispatch.hpp"
#include "cli/environment.hpp"
#include "cli/info_policy.hpp"

#include "core/base/text.hpp"
#include "core/system/file.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/environment_override.hpp"
#include "tests/support/machine_policy_lock.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

using testing::CliRun;
using testing::quoted;
using testing::read_whole_file;
using testing::run_shell;

constexpr bool kWindows = testing::kWindowsPaths;

class CliProgramTest : public ::testing::Test {
 protected:

  CliRun run(const std::string& args, std::string_view input = "") { return testing::run_cli(dir_, args, input); }

  // "a.txt -o a.kvip" in the scratch folder: a pack that succeeds once it has its password.
  std::string small_pack() {
    testing::write_whole_file(dir_ / "a.txt", "tresc\n");
    std::filesystem::remove(dir_ / "a.kvip");
    return quoted(dir_ / "a.txt") + " -o " + quoted(dir_ / "a.kvip");
  }

  static std::filesystem::path program() { return testing::cli_program(); }

  // Held for the whole test: packs must not meet a policy another test writes for a moment.
  testing::MachinePolicyLock policy_lock_{testing::MachinePolicyLock::Side::shared};
  testing::ScratchDir scratch_;
  const std::filesystem::path& dir_ = scratch_.path();
};

std::string error_event(std::string_view code, int exit_code, std::string_view message) {
  return "{\"code\":\"" + std::string(code) + "\",\"event\":\"error\",\"exit_code\":" + std::to_string(exit_code) +
         ",\"message\":\"" + std::string(message) + "\",\"ok\":false}\n";
}

TEST_F(CliProgramTest, UsageGoesToStandardOutputUnchanged) {
  for (const auto* args : {"", "--help --json", "help", "-h", "\"/?\"", "-?"}) {
    const CliRun run_result = run(args);
    EXPECT_EQ(run_result.exit_code, 0) << args;
    EXPECT_EQ(run_result.out, usage_text()) << args;
    EXPECT_EQ(run_result.err, "");
  }
}

TEST_F(CliProgramTest, CommandLineErrorsAreTextEvenInJsonMode) {
  const CliRun bad_option = run("pack --bogus --json");
  EXPECT_EQ(bad_option.exit_code, 1);
  EXPECT_EQ(bad_option.out, "");
  EXPECT_EQ(bad_option.err, "\nBlad: Nieznana opcja: --bogus\n");

  const CliRun password = run("pack x -p tajne");
  EXPECT_EQ(password.exit_code, 1);
  EXPECT_EQ(password.err,
            "\nBlad: Haslo w argumencie jest niebezpieczne (widac je w liscie procesow). Uzyj --password-stdin, "
            "--password-env albo --password-prompt.\n");

  const CliRun unknown = run("PACK x");
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err, "\nBlad: Nieznane polecenie: PACK - czy chodzilo o: pack?\n"
                        "Wskazowka: kovra-cli --help wypisuje wszystkie polecenia.\n");
}

TEST_F(CliProgramTest, CommandErrorsAreOneJsonEvent) {
  testing::write_whole_file(dir_ / "notes.txt", "not an archive\n");
  const CliRun list = run("list " + quoted(dir_ / "notes.txt") + " --json");
  EXPECT_EQ(list.exit_code, 6);
  EXPECT_EQ(list.out, error_event("unsupported", 6, "Nieobs\xC5\x82ugiwane: nierozpoznany format pliku"));
  EXPECT_EQ(list.err, "");

  const CliRun generated = run("pack a --generate-password --json");
  EXPECT_EQ(generated.exit_code, 1);
  EXPECT_EQ(generated.out, error_event("invalid_input", 1,
                                       "--generate-password dziala tylko z poleceniem send; dla pack podaj haslo "
                                       "przez --password-stdin, --password-env albo --password-prompt."));

  const CliRun text = run("verify");
  EXPECT_EQ(text.exit_code, 1);
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err, "\nBlad: Podaj archiwum.\n");
}

TEST_F(CliProgramTest, PasswordFromStandardInput) {
  // Only the first line is the password, without its line ends; later lines are not.
  const CliRun accepted = run("pack " + small_pack() + " --password-stdin --json", "abc\r\nmore\n");
  EXPECT_EQ(accepted.exit_code, 0) << accepted.out;
  EXPECT_EQ(run("verify " + quoted(dir_ / "a.kvip") + " --password-stdin", "abc\n").exit_code, 0);
  EXPECT_EQ(run("verify " + quoted(dir_ / "a.kvip") + " --password-stdin", "abc \n").exit_code, 2);
  // Windows PowerShell 5.1 puts a byte-order mark before what it pipes.
  EXPECT_EQ(run("verify " + quoted(dir_ / "a.kvip") + " --password-stdin", "\xEF\xBB\xBF" "abc\r\n").exit_code, 0);

  const CliRun empty = run("pack a --password-stdin --json");
  EXPECT_EQ(empty.exit_code, 1);
  EXPECT_EQ(empty.out, error_event("invalid_input", 1, "Haslo jest puste."));

  const CliRun not_utf8 = run("pack a --password-stdin", "ab\xFF\n");
  EXPECT_EQ(not_utf8.exit_code, 5);
  EXPECT_EQ(not_utf8.err, "\nBlad: B\xC5\x82\xC4\x85" "d odczytu/zapisu: haslo ze standardowego wejscia nie jest "
                          "tekstem UTF-8; w cmd wpisz najpierw chcp 65001 albo podaj haslo przez --password-env\n");
}

// A password promised on standard input that is not there is a read error, not a usage error.
TEST_F(CliProgramTest, ClosedStandardInputIsAReadError) {
  if (kWindows) GTEST_SKIP() << "cmd.exe cannot start a program with its standard input closed";
  const int exit_code = run_shell(quoted(program()) + " pack " + small_pack() + " --password-stdin <&- 2> " +
                                  quoted(dir_ / "err"));
  EXPECT_EQ(exit_code, 5);
  EXPECT_NE(read_whole_file(dir_ / "err").find("Blad: B"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.kvip"));
}

TEST_F(CliProgramTest, NoEncryptionWithAPasswordIsRefused) {
  const CliRun refused = run("pack " + small_pack() + " --encrypt none --password-stdin", "abc\n");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_TRUE(refused.err.ends_with("\nBlad: Haslo podane, ale wybrano tryb bez szyfrowania.\n")) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.kvip"));
}

TEST_F(CliProgramTest, PromptReadsLinesFromARedirectedInput) {
  const CliRun differ = run("pack a --password-prompt", "jeden\ndwa\n");
  EXPECT_EQ(differ.exit_code, 1);
  EXPECT_EQ(differ.err, "Haslo: \nPowtorz haslo: \n\nBlad: Hasla sie roznia.\n");

  const CliRun same = run("pack " + small_pack() + " --password-prompt", "jeden\njeden\n");
  EXPECT_EQ(same.exit_code, 0);
  EXPECT_TRUE(same.err.starts_with("Haslo: \nPowtorz haslo: \n")) << same.err;

  // A password the archive needs, asked without a source, is one line from a script.
  testing::write_whole_file(dir_ / "k.key", std::string(64, 'k'));
  const CliRun asked = run("pack " + small_pack() + " --keyfile " + quoted(dir_ / "k.key"), "jeden\n");
  EXPECT_EQ(asked.exit_code, 0) << asked.err;
  EXPECT_TRUE(asked.err.starts_with("Haslo: \n")) << asked.err;
  EXPECT_EQ(asked.err.find("Powtorz"), std::string::npos) << asked.err;

  // In JSON mode standard input belongs to the cancel listener: no prompt, no waiting.
  const CliRun json = run("pack a --keyfile k.key --json", "jeden\njeden\n");
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_EQ(json.out, error_event("invalid_input", 1,
                                  "W trybie --json program nie pyta o haslo. Uzyj --password-stdin albo "
                                  "--password-env."));
}

TEST_F(CliProgramTest, PasswordFromTheEnvironment) {
  ASSERT_TRUE(set_environment_variable("KOVRA_CLI_E2E_PASSWORD", "tajne"));
  EXPECT_EQ(run("pack " + small_pack() + " --password-env KOVRA_CLI_E2E_PASSWORD").exit_code, 0);
  set_environment_variable("KOVRA_CLI_E2E_PASSWORD", std::nullopt);
  const CliRun missing = run("pack a --password-env KOVRA_CLI_E2E_PASSWORD --password-prompt");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "\nBlad: Brak zmiennej srodowiskowej KOVRA_CLI_E2E_PASSWORD.\n");
}

// Counts the machine could not start used to end as an internal error; now they are capped and
// the job runs, saying so where the user or the program reading the events looks.
TEST_F(CliProgramTest, ThreadCountsBeyondTheMachineAreCapped) {
  const std::uint64_t cap = kMaxThreadsPerProcessor * logical_processor_count();
  for (const std::string requested : {"100000", "18446744073709551615"}) {
    const std::string warning = "--threads " + requested + ": za duzo watkow dla tego komputera - uzyto " +
                                std::to_string(cap) + " (najwyzej 4 na procesor logiczny).";
    const CliRun text = run("pack " + small_pack() + " --threads " + requested);
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_TRUE(text.err.starts_with("UWAGA: " + warning + "\n")) << text.err;
    EXPECT_NE(text.out.find("watki: " + std::to_string(cap) + "\n"), std::string::npos) << text.out;

    const CliRun json = run("verify " + quoted(dir_ / "a.kvip") + " --threads " + requested + " --json");
    EXPECT_EQ(json.exit_code, 0) << json.out;
    // The result is the last event line.
    const auto event = nlohmann::json::parse(json.out.substr(json.out.rfind('\n', json.out.size() - 2) + 1));
    EXPECT_EQ(event["report"]["warnings"], nlohmann::json::array({warning})) << json.out;
    EXPECT_EQ(event["report"]["threads"], cap);
    EXPECT_EQ(json.err, "");
  }
  // A count within the cap is used as asked, without a word.
  const CliRun within = run("pack " + small_pack() + " --threads 2");
  EXPECT_EQ(within.exit_code, 0);
  EXPECT_EQ(within.err.find("UWAGA"), std::string::npos) << within.err;
}

// A folder that refuses new files: one without write permission, or, for the superuser, who
// writes through that, the kernel's own folder /sys, which refuses everyone. None on Windows.
std::optional<std::filesystem::path> folder_refusing_files(const std::filesystem::path& scratch) {
  if (kWindows) return std::nullopt;
  const auto folder = scratch / "tylko-odczyt";
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  if (!File::open(folder / "proba", FileOpen::create_new)) return folder;
  std::filesystem::remove(folder / "proba");
  if (std::filesystem::is_directory("/sys") && !File::open("/sys/proba", FileOpen::create_new)) return "/sys";
  return std::nullopt;
}

// "Błąd odczytu/zapisu: No such file or directory" left the user to guess which of the files a
// command touches was meant: the message and the JSON error name it, and a report that could not
// be written says which font was missing where, in the result a program reads too.
TEST_F(CliProgramTest, InputAndOutputErrorsNameTheirFile) {
  testing::write_whole_file(dir_ / "a.txt", "tresc\n");
  const auto no_fonts = dir_ / "bez-czcionek";
  std::filesystem::create_directories(no_fonts);
  const auto refusing = folder_refusing_files(dir_);
  struct Case {
    std::string what;
    std::string args;
    std::filesystem::path named;
    bool warning_only;  // the command succeeds and warns
  };
  std::vector<Case> cases = {
      {"missing archive", "verify " + quoted(dir_ / "brak.kvip"), dir_ / "brak.kvip", false},
      {"missing output folder", "pack " + quoted(dir_ / "a.txt") + " -o " + quoted(dir_ / "brak" / "a.kvip"),
       dir_ / "brak" / "a.kvip", false},
  };
  if (refusing) {
    cases.push_back({"read-only destination", "pack " + quoted(dir_ / "a.txt") + " -o " + quoted(*refusing / "a.kvip"),
                     *refusing / "a.kvip", false});
  }
  // Windows reads the fonts from its own folder, which the Wine prefix fills.
  std::optional<testing::EnvironmentOverride> data_home;
  if (!kWindows) {
    data_home.emplace("XDG_DATA_HOME", no_fonts);
    cases.push_back({"missing fonts", "pack " + quoted(dir_ / "a.txt") + " -o " + quoted(dir_ / "r.kvip") +
                                          " --custody-report --overwrite",
                     no_fonts / "fonts" / "segoeui.ttf", true});
  }
  for (const Case& c : cases) {
    const std::string named = path_to_utf8(c.named);
    const std::string io_text = "B\xC5\x82\xC4\x85" "d odczytu/zapisu: " + named + ": ";
    const std::string warning = "Nie zapisano raportu \xC5\x82" "a\xC5\x84" "cucha dowodowego: " + io_text;

    const CliRun text = run(c.args);
    if (c.warning_only) {
      EXPECT_EQ(text.exit_code, 0) << c.what << "\n" << text.err;
      EXPECT_NE(text.out.find("UWAGA: " + warning), std::string::npos) << c.what << "\n" << text.out;
    } else {
      EXPECT_EQ(text.exit_code, 5) << c.what << "\n" << text.err;
      EXPECT_NE(text.err.find("\nBlad: " + io_text), std::string::npos) << c.what << "\n" << text.err;
    }

    const CliRun json = run(c.args + " --json");
    // The outcome is the last event line.
    const auto event = nlohmann::json::parse(json.out.substr(json.out.rfind('\n', json.out.size() - 2) + 1));
    if (c.warning_only) {
      EXPECT_EQ(json.exit_code, 0) << c.what;
      ASSERT_EQ(event["report"]["warnings"].size(), 1u) << c.what << "\n" << json.out;
      EXPECT_TRUE(event["report"]["warnings"][0].get<std::string>().starts_with(warning)) << c.what << "\n" << json.out;
    } else {
      EXPECT_EQ(json.exit_code, 5) << c.what;
      EXPECT_EQ(event["code"], "io") << c.what;
      EXPECT_TRUE(event["message"].get<std::string>().starts_with(io_text)) << c.what << "\n" << json.out;
      EXPECT_EQ(event["path"], named) << c.what;
    }
  }
}

// A file-size limit (`ulimit -f`) is one more way for a write to fail: the job removes its hidden
// temporary file and ends with the Io code, as on a full disk. SIGXFSZ used to end the process
// in the middle of the write and leave the temporary file behind.
TEST_F(CliProgramTest, AFileSizeLimitIsAWriteError) {
  if (kWindows) GTEST_SKIP() << "Windows has no file-size limit";
  std::string noise(1 << 20, '\0');
  std::uint32_t state = 12345;
  for (char& c : noise) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
  std::filesystem::create_directories(dir_ / "wynik");
  testing::write_whole_file(dir_ / "szum.bin", noise);
  const CliRun limited = testing::run_program(dir_, "ulimit -f 64; " + quoted(program()),
                                              "pack " + quoted(dir_ / "szum.bin") + " -o " +
                                                  quoted(dir_ / "wynik" / "a.kvip") + " --encrypt none");
  EXPECT_EQ(limited.exit_code, 5) << limited.err;
  EXPECT_NE(limited.err.find("Blad: B\xC5\x82\xC4\x85" "d odczytu/zapisu: "), std::string::npos) << limited.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "wynik"));
}

// Long paths on Windows are written verbatim (\\?\C:\...): every command that makes a path
// absolute takes them as they are, as sources and as outputs. Packing put the current drive in
// front of them ("Z:\?\C:\...: Invalid name").
TEST_F(CliProgramTest, VerbatimPathsAreTakenAsTheyAre) {
  if (!kWindows) GTEST_SKIP() << "verbatim paths are Windows paths";
  const std::string root = R"(\\?\)" + path_to_utf8(std::filesystem::absolute(dir_));
  const auto verbatim = [&](std::string_view name) { return testing::enclosed(root + "\\" + std::string(name)); };
  testing::write_whole_file(dir_ / "a.txt", "tresc\n");
  testing::write_whole_file(dir_ / "usun.txt", "do usuniecia\n");
  std::filesystem::create_directories(dir_ / "wynik");
  const std::string commands[] = {
      "pack " + verbatim("a.txt") + " -o " + verbatim("a.zip"),
      "pack " + verbatim("a.txt") + " -o " + verbatim("a.kvip") + " --encrypt none",
      "pack " + verbatim("usun.txt") + " -o " + verbatim("usun.tar") + " --delete",
      "hash " + verbatim("a.txt") + " --write " + verbatim("sumy.sha256"),
      "send " + verbatim("a.txt") + " -o " + verbatim("wynik") + " --channel cloud --no-password --name v",
  };
  for (const std::string& command : commands) {
    const CliRun done = run(command);
    EXPECT_EQ(done.exit_code, 0) << command << "\n" << done.err;
  }
  for (const char* made : {"a.zip", "a.kvip", "usun.tar", "sumy.sha256"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / made)) << made;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "usun.txt"));
  const std::string sums = read_whole_file(dir_ / "sumy.sha256");
  EXPECT_NE(sums.find("a.txt"), std::string::npos) << sums;  // its own line ending
  EXPECT_FALSE(std::filesystem::is_empty(dir_ / "wynik"));
}

TEST_F(CliProgramTest, FormatsText) {
  const CliRun formats = run("formats");
  EXPECT_EQ(formats.exit_code, 0);
  EXPECT_TRUE(formats.out.starts_with("Odczyt:  kvip, zip, 7z,"));
  EXPECT_EQ(std::count(formats.out.begin(), formats.out.end(), '\n'), 3);
}

// A real terminal: the typed password must never appear on the screen.
class CliTerminalTest : public CliProgramTest {
 protected:
  void SetUp() override {
    if (kWindows || std::system("tmux -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not available";
    // A server of its own, its socket inside the scratch folder.
    socket_ = dir_ / "tmux.sock";
  }
  void TearDown() override {
    if (socket_.empty()) return;
    tmux("kill-server");
  }

  std::string tmux(const std::string& args) {
    run_shell("tmux -S " + quoted(socket_) + " " + args + " > " + quoted(dir_ / "tmux") + " 2>&1");
    return read_whole_file(dir_ / "tmux");
  }

  // Trailing blanks of each line are not shown.
  std::string screen() { return tmux("capture-pane -p -t kv"); }

  // Polls the screen until the text shows up; the screen as it was last seen.
  std::string wait_for(std::string_view text) {
    std::string shown;
    for (int attempt = 0; attempt < 200; ++attempt) {
      shown = screen();
      if (shown.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return shown;
  }

  void start(const std::string& args) {
    tmux("new-session -d -s kv -x 120 -y 20 '" + quoted(program()) + " " + args + "; echo EXIT=$?; sleep 60'");
  }

  void type_line(const std::string& text) {
    tmux("send-keys -t kv -l '" + text + "'");
    tmux("send-keys -t kv Enter");
  }

  std::filesystem::path socket_;
};

TEST_F(CliTerminalTest, TypedPasswordIsNotEchoed) {
  start("pack " + small_pack() + " --password-prompt");
  const std::string prompt = wait_for("Haslo:");
  ASSERT_NE(prompt.find("Haslo:"), std::string::npos) << prompt;
  type_line("Sekretne-Haslo-42");
  ASSERT_NE(wait_for("Powtorz haslo:").find("Powtorz haslo:"), std::string::npos);
  type_line("Sekretne-Haslo-42");
  const std::string shown = wait_for("EXIT=");
  EXPECT_NE(shown.find("EXIT=0"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Sekretne"), std::string::npos) << shown;
  // The screen drops trailing blanks; the line feed after each prompt stands for the Enter.
  EXPECT_NE(shown.find("Haslo:\nPowtorz haslo:\n"), std::string::npos) << shown;
}

TEST_F(CliTerminalTest, MismatchedPasswordsAreRefusedAndEchoComesBack) {
  start("pack a --password-prompt");
  wait_for("Haslo:");
  type_line("pierwsze-haslo");
  wait_for("Powtorz haslo:");
  type_line("drugie-haslo");
  const std::string shown = wait_for("EXIT=");
  EXPECT_NE(shown.find("Blad: Hasla sie roznia."), std::string::npos) << shown;
  EXPECT_NE(shown.find("EXIT=1"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("pierwsze"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("drugie"), std::string::npos) << shown;
  // The terminal echoes again once the program has ended.
  type_line("widoczne");
  EXPECT_NE(wait_for("widoczne").find("widoczne"), std::string::npos);
}

TEST_F(CliTerminalTest, CtrlCAtThePromptCancels) {
  start("pack a --password-prompt");
  wait_for("Haslo:");
  tmux("send-keys -t kv -l 'niedokonczone'");
  tmux("send-keys -t kv C-c");
  const std::string shown = wait_for("EXIT=");
  EXPECT_NE(shown.find("Blad: Przerwano."), std::string::npos) << shown;
  EXPECT_NE(shown.find("EXIT=8"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("niedokonczone"), std::string::npos) << shown;
}

}  // namespace
}  // namespace kovra
