// The real kovra-cli packing, listing, probing, verifying and unpacking own archives, natively
// and as kovra-cli.exe under Wine: what a script sees (exit codes, JSON events, error lines)
// and that an unpacked tree equals the packed one byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/commands.hpp"
#include "cli/environment.hpp"
#include "cli/info_policy.hpp"
#include "core/crypto/identity.hpp"
#include "core/crypto/pubkey.hpp"
#include "core/formats/sevenz_blocks.hpp"
#include "core/kvip/frame.hpp"
#include "core/system/file.hpp"

#include "tests/support/cli_run.hpp"
#include "tests/support/identity_fixtures.hpp"
#include "tests/support/machine_policy_lock.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

using nlohmann::json;
using std::filesystem::path;
using testing::CliRun;
using testing::quoted;
using testing::read_whole_file;
using testing::write_whole_file;

constexpr std::string_view kPasswordVariable = "KOVRA_CLI_ARCHIVE_TEST_PASSWORD";
constexpr std::string_view kPassword = "haslo testowe 42";
constexpr std::string_view kIdentityPassword = "haslo tozsamosci testowej";
constexpr std::string_view kCascade = "kaskada ChaCha20-Poly1305 + AES-256-GCM (2x256 bit)";

std::string random_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  EXPECT_TRUE(fill_random(std::as_writable_bytes(std::span(bytes.data(), bytes.size()))));
  return bytes;
}

// Every file and folder under the root by its relative UTF-8 path: a file's content, or "<dir>".
std::map<std::string, std::string> tree_of(const path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = path_to_utf8(item.path().lexically_relative(root));
    tree[name] = item.is_directory() ? "<dir>" : read_whole_file(item.path());
  }
  return tree;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// The one result event among the lines of standard output.
json result_event(const std::string& out) {
  for (const std::string& line : lines_of(out)) {
    const json event = json::parse(line, nullptr, false);
    if (event.is_object() && event.value("event", "") == "result") return event;
  }
  ADD_FAILURE() << "no result event in: " << out;
  return json::object();
}

std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

std::string error_line(std::string_view code, int exit_code, std::string_view message) {
  return json{{"event", "error"}, {"ok", false}, {"code", code}, {"exit_code", exit_code}, {"message", message}}
             .dump() +
         "\n";
}

class CliArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(set_environment_variable(kPasswordVariable, kPassword));
    const path deep = source_ / "notatki" / path_from_utf8("g\xC5\x82\xC4\x99" "boko");
    std::filesystem::create_directories(deep);
    std::filesystem::create_directories(source_ / "pusty");
    write_whole_file(source_ / "a.txt", "pierwszy plik\n");
    write_whole_file(source_ / "pusty.txt", "");
    write_whole_file(source_ / "notatki" / "b.txt", "drugi\r\nplik\n");
    write_whole_file(source_ / path_from_utf8("za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84.txt"),
                     "nazwa spoza ASCII\n");
    write_whole_file(deep / "dane.bin", random_bytes(300'000));
  }
  void TearDown() override { set_environment_variable(kPasswordVariable, std::nullopt); }

  CliRun run(const std::string& args, std::string_view input = "") { return testing::run_cli(dir_, args, input); }

  static std::string password_env() { return " --password-env " + std::string(kPasswordVariable); }

  // Packs the sample folder into archive_ with the password from the environment.
  void pack_sample(const std::string& extra = "") {
    const CliRun packed = run("pack " + quoted(source_) + " -o " + quoted(archive_) + password_env() + extra);
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
  }

  // Held for the whole test: packs must not meet a policy another test writes for a moment.
  testing::MachinePolicyLock policy_lock_{testing::MachinePolicyLock::Side::shared};
  testing::ScratchDir scratch_;
  const path& dir_ = scratch_.path();
  const path source_ = dir_ / "zrodlo";
  const path archive_ = dir_ / "dowody.kvip";
};

TEST_F(CliArchiveTest, RoundTripWithThePasswordFromStandardInput) {
  const CliRun packed =
      run("pack " + quoted(source_) + " -o " + quoted(archive_) + " --password-stdin", std::string(kPassword) + "\n");
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  EXPECT_TRUE(packed.out.starts_with("Zapisano: ")) << packed.out;
  EXPECT_NE(packed.out.find("Format: Kovra, plikow: 5, folderow: 4, "), std::string::npos) << packed.out;
  EXPECT_NE(packed.out.find("szyfrowanie: " + std::string(kCascade) + "\n"), std::string::npos) << packed.out;

  const std::string stdin_password = std::string(kPassword) + "\n";
  const CliRun listed = run("list " + quoted(archive_) + " --password-stdin", stdin_password);
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const auto rows = lines_of(listed.out);
  ASSERT_EQ(rows.size(), 12u) << listed.out;
  EXPECT_EQ(rows[0], "Format: Kovra   Szyfrowanie: " + std::string(kCascade));
  EXPECT_EQ(rows[1], "     Rozmiar  Zmodyfikowano     Sciezka");
  EXPECT_TRUE(rows[2].starts_with("    <folder>  ") && rows[2].ends_with("  zrodlo")) << rows[2];
  EXPECT_EQ(rows.back(), "Razem: 5 plikow, 293,0 KB");

  const CliRun verified = run("verify " + quoted(archive_) + " --password-stdin", stdin_password);
  ASSERT_EQ(verified.exit_code, 0) << verified.err;
  EXPECT_NE(verified.out.find("Integralnosc potwierdzona dla 5 plikow.\n"), std::string::npos) << verified.out;

  const path target = dir_ / "rozpakowane";
  const CliRun unpacked = run("unpack " + quoted(archive_) + " -d " + quoted(target) + " --password-stdin", stdin_password);
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  EXPECT_TRUE(unpacked.out.starts_with("Rozpakowano do: ")) << unpacked.out;
  EXPECT_EQ(tree_of(target / "zrodlo"), tree_of(source_));
}

// The steps after packing through the program: parts that join into the archive and open as
// one, and a self-extracting program made with the stub found beside the program.
TEST_F(CliArchiveTest, PartsAndSelfExtracting) {
  const auto sample = tree_of(source_);
  pack_sample(" --split 70KB --verify");
  const CliRun parts = run("verify " + quoted(path(archive_).concat(".001")) + password_env());
  ASSERT_EQ(parts.exit_code, 0) << parts.err;
  EXPECT_NE(parts.out.find("Integralnosc potwierdzona dla 5 plikow."), std::string::npos) << parts.out;
  std::string joined;
  for (int n = 1; std::filesystem::exists(path(archive_).concat(".00" + std::to_string(n))); ++n) {
    joined += read_whole_file(path(archive_).concat(".00" + std::to_string(n)));
  }
  EXPECT_GT(joined.size(), 300'000u);

  // The stub is looked up beside the program: a copy of the program gets a stand-in stub.
  const path bin = dir_ / "bin";
  std::filesystem::create_directories(bin);
  const path program = bin / testing::cli_program().filename();
  std::filesystem::copy_file(testing::cli_program(), program);
  write_whole_file(bin / "kovra-sfx.exe", "MZ" + std::string(4'000, 'x'));
  const path sfx = dir_ / "dowody.exe";
  const CliRun made = testing::run_program(dir_, quoted(program), "pack " + quoted(source_) + " -o " + quoted(sfx) +
                                                                       password_env() + " --sfx");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const path opened = dir_ / "z programu";
  const CliRun unpacked = run("unpack " + quoted(sfx) + " -d " + quoted(opened) + password_env());
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  EXPECT_EQ(tree_of(opened / "zrodlo"), sample);
}

// pack --split -o NAME writes NAME.001, NAME.002, ...: every command that opens an archive takes
// NAME as well as NAME.001.
TEST_F(CliArchiveTest, ASplitArchiveOpensByTheNameItWasPackedTo) {
  const auto sample = tree_of(source_);
  for (const std::string name : {"dzielone.kvip", "dzielone.zip"}) {
    SCOPED_TRACE(name);
    const path out = dir_ / name;
    const CliRun packed = run("pack " + quoted(source_) + " -o " + quoted(out) + password_env() + " --split 70KB");
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    ASSERT_FALSE(std::filesystem::exists(out));
    const path back = dir_ / (name + " rozpakowane");
    const path repaired = dir_ / (name + " naprawione");
    // Repair does not decrypt ZIP entries: it lists them as not saved.
    const int repaired_code = name.ends_with(".zip") ? 4 : 0;
    const std::pair<std::string, int> commands[] = {
        {"list " + quoted(out), 0},
        {"probe " + quoted(out), 0},
        {"verify " + quoted(out), 0},
        {"unpack " + quoted(out) + " -d " + quoted(back), 0},
        {"repair " + quoted(out) + " -d " + quoted(repaired), repaired_code},
    };
    for (const auto& [args, code] : commands) {
      const CliRun opened = run(args + password_env());
      EXPECT_EQ(opened.exit_code, code) << args << ": " << opened.err;
    }
    EXPECT_EQ(tree_of(back / "zrodlo"), sample);
  }
}

// A part cut short is named as the damage, whichever command meets it first.
TEST_F(CliArchiveTest, ACutPartIsNamed) {
  const path out = dir_ / "czesci.zip";
  const CliRun packed = run("pack " + quoted(source_) + " -o " + quoted(out) + password_env() + " --split 80KB");
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  const path second = path(out).concat(".002");
  std::filesystem::resize_file(second, std::filesystem::file_size(second) / 2);
  for (const std::string command : {"list", "verify", "unpack"}) {
    const CliRun refused = run(command + " " + quoted(path(out).concat(".001")) + password_env());
    EXPECT_EQ(refused.exit_code, 4) << command;
    EXPECT_TRUE(refused.err.ends_with(
        "Blad: Archiwum jest uszkodzone: czesc archiwum czesci.zip.002 jest krotsza niz pozostale - ucieta albo uszkodzona\n"))
        << command << ": " << refused.err;
  }
}

// A part that never arrived is named by its number, as the recipient's instruction promises,
// whether the last part or one in the middle is missing.
TEST_F(CliArchiveTest, AMissingPartIsNamed) {
  pack_sample(" --split 70KB");
  const auto part = [this](int n) { return path(archive_).concat(".00" + std::to_string(n)); };
  int count = 0;
  while (std::filesystem::exists(part(count + 1))) ++count;
  ASSERT_GE(count, 4);
  for (const int missing : {count, 3}) {
    std::filesystem::rename(part(missing), dir_ / "odlozona");
    for (const std::string command : {"list", "verify", "unpack"}) {
      const CliRun refused = run(command + " " + quoted(part(1)) + password_env());
      EXPECT_EQ(refused.exit_code, 4) << command << " " << missing;
      EXPECT_TRUE(refused.err.ends_with("Blad: Archiwum jest uszkodzone: brak cz\xC4\x99\xC5\x9B" "ci nr " +
                                        std::to_string(missing) + " (albo cz\xC4\x99\xC5\x9B\xC4\x87 jest uszkodzona)\n"))
          << command << ": " << refused.err;
    }
    std::filesystem::rename(dir_ / "odlozona", part(missing));
  }
}

// One format a case, so that each keeps its own time limit under the sanitizers: the format,
// then the options of a pack split into parts, which is read back from its first part.
class CliDeletedSourcesTest : public CliArchiveTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CliDeletedSourcesTest, SourcesGoOnlyAfterTheArchiveWasReadBack) {
  const std::string param = GetParam();
  const std::string format = param.substr(0, param.find(' '));
  const std::string split = param.substr(format.size());
  for (const std::string removal : {"--delete", "--wipe"}) {
    SCOPED_TRACE(param + " " + removal);
    SetUp();
    const auto packed_tree = tree_of(source_);
    const path out = dir_ / ("usuniete " + removal.substr(2) + "." + format);
    const bool takes_password = format == "kvip" || format == "zip" || format == "7z";
    const std::string secret = takes_password ? password_env() : "";
    const CliRun packed = run("pack " + quoted(source_) + " -o " + quoted(out) + secret + split + " --json " + removal);
    ASSERT_EQ(packed.exit_code, 0) << packed.out << packed.err;
    EXPECT_EQ(result_event(packed.out)["report"]["deleted"], 5);
    EXPECT_FALSE(std::filesystem::exists(source_));
    const path archive = split.empty() ? out : path(out).concat(".001");
    EXPECT_EQ(result_event(packed.out)["report"]["parts"].size(), split.empty() ? 0u : 4u);
    const CliRun verified = run("verify " + quoted(archive) + secret);
    EXPECT_EQ(verified.exit_code, 0) << verified.err;
    const path back = dir_ / ("z " + format + removal);
    const CliRun restored = run("unpack " + quoted(archive) + " -d " + quoted(back) + secret);
    ASSERT_EQ(restored.exit_code, 0) << restored.err;
    EXPECT_TRUE(tree_of(back / "zrodlo") == packed_tree);
  }
}

INSTANTIATE_TEST_SUITE_P(EachFormat, CliDeletedSourcesTest,
                         ::testing::Values("kvip", "tar", "tar.xz", "zip", "7z", "zip --split 80KB", "7z --split 80KB",
                                           "kvip --split 80KB"),
                         [](const ::testing::TestParamInfo<const char*>& format) {
                           std::string name = format.param;
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                           return name;
                         });

// Past MAX_PATH and past 1,000 characters, for what is packed, the archive and where it is
// unpacked: Windows and Wine name such files in different ways.
TEST_F(CliArchiveTest, LongPathsRoundTrip) {
  const auto deepen = [](path folder, std::size_t length) {
    for (char letter = 'k'; folder.native().size() <= length; ++letter) folder /= std::string(100, letter);
    std::filesystem::create_directories(folder);
    return folder;
  };
  const path deep_file = deepen(source_, 1000) / "gleboko.bin";
  const std::string content = random_bytes(70'000);
  {
    auto made = File::open(deep_file, FileOpen::create_new);
    ASSERT_TRUE(made && made->write(testing::bytes_of(content)));
  }
  const path target = deepen(dir_ / "cel", 300);
  const path archive = target / "dlugie.kvip";
  const CliRun packed = run("pack " + quoted(source_) + " -o " + quoted(archive) + password_env());
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  const CliRun unpacked = run("unpack " + quoted(archive) + " -d " + quoted(target) + password_env());
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  // Read through the program's own file layer: the C++ library's walk and streams stop at
  // MAX_PATH on Windows.
  const path unpacked_file = target / "zrodlo" / deep_file.lexically_relative(source_);
  auto file = File::open_read(unpacked_file);
  ASSERT_TRUE(file) << file.error().message();
  std::string back(content.size() + 1, '\0');
  auto got = file->read_full(std::as_writable_bytes(std::span(back.data(), back.size())));
  ASSERT_TRUE(got);
  back.resize(*got);
  EXPECT_TRUE(back == content);
}

// Such files reach Windows from WSL, network shares and USB media. Read through the ordinary
// path they would be the device (a hang, or nothing as content); packing refuses their names.
TEST_F(CliArchiveTest, DeviceNamedSourcesAreRefusedByName) {
  const std::array<std::string, 4> names = {"AUX", "COM1.dat", "con.txt", "nul.log"};
  std::string expected =
      "\nBlad: Tych nazw nie da sie zapisac w systemie Windows, a archiwum z nimi nie daloby sie rozpakowac. "
      "Zmien nazwy i spakuj ponownie:";
  for (const std::string& name : names) {
    write_whole_file(testing::verbatim_path(source_ / name), "tresc " + name);
    expected += "\n  " + path_to_utf8(source_ / name);
  }
  const CliRun folder = run("pack " + quoted(source_) + " -o " + quoted(archive_) + password_env());
  EXPECT_EQ(folder.exit_code, 1);
  EXPECT_TRUE(folder.err.ends_with(expected + "\n")) << folder.err;
  const CliRun selected = run("pack " + quoted(source_ / "nul.log") + " -o " + quoted(archive_) + password_env());
  EXPECT_EQ(selected.exit_code, 1) << selected.err;
  EXPECT_FALSE(std::filesystem::exists(archive_));
  for (const std::string& name : names) std::filesystem::remove(testing::verbatim_path(source_ / name));
}

TEST_F(CliArchiveTest, RoundTripWithThePasswordFromTheEnvironmentInJsonMode) {
  pack_sample(" --json");
  const path target = dir_ / "cel";
  const CliRun unpacked = run("x " + quoted(archive_) + " -d " + quoted(target) + password_env() + " --json");
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.out;
  EXPECT_EQ(tree_of(target / "zrodlo"), tree_of(source_));
  // Unpacking again renames instead of overwriting.
  const CliRun again = run("x " + quoted(archive_) + " -d " + quoted(target) + password_env() + " --json");
  ASSERT_EQ(again.exit_code, 0) << again.out;
  EXPECT_EQ(result_event(again.out)["report"]["renamed"].size(), 5u);
}

TEST_F(CliArchiveTest, JsonResultsKeepTheirKeys) {
  const CliRun packed = run("pack " + quoted(source_) + " -o " + quoted(archive_) + password_env() + " --json");
  ASSERT_EQ(packed.exit_code, 0) << packed.out;
  const json pack = result_event(packed.out);
  EXPECT_EQ(keys_of(pack), (std::vector<std::string>{"command", "event", "ok", "report"}));
  EXPECT_EQ(pack["command"], "pack");
  EXPECT_EQ(keys_of(pack["report"]),
            (std::vector<std::string>{"bytes_in", "bytes_out", "changed", "deleted", "dirs", "encryption", "files",
                                      "format", "output", "parts", "seconds", "skipped", "threads", "warnings"}));
  EXPECT_EQ(pack["report"]["format"], "kovra");
  EXPECT_EQ(pack["report"]["encryption"], kCascade);
  EXPECT_EQ(pack["report"]["files"], 5);
  EXPECT_EQ(pack["report"]["bytes_in"], 300'000 + 14 + 12 + 18);
  // Standard output holds event lines only.
  for (const std::string& line : lines_of(packed.out)) EXPECT_TRUE(json::parse(line, nullptr, false).is_object()) << line;

  const json list = result_event(run("list " + quoted(archive_) + password_env() + " --json").out);
  EXPECT_EQ(keys_of(list), (std::vector<std::string>{"command", "encryption", "entries", "event", "format", "ok",
                                                     "protection", "total_size", "warnings"}));
  EXPECT_EQ(list["protection"]["encrypted"], true);
  EXPECT_EQ(list["format"], "kovra");
  EXPECT_EQ(list["warnings"], json::array());
  EXPECT_EQ(list["total_size"], 300'044);
  const std::vector<std::string> entry_keys = {"attributes", "created", "first_frame", "frames", "kind",
                                               "modified",   "offset",  "path",        "sha256", "size"};
  for (const json& entry : list["entries"]) {
    std::vector<std::string> expected = entry_keys;
    // Folders carry no checksum, and then the key is absent.
    if (entry["kind"] == "dir") std::erase(expected, "sha256");
    EXPECT_EQ(keys_of(entry), expected) << entry.dump();
  }

  const CliRun probed = run("probe " + quoted(archive_) + " --json");
  EXPECT_EQ(probed.exit_code, 0);
  EXPECT_EQ(probed.out, "{\"command\":\"probe\",\"event\":\"result\",\"info\":{\"encrypted\":true,\"encryption\":\"" +
                            std::string(kCascade) +
                            "\",\"factors\":[],\"format\":\"kovra\",\"names_hidden\":true},\"ok\":true}\n");

  const std::vector<std::string> report_keys = {
      "bytes",        "destination", "dirs",    "files",   "links_skipped", "mismatched",   "motw_applied",
      "motw_failed",  "renamed",     "seconds", "skipped", "suspicious",    "threads",      "unsafe_paths",
      "verified",     "warnings"};
  const json verify = result_event(run("t " + quoted(archive_) + password_env() + " --json").out);
  EXPECT_EQ(verify["command"], "verify");
  EXPECT_EQ(verify["ok"], true);
  EXPECT_EQ(keys_of(verify), (std::vector<std::string>{"command", "event", "ok", "protection", "report"}));
  EXPECT_EQ(verify["protection"]["encryption"], kCascade);
  EXPECT_EQ(keys_of(verify["report"]), report_keys);
  EXPECT_TRUE(verify["report"]["destination"].is_null());
  EXPECT_EQ(verify["report"]["verified"], 5);

  const json unpack =
      result_event(run("unpack " + quoted(archive_) + " -d " + quoted(dir_ / "cel") + password_env() + " --json").out);
  EXPECT_EQ(unpack["command"], "unpack");
  EXPECT_EQ(keys_of(unpack["report"]), report_keys);
  EXPECT_EQ(unpack["report"]["destination"], path_to_utf8(dir_ / "cel"));
}

TEST_F(CliArchiveTest, UnpackWithoutAFolderExtractsBesideTheArchive) {
  pack_sample();
  std::filesystem::rename(source_, dir_ / "oryginal");
  const CliRun unpacked = run("unpack " + quoted(archive_) + password_env());
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  EXPECT_EQ(tree_of(source_), tree_of(dir_ / "oryginal"));
}

TEST_F(CliArchiveTest, PasswordErrorsEndWithCodeTwo) {
  pack_sample();
  const CliRun wrong = run("verify " + quoted(archive_) + " --password-stdin --json", "zle haslo\n");
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_EQ(wrong.out, error_line("wrong_password", 2, "Nieprawid\xC5\x82owe has\xC5\x82o."));
  EXPECT_EQ(wrong.err, "");

  const CliRun wrong_text = run("unpack " + quoted(archive_) + " --password-stdin", "zle haslo\n");
  EXPECT_EQ(wrong_text.exit_code, 2);
  EXPECT_EQ(wrong_text.out, "");
  EXPECT_TRUE(wrong_text.err.ends_with("\nBlad: Nieprawid\xC5\x82owe has\xC5\x82o.\n")) << wrong_text.err;

  const CliRun missing = run("list " + quoted(archive_) + " --json");
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.out, error_line("password_required", 2, "Archiwum jest zaszyfrowane. Podaj has\xC5\x82o."));

  const CliRun no_archive = run("unpack --json");
  EXPECT_EQ(no_archive.exit_code, 1);
  EXPECT_EQ(no_archive.out, error_line("invalid_input", 1, "Podaj archiwum."));
  const CliRun two = run("probe a.kvip b.kvip");
  EXPECT_EQ(two.exit_code, 1);
  EXPECT_EQ(two.err, "\nBlad: Podaj dokladnie jedno archiwum.\n");
}

TEST_F(CliArchiveTest, TamperedArchiveEndsWithCodeThree) {
  pack_sample();
  // A changed byte inside the big file's first data frame, under a right CRC: not damage on the
  // medium but a deliberate change, which only the authentication finds.
  const json listed = result_event(run("list " + quoted(archive_) + password_env() + " --json").out);
  std::uint64_t offset = 0;
  for (const json& entry : listed["entries"]) {
    if (entry["path"].get<std::string>().ends_with("dane.bin")) offset = entry["offset"].get<std::uint64_t>();
  }
  ASSERT_GT(offset, 0u);
  std::string text = read_whole_file(archive_);
  const auto bytes = std::as_writable_bytes(std::span(text.data(), text.size()));
  const auto at = static_cast<std::size_t>(offset);
  FrameHeader frame = kvip_parse_frame_header(bytes.subspan(at).first<kFrameHeaderSize>());
  const auto payload = bytes.subspan(at + kFrameHeaderSize, frame.stored_len);
  payload[payload.size() / 2] ^= std::byte{0x01};
  frame.crc32c = frame_crc32c(frame, payload);
  const auto encoded = kvip_encode_frame_header(frame);
  std::copy(encoded.begin(), encoded.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  write_whole_file(archive_, text);

  const CliRun verified = run("verify " + quoted(archive_) + password_env() + " --json");
  EXPECT_EQ(verified.exit_code, 3) << verified.out;
  const json error = json::parse(lines_of(verified.out).back());
  EXPECT_EQ(error["code"], "tampered");
  EXPECT_EQ(error["exit_code"], 3);
  EXPECT_EQ(keys_of(error), (std::vector<std::string>{"code", "event", "exit_code", "message", "ok"}));

  const CliRun unpacked = run("unpack " + quoted(archive_) + " -d " + quoted(dir_ / "cel") + password_env());
  EXPECT_EQ(unpacked.exit_code, 3);
  EXPECT_NE(unpacked.err.find("\nBlad: Naruszona integralno\xC5\x9B\xC4\x87 archiwum: "), std::string::npos)
      << unpacked.err;
}

TEST_F(CliArchiveTest, ArchiveWithoutPasswordWarnsWhenOneIsGiven) {
  const CliRun packed = run("pack " + quoted(source_) + " -o " + quoted(archive_));
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  EXPECT_NE(packed.out.find("szyfrowanie: bez szyfrowania\n"), std::string::npos) << packed.out;
  EXPECT_EQ(run("probe " + quoted(archive_)).out, "Format: Kovra\nSzyfrowanie: bez szyfrowania\n");
  const std::string warning =
      "podano haslo, ale to archiwum NIE jest chronione haslem. Sprawdzenie potwierdzi tylko spojnosc, nie "
      "pochodzenie tresci - archiwum moglo zostac podmienione.";
  const CliRun verified = run("verify " + quoted(archive_) + password_env());
  EXPECT_EQ(verified.exit_code, 0);
  EXPECT_TRUE(verified.err.starts_with("UWAGA: " + warning + "\n")) << verified.err;

  // A program reading the events sees the same: in the warnings, and in the protection found.
  const json unprotected = {{"encrypted", false}, {"encryption", "bez szyfrowania"}, {"factors", json::array()},
                            {"format", "kovra"}, {"names_hidden", false}};
  for (const char* command : {"verify", "list"}) {
    const CliRun run_json = run(std::string(command) + " " + quoted(archive_) + password_env() + " --json");
    EXPECT_EQ(run_json.exit_code, 0) << command;
    const json result = result_event(run_json.out);
    const json& warnings = std::string_view(command) == "list" ? result["warnings"] : result["report"]["warnings"];
    EXPECT_EQ(warnings, json::array({warning})) << command;
    EXPECT_EQ(result["protection"], unprotected) << command;
    EXPECT_EQ(run_json.err, "") << command;
  }
  // Without a password there is nothing to warn about.
  EXPECT_EQ(result_event(run("list " + quoted(archive_) + " --json").out)["warnings"], json::array());
}

TEST_F(CliArchiveTest, RecipientArchiveNeedsTheIdentity) {
  const path identity_file = dir_ / "odbiorca.kvid";
  const path public_key = dir_ / "odbiorca.kvpub";
  const UnlockedIdentity recipient = testing::test_identity("Odbiorca Testowy", 7);
  ASSERT_TRUE(write_password_identity(recipient, identity_file, testing::test_password(kIdentityPassword),
                                      testing::kTestArgon2));
  const std::vector<std::byte> image = encode_public_key_file(recipient.keys.public_key);
  write_whole_file(public_key, std::string(reinterpret_cast<const char*>(image.data()), image.size()));
  ASSERT_TRUE(set_environment_variable("KOVRA_CLI_IDENTITY_PASSWORD", kIdentityPassword));

  const CliRun packed = run("pack " + quoted(source_) + " -o " + quoted(archive_) + " --to " + quoted(public_key) +
                            " --sign " + quoted(identity_file) + " --sign-password-env KOVRA_CLI_IDENTITY_PASSWORD --json");
  ASSERT_EQ(packed.exit_code, 0) << packed.out;
  const std::string signer = describe_signer(recipient.keys.public_key);
  EXPECT_EQ(result_event(packed.out)["report"]["signed_by"], signer);

  const CliRun probed = run("probe " + quoted(archive_));
  EXPECT_EQ(probed.out, "Format: Kovra\nSzyfrowanie: " + std::string(kCascade) +
                            " (nazwy plikow ukryte)\nWymagany drugi skladnik: tozsamosc odbiorcy (--identity)\n");
  EXPECT_EQ(result_event(run("probe " + quoted(archive_) + " --json").out)["info"]["factors"],
            json::array({"recipients"}));

  const CliRun without = run("verify " + quoted(archive_) + " --json");
  EXPECT_EQ(without.exit_code, 2);
  EXPECT_EQ(without.out, error_line("identity_required", 2,
                                    "Archiwum zaszyfrowane dla odbiorc\xC3\xB3w: podaj --identity TOZSAMOSC.kvid"));

  // Each key file swapped for the other is named, and the archive is not blamed.
  const CliRun swapped_identity =
      run("verify " + quoted(archive_) + " --identity " + quoted(public_key) + " --password-env KOVRA_CLI_IDENTITY_PASSWORD");
  EXPECT_EQ(swapped_identity.exit_code, 1);
  EXPECT_EQ(swapped_identity.err, "\nBlad: Plik to\xC5\xBCsamo\xC5\x9B" "ci " + path_to_utf8(public_key) +
                                      ": to klucz publiczny (.kvpub), a nie plik to\xC5\xBCsamo\xC5\x9B" "ci (.kvid)\n");
  const CliRun swapped_key = run("pack " + quoted(source_) + " -o " + quoted(dir_ / "b.kvip") + " --to " +
                                 quoted(identity_file) + " --json");
  EXPECT_EQ(swapped_key.exit_code, 1);
  EXPECT_EQ(swapped_key.out, error_line("invalid_input", 1,
                                        "Klucz publiczny " + path_to_utf8(identity_file) +
                                            ": to nie jest klucz publiczny Kovra (.kvpub) albo jest uszkodzony"));

  const CliRun verified =
      run("verify " + quoted(archive_) + " --identity " + quoted(identity_file) + " --password-env KOVRA_CLI_IDENTITY_PASSWORD");
  set_environment_variable("KOVRA_CLI_IDENTITY_PASSWORD", std::nullopt);
  ASSERT_EQ(verified.exit_code, 0) << verified.err;
  // The sender is always named with the fingerprint of the key that signed.
  EXPECT_NE(verified.out.find("Podpis nadawcy poprawny: " + signer + "\n"), std::string::npos) << verified.out;
  EXPECT_NE(signer.find(fingerprint_text(recipient.keys.public_key)), std::string::npos);

  const CliRun typed = run("list " + quoted(archive_) + " --identity " + quoted(identity_file), "zle haslo\n");
  EXPECT_EQ(typed.exit_code, 2);
  EXPECT_TRUE(typed.err.starts_with("Haslo tozsamosci: \n")) << typed.err;
}

// A TAR header block with a valid checksum, followed by the two end blocks.
std::string tiny_tar() {
  std::string block(512, '\0');
  block.replace(0, 5, "a.txt");
  block.replace(100, 7, "0000644");
  block.replace(124, 11, "00000000000");
  block.replace(136, 11, "00000000000");
  block[156] = '0';
  block.replace(257, 6, std::string("ustar\0", 6));
  block.replace(263, 2, "00");
  block.replace(148, 8, "        ");
  unsigned sum = 0;
  for (const char c : block) sum += static_cast<unsigned char>(c);
  std::array<char, 8> field{};
  std::snprintf(field.data(), field.size(), "%06o", sum);
  block.replace(148, 7, std::string(field.data(), 6) + std::string(1, '\0'));
  return block + std::string(1024, '\0');
}

TEST_F(CliArchiveTest, OtherFormatsAreRefusedAsUnsupported) {
  const path zip = dir_ / "a.zip";
  const path seven = dir_ / "a.7z";
  const path tar = dir_ / "a.tar";
  write_whole_file(zip, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  write_whole_file(seven, std::string("7z\xBC\xAF\x27\x1C", 6) + std::string(32, '\0'));
  write_whole_file(tar, tiny_tar());
  // TAR, ZIP and 7z have their readers (tests/cli/tar_family_test.cpp, tests/interop/zip_*,
  // tests/cli/sevenz_test.cpp). A 7z of a signature and zeros is damaged, not unsupported.
  for (const char* command : {"list", "verify", "unpack"}) {
    EXPECT_EQ(run(std::string(command) + " " + quoted(seven) + " --json").exit_code, 4) << command;
  }
  // A TAR carries no encryption of its own: the probe needs no reader to say so.
  EXPECT_EQ(run("probe " + quoted(tar)).out, "Format: TAR\nSzyfrowanie: bez szyfrowania\n");
  EXPECT_EQ(run("probe " + quoted(zip)).out, "Format: ZIP\nSzyfrowanie: bez szyfrowania\n");
  // 7z has its writer too: what it packs lists again.
  const CliRun packed = run("pack " + quoted(source_) + " -o " + quoted(dir_ / "b.7z") + password_env());
  EXPECT_EQ(packed.exit_code, 0) << packed.err;
  EXPECT_EQ(run("list " + quoted(dir_ / "b.7z") + password_env()).exit_code, 0);
}

// ---- The TAR family ----

TEST_F(CliArchiveTest, TarFamilyFromTheOutputNameOrTheFormatOption) {
  const path zst = dir_ / "dowody.tar.zst";
  const CliRun packed = run("pack " + quoted(source_) + " -o " + quoted(zst) + " --threads 100000 --json");
  ASSERT_EQ(packed.exit_code, 0) << packed.out;
  const json report = result_event(packed.out)["report"];
  EXPECT_EQ(report["format"], "tar_zst");
  EXPECT_EQ(report["encryption"], "bez szyfrowania");
  // Capped twice: at four threads per logical processor, then at the compressor limit.
  const std::uint64_t machine_cap = kMaxThreadsPerProcessor * logical_processor_count();
  EXPECT_EQ(report["threads"], std::min<std::uint64_t>(256, machine_cap));
  EXPECT_EQ(report["files"], 5);
  EXPECT_EQ(report["dirs"], 4);
  EXPECT_EQ(report["bytes_in"], 300'000 + 14 + 12 + 18);
  EXPECT_EQ(report["bytes_out"], std::filesystem::file_size(zst));

  const path named = dir_ / "dowody.bin";
  const CliRun formatted = run("pack " + quoted(source_) + " -o " + quoted(named) + " --format tar.gz --level max");
  ASSERT_EQ(formatted.exit_code, 0) << formatted.err;
  EXPECT_NE(formatted.out.find("Format: TAR.GZ, plikow: 5, folderow: 4, "), std::string::npos) << formatted.out;
  EXPECT_NE(formatted.out.find("szyfrowanie: bez szyfrowania\n"), std::string::npos) << formatted.out;
  const std::string gzip = read_whole_file(named);
  ASSERT_GE(gzip.size(), 10u);
  EXPECT_EQ(gzip.substr(0, 4), std::string("\x1F\x8B\x08\x00", 4));
  EXPECT_EQ(gzip[8], '\x02') << "the extra flags of the slowest level";
}

TEST_F(CliArchiveTest, TarFamilyRefusesAPassword) {
  const path xz = dir_ / "dowody.tar.xz";
  const CliRun refused = run("pack " + quoted(source_) + " -o " + quoted(xz) + password_env() + " --json");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, error_line("invalid_input", 1,
                                    "Format TAR.XZ nie obs\xC5\x82uguje has\xC5\x82" "a. Wybierz .kvip, ZIP albo 7z."));
  EXPECT_FALSE(std::filesystem::exists(xz));
}

// ---- Cancelling a pack midway ----

class CliCancelTest : public CliArchiveTest {
 protected:
  void SetUp() override {
    CliArchiveTest::SetUp();
    // Incompressible data at the slowest level on one thread keeps the job busy for seconds, so
    // the request lands while blocks are being packed.
    std::filesystem::create_directories(dir_ / "duzy");
    std::filesystem::create_directories(output_dir_);
    std::ofstream file(dir_ / "duzy" / "dane.bin", std::ios::binary);
    for (int i = 0; i < 64; ++i) file << random_bytes(1 << 20);
  }

  std::string big_pack_args() const {
    return "pack " + quoted(dir_ / "duzy") + " -o " + quoted(output_dir_ / "duzy.kvip") + " --level max --threads 1";
  }

  // Polls the text until the predicate holds; false after about a minute.
  template <class Read, class Holds>
  static bool wait_until(Read read, Holds holds) {
    for (int attempt = 0; attempt < 6000; ++attempt) {
      if (holds(read())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  void cancel_midway(testing::CliPipe& pipe, std::string_view line);

  const path output_dir_ = dir_ / "wynik";
};

bool packing_midway(const std::string& out) {
  for (const std::string& line : lines_of(out)) {
    const json event = json::parse(line, nullptr, false);
    if (!event.is_object() || event.value("phase", "") != "packing") continue;
    const auto done = event.value("done", std::uint64_t{0});
    if (done > 0 && done < event.value("total", std::uint64_t{0})) return true;
  }
  return false;
}

// Text mode: the last progress line shows packing past 0%.
bool text_packing_midway(const std::string& err) {
  const std::size_t last = err.rfind("\rPakowanie");
  return last != std::string::npos && err.find(" 0.0%", last) == std::string::npos;
}

// Sends the cancel line once the JSON progress shows packing midway: the pack ends with the
// code of Cancelled and leaves nothing in the output folder.
void CliCancelTest::cancel_midway(testing::CliPipe& pipe, std::string_view line) {
  ASSERT_TRUE(wait_until([&] { return pipe.out(); }, packing_midway)) << pipe.out();
  pipe.write_line(line);
  const CliRun cancelled = pipe.finish();
  EXPECT_EQ(cancelled.exit_code, 8);
  EXPECT_TRUE(cancelled.out.ends_with(error_line("cancelled", 8, "Przerwano."))) << cancelled.out;
  EXPECT_TRUE(std::filesystem::is_empty(output_dir_));
}

// The reader of the output going away (`| head`, a closed progress pipe) stops the job as a
// cancel: the process is not killed where it stands, and no temporary file stays.
TEST_F(CliCancelTest, ClosedOutputPipeStopsThePack) {
  // At the normal level: the last progress report, which always gets through, comes after the
  // reader has gone however fast the pack runs.
  const std::string pack = "pack " + quoted(dir_ / "duzy") + " -o " + quoted(output_dir_ / "duzy.kvip") + password_env();
  const std::pair<const char*, std::string> cases[] = {
      {"events on standard output", pack + " --json"},
      {"progress on the error stream", pack + " 2>&1 > " + quoted(dir_ / "out")},
  };
  for (const auto& [name, args] : cases) {
    SCOPED_TRACE(name);
    std::FILE* pipe = popen(testing::shell_line(quoted(testing::cli_program()) + " " + args).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::array<char, 16> first{};
    EXPECT_EQ(std::fread(first.data(), 1, first.size(), pipe), first.size());
    // Closing the reading end, then waiting for the program.
    EXPECT_EQ(testing::exit_code_of(pclose(pipe)), 8);
    EXPECT_TRUE(std::filesystem::is_empty(output_dir_));
  }
}

TEST_F(CliCancelTest, CancelLineInJsonModeStopsThePack) {
  testing::CliPipe pipe(dir_, big_pack_args() + " --password-stdin --json");
  ASSERT_TRUE(pipe.started());
  pipe.write_line(kPassword);
  cancel_midway(pipe, "  Cancel\t");
}

TEST_F(CliCancelTest, CancelStopsATarPackMidFile) {
  testing::CliPipe pipe(dir_, "pack " + quoted(dir_ / "duzy") + " -o " + quoted(output_dir_ / "duzy.tar.xz") +
                                  " --level max --threads 1 --json");
  ASSERT_TRUE(pipe.started());
  cancel_midway(pipe, "cancel");
}

TEST_F(CliCancelTest, InterruptSignalStopsThePack) {
  if (testing::kWindowsPaths) GTEST_SKIP() << "a signal is sent natively only";
  const path pid_file = dir_ / "pid";
  testing::CliPipe pipe(dir_, big_pack_args() + password_env(), "echo $$ > " + quoted(pid_file) + "; exec ");
  ASSERT_TRUE(pipe.started());
  ASSERT_TRUE(wait_until([&] { return pipe.err(); }, text_packing_midway)) << pipe.err();
  std::string pid = read_whole_file(pid_file);
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r')) pid.pop_back();
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(testing::run_shell("kill -INT " + pid), 0);
  const CliRun cancelled = pipe.finish();
  EXPECT_EQ(cancelled.exit_code, 8);
  EXPECT_TRUE(cancelled.err.ends_with("\nBlad: Przerwano.\n")) << cancelled.err;
  EXPECT_EQ(cancelled.out, "");
  EXPECT_TRUE(std::filesystem::is_empty(output_dir_));
}

// Whether the pack holds the temporary file of a large 7z block: natively it is unlinked as soon
// as it is made, so it shows among the process's open files; on Windows it stays in the output
// folder until it is closed.
bool block_file_open(const path& folder, const path& pid_file) {
  const auto named = [](const path& name) { return name.filename().string().starts_with(kSevenZSpillPrefix); };
  std::error_code error;
  if (testing::kWindowsPaths) {
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
      if (named(item.path())) return true;
    }
    return false;
  }
  std::string pid = read_whole_file(pid_file);
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r')) pid.pop_back();
  if (pid.empty()) return false;
  for (const auto& item : std::filesystem::directory_iterator(path("/proc") / pid / "fd", error)) {
    if (named(std::filesystem::read_symlink(item.path(), error))) return true;
  }
  return false;
}

// A 7z pack of one large file (the parallel encoder and a temporary block file), cancelled the
// two ways the program listens for once that file exists and the progress, text line or JSON,
// shows packing past 0% while the block is still being encoded: exit code 8, and neither the
// archive, nor the job's temporary file, nor the block's file is left.
TEST_F(CliCancelTest, CancelStopsA7zPackWhileALargeBlockIsEncoded) {
  const path pid_file = dir_ / "pid";
  const std::string pack = "pack " + quoted(dir_ / "duzy") + " -o " + quoted(output_dir_ / "duzy.7z") +
                           " --format 7z --level max --threads 1";
  struct Way {
    const char* name;
    bool signal;
  };
  for (const Way way : {Way{"interrupt signal", true}, Way{"cancel line in JSON mode", false}}) {
    SCOPED_TRACE(way.name);
    if (way.signal && testing::kWindowsPaths) continue;  // a signal is sent natively only
    std::filesystem::remove(pid_file);
    const std::string before = testing::kWindowsPaths ? "" : "echo $$ > " + quoted(pid_file) + "; exec ";
    testing::CliPipe pipe(dir_, pack + (way.signal ? "" : " --json"), before);
    ASSERT_TRUE(pipe.started());
    ASSERT_TRUE(wait_until([&] { return block_file_open(output_dir_, pid_file); }, [](bool open) { return open; }))
        << pipe.err() << pipe.out();
    const bool midway = way.signal ? wait_until([&] { return pipe.err(); }, text_packing_midway)
                                   : wait_until([&] { return pipe.out(); }, packing_midway);
    ASSERT_TRUE(midway) << pipe.err() << pipe.out();
    if (way.signal) {
      ASSERT_EQ(testing::run_shell("kill -INT $(cat " + quoted(pid_file) + ")"), 0);
    } else {
      pipe.write_line("cancel");
    }
    const CliRun cancelled = pipe.finish();
    EXPECT_EQ(cancelled.exit_code, 8) << cancelled.err << cancelled.out;
    EXPECT_TRUE(std::filesystem::is_empty(output_dir_));
  }
}

}  // namespace
}  // namespace kovra
