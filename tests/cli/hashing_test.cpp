/*
 * Checks the hash and check commands at two levels. The first tests give hand-made results to the
 * functions that form text, JSON and checksum lists, and compare the output exactly. The later
 * ones run the command line program in a temporary folder, where a list written by one command is
 * read by the other, and look at exit codes and streams. Known digests of "abc" serve both levels,
 * so the expected values do not come from the code under test.
 */
#include "cli/hashing.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/base/text.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/known_digests.hpp"
#include "tests/support/temp_tree.hpp"

namespace kovra {
namespace {

using testing::kAbcSha256;
using testing::kAbcSha512;
using testing::kAbcBlake3;

using nlohmann::json;
using testing::CliRun;
using testing::quoted;
using testing::read_whole_file;


// A result for a file of three bytes with the digest of "abc". Nothing has to exist on disk,
// because the text and JSON functions work from these values.
FileHash hashed(std::string_view path, std::vector<std::pair<std::string, std::string>> others = {}) {
  return {path_from_utf8(path), 3, std::string(kAbcSha256), std::move(others), std::nullopt};
}

// Checksum lists use forward slashes on each platform, while a native path may hold backslashes,
// so expected paths are converted before they are compared.
std::string slashed(const std::filesystem::path& path) {
  std::string text = path_to_utf8(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// A failed file has an error and no digest, with size 0. That combination selects the "BLAD" row
// and turns "ok" to false for the whole event.
FileHash unreadable(std::string_view path) { return {path_from_utf8(path), 0, std::nullopt, {}, "nie ma (2)"}; }

TEST(CliHashTest, TextAndJsonOfTheResults) {
  const std::vector<FileHash> files = {hashed("a.txt", {{"SHA-512", "aa"}, {"BLAKE3", "bb"}}), unreadable("brak.txt")};
  // The path stands on the SHA-256 row alone; the further digests of that file follow below it
  // without a name. Labels are filled up to ten columns.
  EXPECT_EQ(hash_result_text(files), "SHA-256   " + std::string(kAbcSha256) +
                                         "  a.txt\nSHA-512   aa\nBLAKE3    bb\nBLAD  brak.txt: nie ma (2)\n");
  const json event = json::parse(json_line_text(hash_result_event(files)));
  // The outer brackets keep the commas inside the braces from being read as macro arguments.
  // json::array is spelled out because nlohmann::json would turn a braced list of pairs that begin
  // with strings into an object.
  EXPECT_EQ(event, (json{{"command", "hash"},
                         {"event", "result"},
                         {"ok", false},
                         {"files",
                          {{{"error", nullptr},
                            {"others", json::array({json::array({"SHA-512", "aa"}), json::array({"BLAKE3", "bb"})})},
                            {"path", "a.txt"},
                            {"sha256", kAbcSha256},
                            {"size", 3}},
                           {{"error", "nie ma (2)"}, {"others", json::array()}, {"path", "brak.txt"}, {"sha256", nullptr},
                            {"size", 0}}}}}));
}

// Three files for one list in "d": one below it, listed relative to it, one elsewhere, listed by
// its full path, and one that failed and has no digest to list.
TEST(CliHashTest, ListLinesRelativeToTheListsFolderWithForwardSlashes) {
  testing::TempTree tree("cli-hash");
  const auto inside = tree.file("d/sub/a.txt", "abc");
  const auto outside = tree.file("other/b.txt", "abc");
  const std::vector<FileHash> files = {{inside, 3, std::string(kAbcSha256), {{"BLAKE3", std::string(kAbcBlake3)}}, {}},
                                       {outside, 3, std::string(kAbcSha256), {}, {}},
                                       {tree.at("d/gone"), 0, {}, {}, "nie ma (2)"}};
  const auto base = tree.at("d");
  EXPECT_EQ(checksum_list_text(files, HashAlgorithm::Sha256, base),
            std::string(kAbcSha256) + "  sub/a.txt\n" + std::string(kAbcSha256) + "  " + slashed(outside) + "\n");
  // Files without the list's digest are left out.
  EXPECT_EQ(checksum_list_text(files, HashAlgorithm::Blake3, base), std::string(kAbcBlake3) + "  sub/a.txt\n");
  // No file here has a SHA-512 digest, so the list is empty text and not an error.
  EXPECT_EQ(checksum_list_text(files, HashAlgorithm::Sha512, base), "");
}

TEST(CliCheckTest, ReportTextCountsMalformedLinesToo) {
  CheckOutcome outcome;
  outcome.algorithm = HashAlgorithm::Blake3;
  outcome.ok = {"a"};
  outcome.mismatched = {"b"};
  outcome.missing = {"c", "d"};
  // Holds the numbers of the bad lines, not a count. The text names each one, and JSON gives both
  // the count, 2, and the numbers 3 and 9.
  outcome.malformed = {3, 9};
  EXPECT_EQ(check_result_text(outcome),
            "OK        a\nNIEZGODNY b\nBRAK      c\nBRAK      d\nZLA LINIA 3\nZLA LINIA 9\nBLAKE3: zgodnych 1, "
            "niezgodnych 1, brakujacych 2, niepoprawnych linii 2\n");
  EXPECT_EQ(json::parse(json_line_text(check_result_event(outcome))),
            (json{{"command", "check"},
                  {"event", "result"},
                  {"ok", false},
                  {"report",
                   {{"algorithm", "blake3"}, {"ok", {"a"}}, {"mismatched", {"b"}}, {"missing", {"c", "d"}},
                    {"malformed", 2},
                    {"malformed_lines", {3, 9}}}}}));
}

// A list or a folder from someone else can name files with terminal controls; printed raw, an
// ESC sequence would rewrite earlier result lines ("BRAK" shown as "OK") and BEL would ring.
TEST(CliCheckTest, NamesWithTerminalControlsArePrintedEscaped) {
  // Moves the cursor up, erases that line and writes a false "OK" row over it, then rings.
  const std::string hostile = "x\x1b[1A\x1b[2K\rOK        y\a";
  const std::string shown = "x\\x1b[1A\\x1b[2K\\x0dOK        y\\x07";
  // The algorithm is not set here, and the summary shows the default, SHA-256.
  CheckOutcome outcome;
  outcome.ok = {hostile};
  outcome.mismatched = {hostile};
  outcome.missing = {hostile};
  EXPECT_EQ(check_result_text(outcome), "OK        " + shown + "\nNIEZGODNY " + shown + "\nBRAK      " + shown +
                                            "\nSHA-256: zgodnych 1, niezgodnych 1, brakujacych 1, niepoprawnych linii 0\n");

  FileHash failed = unreadable(hostile);
  // The error text is escaped like the name, since it is printed on the same row and could steer
  // the terminal just as well.
  failed.error = "nie ma\x1b]0;tytul\a (2)";
  const std::vector<FileHash> files = {hashed(hostile), failed};
  EXPECT_EQ(hash_result_text(files), "SHA-256   " + std::string(kAbcSha256) + "  " + shown + "\nBLAD  " + shown +
                                         ": nie ma\\x1b]0;tytul\\x07 (2)\n");
  // JSON carries the names unchanged: a program reads them, not a terminal.
  EXPECT_EQ(json::parse(json_line_text(check_result_event(outcome)))["report"]["missing"][0], hostile);
}

// GoogleTest makes a new fixture object for each test, so each one starts with an empty tree and
// finds no files from another.
class CliChecksumProgramTest : public ::testing::Test {
 protected:
  // The arguments travel as one string, so paths go through quoted(); otherwise a name with a
  // space, such as "abc 2.txt", would fall apart.
  CliRun run(const std::string& args) { return testing::run_cli(tree_.root(), args); }

  testing::TempTree tree_{"cli-checksum"};
};

TEST_F(CliChecksumProgramTest, HashWritesAListThatCheckAccepts) {
  tree_.file("data/abc.txt", "abc");
  tree_.file("data/sub/abc 2.txt", "abc");
  // The list lies inside the folder being hashed, yet does not list itself. Its names are relative
  // to its own folder, which is why they begin without "data/".
  const auto list = tree_.at("data/B3SUMS");
  const CliRun hashed_run = run("hash " + quoted(tree_.at("data")) + " --algo blake3,sha512 --write " + quoted(list));
  ASSERT_EQ(hashed_run.exit_code, 0) << hashed_run.err;
  EXPECT_TRUE(hashed_run.out.starts_with("SHA-256   " + std::string(kAbcSha256) + "  ")) << hashed_run.out;
  EXPECT_NE(hashed_run.out.find("\nSHA-512   " + std::string(kAbcSha512) + "\n"), std::string::npos);
  // Two further algorithms were asked for and SHA-256 is printed as well, but the list holds the
  // BLAKE3 digests alone.
  EXPECT_EQ(read_whole_file(list), std::string(kAbcBlake3) + "  abc.txt\n" + std::string(kAbcBlake3) + "  sub/abc 2.txt\n");

  // BLAKE3 and SHA-256 digests are equally long, so the length of the digest alone can't tell
  // check which one to compute.
  const CliRun checked = run("check " + quoted(list));
  EXPECT_EQ(checked.exit_code, 0) << checked.err;
  EXPECT_EQ(checked.out, "OK        abc.txt\nOK        sub/abc 2.txt\nBLAKE3: zgodnych 2, niezgodnych 0, brakujacych 0, "
                         "niepoprawnych linii 0\n");
  // The new content has the same length as the old, so just the digest can reveal the change.
  testing::write_whole_file(tree_.at("data/abc.txt"), "abd");
  const CliRun changed = run("check " + quoted(list) + " --json");
  EXPECT_EQ(changed.exit_code, 3);
  EXPECT_EQ(json::parse(changed.out)["report"]["mismatched"], json::array({"abc.txt"}));
}

TEST_F(CliChecksumProgramTest, ExitCodesAndRefusals) {
  tree_.file("abc.txt", "abc");
  const CliRun missing = run("hash " + quoted(tree_.at("abc.txt")) + " " + quoted(tree_.at("gone.txt")) + " --json");
  // One unreadable file sets the exit code to 5, but the event still covers both files in the
  // order given.
  EXPECT_EQ(missing.exit_code, 5);
  const json event = json::parse(missing.out);
  EXPECT_FALSE(event["ok"]);
  EXPECT_EQ(event["files"][1]["sha256"], nullptr);
  EXPECT_EQ(run("hash").exit_code, 1);
  EXPECT_NE(run("hash").err.find("Podaj pliki lub foldery."), std::string::npos);
  // The list's folder would have to be abc.txt, which is a regular file, so the list can't be
  // created on any platform.
  const CliRun unwritable = run("hash " + quoted(tree_.at("abc.txt")) + " --write " + quoted(tree_.at("abc.txt/SUMS")));
  EXPECT_EQ(unwritable.exit_code, 5);  // the Io error of the list, nothing printed before it
  EXPECT_EQ(unwritable.out, "");

  const CliRun comments = run("check " + quoted(tree_.file("SHA256SUMS", "# nic\n")));
  // A list without a single checksum confirms nothing, so it ends with 3 and not with success,
  // although each count is zero.
  EXPECT_EQ(comments.exit_code, 3);
  EXPECT_EQ(comments.out, "SHA-256: zgodnych 0, niezgodnych 0, brakujacych 0, niepoprawnych linii 0\n");
  EXPECT_NE(run("check").err.find("Podaj archiwum."), std::string::npos);
  EXPECT_NE(run("check a b").err.find("Podaj dokladnie jedno archiwum."), std::string::npos);
  // A missing list ends with 1, unlike a missing file given to hash, which ends with 5.
  EXPECT_EQ(run("check " + quoted(tree_.at("none.sha256"))).exit_code, 1);

  // Lines that cannot be read fail the check like a mismatch, and are named by number.
  const std::string good = std::string(kAbcSha256) + "  abc.txt\n";
  // Counting starts at 1 and includes the good line, so the two bad ones are 2 and 3. Reading goes
  // on past them, and abc.txt is still checked.
  const CliRun malformed = run("check " + quoted(tree_.file("lista.sha256", good + "nie-suma  x\n0  y\n")));
  EXPECT_EQ(malformed.exit_code, 3);
  EXPECT_EQ(malformed.out, "OK        abc.txt\nZLA LINIA 2\nZLA LINIA 3\nSHA-256: zgodnych 1, niezgodnych 0, "
                           "brakujacych 0, niepoprawnych linii 2\n");
}

}  // namespace
}  // namespace kovra
