// The real kovra-cli writing chain-of-custody reports: pack --custody-report beside a new
// archive, verify and unpack --custody-report of the same archive cut into three parts, the
// JSON event order, and a report that cannot be written turning into a warning only.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/crypto/primitives.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/machine_policy_lock.hpp"
#include "tests/support/report_fonts.hpp"
#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

using std::filesystem::path;
using testing::quoted;
using testing::read_whole_file;

// Hashes the bytes as they stand and gives lowercase hex, the form the report shows. The expected
// sum is thus worked out from the file on disk, not taken from the program's own output.
std::string sha256_text(std::string_view bytes) { return hex_lower(bytes_text(sha256(testing::bytes_of(bytes)))); }

// The JSON events of standard output other than progress.
std::vector<nlohmann::json> events_of(const std::string& out) {
  // Callers assert the exact number of events, so progress events, which would upset that count,
  // are left out here.
  std::vector<nlohmann::json> events;
  for (std::size_t at = 0; at < out.size();) {
    // A last line without a newline still counts: find gives npos, min cuts it to the text's size,
    // and the next start lies past the end, which stops the loop.
    const std::size_t end = std::min(out.find('\n', at), out.size());
    // With exceptions off, a line that is not JSON parses to a discarded value. The value() call
    // below then throws on it, so stray text in the output fails the test instead of being
    // skipped.
    auto event = nlohmann::json::parse(out.substr(at, end - at), nullptr, false);
    if (event.value("event", "") != "progress") events.push_back(std::move(event));
    at = end + 1;
  }
  return events;
}

std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class CliCustodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two files in all, one with Polish letters in its name and one a folder deeper. The counts of
    // 2 in the tests below come from here, so adding a file means changing them.
    std::filesystem::create_directories(root() / "dane" / "podfolder");
    testing::write_whole_file(root() / "dane" / path_from_utf8("Zażółć gęślą jaźń.txt"), "Dowód rzeczowy nr 1\n");
    testing::write_whole_file(root() / "dane" / "podfolder" / "b.bin", std::string(300'000, 'b'));
  }

  path root() const { return scratch_.path(); }
  testing::CliRun run(const std::string& args) { return testing::run_cli(root(), args); }

  // The packed archive cut into x.kvip.001 to .003; returns the bytes of all parts together.
  std::string cut_into_three_parts() {
    // Needs x.kvip to be packed already.
    const std::string whole = read_whole_file(root() / "x.kvip");
    const std::size_t third = whole.size() / 3;
    for (std::size_t i = 0; i < 3; ++i) {
      // The last part takes what the division leaves over: 100 bytes would give 33, 33 and 34.
      const std::size_t size = i < 2 ? third : whole.size() - 2 * third;
      testing::write_whole_file(root() / ("x.kvip.00" + std::to_string(i + 1)), whole.substr(i * third, size));
    }
    // With the whole archive gone, a later run can only succeed by joining the parts.
    std::filesystem::remove(root() / "x.kvip");
    return whole;
  }

  // Members are destroyed in reverse order, so the lock, declared first, is held until the scratch
  // and font folders are gone.
  testing::MachinePolicyLock policy_lock_{testing::MachinePolicyLock::Side::shared};
  testing::ScratchDir scratch_;
  testing::ProgramFontFolder fonts_;
};

TEST_F(CliCustodyTest, PackThenVerifyAndUnpackThreeParts) {
  const testing::CliRun pack = run("pack " + quoted(root() / "dane") + " -o " + quoted(root() / "x.kvip") +
                                   " --custody-report --case \"  II K 1/25 \"");
  ASSERT_EQ(pack.exit_code, 0) << pack.out << pack.err;
  // The report's name is the archive's name with .kvip replaced, in the same folder.
  const path created_html = root() / "x.raport-utworzenia.html";
  const path created_pdf = root() / "x.raport-utworzenia.pdf";
  // The second path is indented by 28 blanks, the length of "Raport lancucha dowodowego: ", so
  // that both paths start in the same column.
  EXPECT_NE(pack.out.find("Raport lancucha dowodowego: " + path_to_utf8(created_html) + "\n" + std::string(28, ' ') +
                          path_to_utf8(created_pdf) + "\n"),
            std::string::npos)
      << pack.out;
  const std::string creation = read_whole_file(created_html);
  // Read before the archive is cut up: the sum and size of these bytes are also what the later
  // report on the three parts has to show.
  const std::string whole = read_whole_file(root() / "x.kvip");
  EXPECT_NE(creation.find("<p class=\"mono\">" + sha256_text(whole) + "</p>"), std::string::npos);
  // The case number went in with blanks at both ends; the cell must hold it trimmed.
  EXPECT_NE(creation.find("<td>Sygnatura sprawy</td><td>II K 1/25</td>"), std::string::npos);
  EXPECT_NE(creation.find("<td>dane/Zażółć gęślą jaźń.txt</td>"), std::string::npos) << creation;
  // One row for each of the two packed files.
  EXPECT_EQ(occurrences(creation, "<td>zapisana</td>"), 2u);
  EXPECT_TRUE(read_whole_file(created_pdf).starts_with("%PDF-1.7"));

  cut_into_three_parts();
  // Only the first part is named. The report's name loses both .kvip and .001, so it is the same
  // as for an uncut archive.
  const testing::CliRun verify = run("verify " + quoted(root() / "x.kvip.001") + " --custody-report --json");
  ASSERT_EQ(verify.exit_code, 0) << verify.out << verify.err;
  const auto events = events_of(verify.out);
  ASSERT_EQ(events.size(), 2u) << verify.out;
  EXPECT_EQ(events[0]["event"], "custody_report");
  EXPECT_EQ(events[0]["html"], path_to_utf8(root() / "x.raport-sprawdzenia.html"));
  EXPECT_EQ(events[0]["pdf"], path_to_utf8(root() / "x.raport-sprawdzenia.pdf"));
  EXPECT_EQ(events[1]["event"], "result");
  const std::string check = read_whole_file(root() / "x.raport-sprawdzenia.html");
  // The sum must be that of the parts read one after another, equal to the sum of the uncut file,
  // and not the sum of x.kvip.001 alone.
  EXPECT_NE(check.find("<p class=\"mono\">" + sha256_text(whole) + "</p>"), std::string::npos);
  EXPECT_NE(check.find("<td>" + std::to_string(whole.size()) + " B</td>"), std::string::npos);
  EXPECT_NE(check.find("<p class=\"ok\">Integralność potwierdzona. Liczba plików ze zgodną sumą SHA-256: 2.</p>"),
            std::string::npos);
  EXPECT_EQ(occurrences(check, "<td>zgodna</td>"), 2u);
  // A check has no target folder, so the row must be absent here; the unpack run below must have
  // it.
  EXPECT_EQ(check.find("Folder docelowy"), std::string::npos);

  const testing::CliRun unpack = run("unpack " + quoted(root() / "x.kvip.001") + " -d " + quoted(root() / "cel") +
                                     " --custody-report");
  ASSERT_EQ(unpack.exit_code, 0) << unpack.out << unpack.err;
  const std::size_t report_line = unpack.out.find("Integralnosc potwierdzona dla 2 plikow.\n");
  // The integrity result is printed ahead of the report's paths. If that line is missing, find
  // gives npos, which is less than no position, so the check fails as well.
  EXPECT_LT(report_line, unpack.out.find("Raport lancucha dowodowego: ")) << unpack.out;
  // Unpacking writes to the same report name as verify did, so finding the target folder row shows
  // that the earlier report was replaced.
  const std::string unpacked = read_whole_file(root() / "x.raport-sprawdzenia.html");
  EXPECT_NE(unpacked.find("<td>Folder docelowy</td><td>" + path_to_utf8(root() / "cel") + "</td>"), std::string::npos);
}

TEST_F(CliCustodyTest, AReportThatCannotBeWrittenIsOnlyAWarning) {
  ASSERT_EQ(run("pack " + quoted(root() / "dane") + " -o " + quoted(root() / "x.kvip")).exit_code, 0);
  // A folder where the report file should go: the atomic write cannot replace it.
  std::filesystem::create_directories(root() / "x.raport-sprawdzenia.html" / "zajete");
  const testing::CliRun verify = run("verify " + quoted(root() / "x.kvip") + " --custody-report");
  // The archive itself is intact, and the exit code speaks for the archive, not for the report.
  EXPECT_EQ(verify.exit_code, 0) << verify.err;
  EXPECT_NE(verify.out.find("Integralnosc potwierdzona dla 2 plikow.\n"), std::string::npos);
  EXPECT_NE(verify.out.find("UWAGA: Nie zapisano raportu łańcucha dowodowego: "), std::string::npos) << verify.out;
  // When the HTML cannot be written, no PDF may be left on its own.
  EXPECT_FALSE(std::filesystem::exists(root() / "x.raport-sprawdzenia.pdf"));

  // The blocking folder is still in place, so this run meets the same failure and shows it as
  // JSON.
  const testing::CliRun json = run("verify " + quoted(root() / "x.kvip") + " --custody-report --json");
  const auto events = events_of(json.out);
  ASSERT_EQ(events.size(), 2u) << json.out;
  EXPECT_EQ(events[0]["event"], "warning");
  EXPECT_TRUE(events[0]["message"].get<std::string>().starts_with("Nie zapisano raportu łańcucha dowodowego: "));
  EXPECT_EQ(events[1]["ok"], true);
  // A program that reads only the result learns of the missing report there too.
  EXPECT_EQ(events[1]["report"]["warnings"], nlohmann::json::array({events[0]["message"]})) << json.out;
}

TEST_F(CliCustodyTest, PackWithoutTheFlagWritesNoReport) {
  const testing::CliRun pack = run("pack " + quoted(root() / "dane") + " -o " + quoted(root() / "x.kvip") + " --json");
  ASSERT_EQ(pack.exit_code, 0) << pack.err;
  const auto events = events_of(pack.out);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0]["report"].contains("custody"));
  EXPECT_FALSE(std::filesystem::exists(root() / "x.raport-utworzenia.html"));
  // A second archive name gives the second run report names of its own, apart from the x files
  // checked above.
  const testing::CliRun with = run("pack " + quoted(root() / "dane") + " -o " + quoted(root() / "y.kvip") +
                                   " --json --custody-report");
  const auto reported = events_of(with.out);
  ASSERT_EQ(reported.size(), 2u) << with.out;
  // For pack the result comes first and custody_report second, the reverse of verify, so the paths
  // are looked up in event 0.
  EXPECT_EQ(reported[0]["report"]["custody"],
            (nlohmann::json::array({path_to_utf8(root() / "y.raport-utworzenia.html"),
                                    path_to_utf8(root() / "y.raport-utworzenia.pdf")})));
  EXPECT_EQ(reported[1]["event"], "custody_report");
}

}  // namespace
}  // namespace kovra
