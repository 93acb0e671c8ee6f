// The reports of unpack, verify, list and pack as the command line prints them, and the guard
// that turns an internal fault into one error line.
#include "cli/extract.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <new>
#include <vector>

#include "cli/exit_codes.hpp"
#include "cli/listing.hpp"
#include "cli/pack.hpp"
#include "cli/start.hpp"
#include "core/base/pipeline.hpp"
#include "core/base/text.hpp"
#include "tests/support/cli_streams.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/tar_builder.hpp"

namespace kovra {
namespace {

using testing::CapturedOutput;

// Sets three fields and leaves the rest at their defaults. The expected listings rely on that: a
// modified time of 0 prints as "-", and an unset digest leaves sha256 out of the JSON.
Entry entry(std::string path, EntryKind kind, std::uint64_t size = 0) {
  Entry made;
  made.path = std::move(path);
  made.kind = kind;
  made.size = size;
  return made;
}

// Comes back as the "protection" object in the JSON of a verification, where both flags are true
// and the factor list holds one name.
const ProbeSummary kPasswordProtection{ArchiveFormat::Kovra, true, true, "AES-256-GCM", {"keyfile"}};
// Also used for the RAR and tar.gz listings. Their output still names their own format, so the
// format shown is the listing's and not the one in this summary.
const ProbeSummary kNoProtection{ArchiveFormat::Tar, false, false, "bez szyfrowania", {}};

// A clean run that the tests then change one finding at a time. The values are picked for their
// printed form: 2048 bytes become "2,0 KB" with a decimal comma, and 1.234 seconds become "1.23"
// with a point. As verified equals files, the integrity line reads as confirmed unless a test
// changes one of the two.
ExtractReport sample_report() {
  ExtractReport report = new_extract_report(std::filesystem::path("cel"));
  report.files = 4;
  report.dirs = 2;
  report.bytes = 2048;
  report.verified = 4;
  report.threads = 8;
  report.seconds = 1.234;
  return report;
}

// The integrity line depends on three inputs: files, verified and mismatched. A mismatch goes
// first: with 3 of 4 verified and one bad name, just the bad name is printed and the exit code is
// 3. Without a mismatch the code stays 0, even when no file had a checksum, because a format
// without checksums is no failure. With zero files there is nothing to confirm, so no line
// appears.
TEST(CliExtractTest, IntegrityLineFollowsTheChecksums) {
  struct Case {
    std::uint64_t files;
    std::uint64_t verified;
    std::vector<std::string> mismatched;
    std::string line;
    int exit_code;
  };
  const std::string none = "Ten format nie zawiera sum kontrolnych plikow - integralnosci nie da sie potwierdzic.\n";
  const Case cases[] = {
      {4, 4, {}, "Integralnosc potwierdzona dla 4 plikow.\n", 0},
      {4, 3, {}, "Sumy kontrolne zgodne dla 3 z 4 plikow; pozostale pliki nie maja sum w archiwum - ich "
                 "integralnosci nie potwierdzono.\n", 0},
      {4, 0, {}, none, 0},
      {0, 0, {}, "", 0},
      {4, 3, {"a/b.txt"}, "NIEZGODNA SUMA KONTROLNA: a/b.txt\n", 3},
      // Every file of an own archive mismatched: it has checksums all the same.
      {2, 0, {"a/b.txt", "c.txt"}, "NIEZGODNA SUMA KONTROLNA: a/b.txt\nNIEZGODNA SUMA KONTROLNA: c.txt\n", 3},
  };
  for (const Case& c : cases) {
    ExtractReport report = sample_report();
    report.files = c.files;
    report.verified = c.verified;
    report.mismatched = c.mismatched;
    // Without a destination the text has no "Rozpakowano do" line, as for a verification, and
    // starts with the counts.
    report.destination.reset();
    EXPECT_EQ(extract_report_text(report),
              "Plikow: " + std::to_string(c.files) + ", folderow: 2, 2,0 KB w 1.23 s, watki: 8\n" + c.line);
    EXPECT_EQ(extract_exit_code(report), c.exit_code);
  }
}

// Fills each kind of finding once to pin the order of the lines as well as their wording. A new
// kind of finding needs its place in this expected text.
TEST(CliExtractTest, TextReportListsEveryFinding) {
  ExtractReport report = sample_report();
  report.signed_by = "Anna (abcd ef01 2345 6789 abcd ef01 2345 6789)";
  report.unsafe_paths = {"../zly"};
  report.links_skipped = {"link"};
  report.motw_applied = 3;
  report.renamed = {{"a.txt", std::filesystem::path("cel") / "a (2).txt"}};
  report.skipped = {"b.txt"};
  // The bytes E2 80 AE are U+202E, the right-to-left override, which makes a terminal draw the
  // rest of the name backwards and can disguise its extension. The report prints the mark as it is
  // and warns about it on a line of its own.
  report.suspicious = {"evil\xE2\x80\xAEtxt.exe"};
  report.warnings = {"uwaga"};
  // The separator inside this path depends on the platform, so the expected text takes it from the
  // same conversion and not from a literal.
  const std::string renamed = path_to_utf8(std::filesystem::path("cel") / "a (2).txt");
  EXPECT_EQ(extract_report_text(report), "Rozpakowano do: cel\n"
                                         "Plikow: 4, folderow: 2, 2,0 KB w 1.23 s, watki: 8\n"
                                         "Podpis nadawcy poprawny: Anna (abcd ef01 2345 6789 abcd ef01 2345 6789)\n"
                                         "Integralnosc potwierdzona dla 4 plikow.\n"
                                         "ZABLOKOWANO niebezpieczna sciezke: ../zly\n"
                                         "Pominieto dowiazanie: link\n"
                                         "Znacznik Mark-of-the-Web przeniesiony na 3 plikow.\n"
                                         "Zmieniono nazwe (plik juz istnial): a.txt -> " +
                                             renamed +
                                             "\n"
                                             "Pominieto: b.txt\n"
                                             "UWAGA - nazwa z ukrytymi znakami sterujacymi: evil\xE2\x80\xAEtxt.exe\n"
                                             "UWAGA: uwaga\n");
  // An unsafe path fails the run as a whole: exit code 3, and "ok" false in JSON.
  CapturedOutput json(true);
  // The four checksums match here, so the 3 comes from the unsafe path alone.
  EXPECT_EQ(cli_print_extract_report(json.output, "unpack", report, kPasswordProtection), 3);
  const auto event = nlohmann::json::parse(json.out.text());
  EXPECT_EQ(event["ok"], false);
  // A rename is a pair of old name and new path, and JSON carries it as an array of two strings
  // inside the outer array.
  EXPECT_EQ(event["report"]["renamed"], nlohmann::json::array({nlohmann::json::array({"a.txt", renamed})}));
  EXPECT_EQ(event["report"]["signed_by"], *report.signed_by);

  CapturedOutput text;
  EXPECT_EQ(cli_print_extract_report(text.output, "unpack", report, kPasswordProtection), 3);
  // In text mode the error stream gets a single newline and no message, even though the run fails
  // with 3; the findings themselves are part of the report.
  EXPECT_EQ(text.err.text(), "\n");
}

// Every name a report shows comes from the archive (or lands where it says): escaped in text,
// and the JSON report stays as it was, escaped by JSON itself.
TEST(CliExtractTest, NamesInTheTextReportCannotSteerTheTerminal) {
  // Holds an ESC sequence that would set the window title, BEL, CR and U+009B, the one-character
  // form of ESC [, which UTF-8 writes as C2 9B. The literal is split before "2J" because a hex
  // escape takes in as many hex digits as follow, and \x9B2 would be a different, too large value.
  const std::string hostile = "a\x1b]0;x\x07\rb\xC2\x9B" "2J";
  // U+009B is escaped by its code point, as \x9b, and not as its two bytes. CR becomes \x0d, so no
  // short escape such as \r is used in the text.
  const std::string shown = "a\\x1b]0;x\\x07\\x0db\\x9b" "2J";
  ExtractReport report = sample_report();
  report.destination = std::filesystem::path("cel");
  report.signed_by = hostile;
  report.mismatched = {hostile};
  report.unsafe_paths = {hostile};
  report.links_skipped = {hostile};
  report.renamed = {{hostile, std::filesystem::path("cel") / "b"}};
  report.skipped = {hostile};
  // The override mark is added to show that both rules hold in one name: controls are escaped
  // while the mark stays readable as it was.
  report.suspicious = {hostile + "\xE2\x80\xAE"};
  report.warnings = {hostile + ": uwaga"};
  const std::string text = extract_report_text(report);
  // The test for c >= 0 matters where char is signed: bytes of a multi-byte UTF-8 character are
  // negative there and would otherwise count as below 0x20. Newline is the one control allowed,
  // since it ends the report's own lines. C1 controls are not seen by this check; the expected
  // lines below cover them.
  EXPECT_TRUE(std::ranges::none_of(text, [](char c) { return (c >= 0 && c < 0x20 && c != '\n') || c == 0x7F; }))
      << text;
  for (const std::string& line : {"NIEZGODNA SUMA KONTROLNA: " + shown, "ZABLOKOWANO niebezpieczna sciezke: " + shown,
                                  "Pominieto dowiazanie: " + shown, "Pominieto: " + shown,
                                  "Podpis nadawcy poprawny: " + shown, "UWAGA: " + shown + ": uwaga",
                                  "UWAGA - nazwa z ukrytymi znakami sterujacymi: " + shown + "\xE2\x80\xAE",
                                  "Zmieniono nazwe (plik juz istnial): " + shown + " -> "}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  CapturedOutput json(true);
  cli_print_extract_report(json.output, "unpack", report, kPasswordProtection);
  // JSON escapes C0 controls; a C1 control stays as its UTF-8 bytes, as before.
  EXPECT_NE(json.out.text().find("\"mismatched\":[\"a\\u001b]0;x\\u0007\\rb\xC2\x9B" "2J\"]"), std::string::npos)
      << json.out.text();
}

// Controls are escaped inside the row, while a hidden direction mark stays in the row and is
// reported once more after the total, where it is not lost among many rows.
TEST(CliExtractTest, ListingEscapesNamesAndFlagsHiddenMarks) {
  ArchiveListing listing;
  listing.format = ArchiveFormat::Tar;
  listing.entries.push_back(entry("zly\x1b[2J.txt", EntryKind::File));
  // Split for the same reason as above: the "f" that follows is a hex digit and would be read as
  // part of the escape.
  listing.entries.push_back(entry("faktura\xE2\x80\xAE" "fdp.exe", EntryKind::File));
  listing.entries.push_back(entry("zwykly.txt", EntryKind::File));
  const ArchiveContents contents(std::move(listing));
  CapturedOutput text;
  ASSERT_TRUE(print_archive_contents(text.output, contents, kNoProtection));
  EXPECT_EQ(text.out.text(), "Format: TAR   Szyfrowanie: bez szyfrowania\n"
                             "     Rozmiar  Zmodyfikowano     Sciezka\n"
                             "         0 B  -                 zly\\x1b[2J.txt\n"
                             "         0 B  -                 faktura\xE2\x80\xAE" "fdp.exe\n"
                             "         0 B  -                 zwykly.txt\n"
                             "Razem: 3 plikow, 0 B\n"
                             "UWAGA - nazwa z ukrytymi znakami sterujacymi: faktura\xE2\x80\xAE" "fdp.exe\n");
  CapturedOutput json(true);
  ASSERT_TRUE(print_archive_contents(json.output, contents, kNoProtection));
  // The keys come in alphabetical order, so sha256 would stand between path and size. Matching the
  // two side by side therefore also shows that an entry without a digest leaves the key out.
  EXPECT_NE(json.out.text().find(R"({"attributes":0,"created":0,"first_frame":0,"frames":0,"kind":"file",)"
                                 R"("modified":0,"offset":0,"path":"zly\u001b[2J.txt","size":0})"),
            std::string::npos)
      << json.out.text();
}

TEST(CliExtractTest, JsonReportOfAVerification) {
  ExtractReport report = sample_report();
  report.destination.reset();
  // JSON has no infinity, so a duration that is not finite must come out as null and keep the line
  // parseable.
  report.seconds = std::numeric_limits<double>::infinity();
  CapturedOutput json(true);
  EXPECT_EQ(cli_print_extract_report(json.output, "verify", report, kPasswordProtection), 0);
  // Two unset fields are treated differently: destination stays in the line as null, while
  // signed_by is missing altogether. A program that reads the report has to allow for both.
  EXPECT_EQ(json.out.text(),
            R"({"command":"verify","event":"result","ok":true,"protection":{"encrypted":true,"encryption":"AES-256-GCM",)"
            R"("factors":["keyfile"],"format":"kovra","names_hidden":true},"report":{"bytes":2048,"destination":null,"dirs":2,)"
            R"("files":4,"links_skipped":[],"mismatched":[],"motw_applied":0,"motw_failed":0,"renamed":[],)"
            R"("seconds":null,"skipped":[],"suspicious":[],"threads":8,"unsafe_paths":[],"verified":4,"warnings":[]}})"
            "\n");
  // In JSON mode the error stream stays empty, without the newline that text mode writes there.
  EXPECT_EQ(json.err.text(), "");
}

// The listing's warnings come before the table, and a folder shows "<folder>" in place of a size.
// Folders are not counted in the total: two entries give "1 plikow".
TEST(CliExtractTest, ListingOfAnotherFormatShowsItsWarningsAndFolders) {
  ArchiveListing listing;
  listing.format = ArchiveFormat::Rar;
  listing.warnings = {"rozmiary znane po rozpakowaniu"};
  listing.entries.push_back(entry("folder", EntryKind::Dir));
  listing.entries.push_back(entry("folder/a.txt", EntryKind::File));
  const ArchiveContents contents(std::move(listing));
  CapturedOutput text;
  ASSERT_TRUE(print_archive_contents(text.output, contents, kNoProtection));
  EXPECT_EQ(text.out.text(), "Format: RAR   Szyfrowanie: bez szyfrowania\n"
                             "UWAGA: rozmiary znane po rozpakowaniu\n"
                             "     Rozmiar  Zmodyfikowano     Sciezka\n"
                             "    <folder>  -                 folder\n"
                             "         0 B  -                 folder/a.txt\n"
                             "Razem: 1 plikow, 0 B\n");
  CapturedOutput json(true);
  ASSERT_TRUE(print_archive_contents(json.output, contents, kNoProtection));
  const auto event = nlohmann::json::parse(json.out.text());
  EXPECT_EQ(event["format"], "rar");
  EXPECT_EQ(event["warnings"], nlohmann::json::array({"rozmiary znane po rozpakowaniu"}));
  EXPECT_FALSE(event["entries"][1].contains("sha256"));
}

// The listing's JSON line is written entry by entry; it must stay byte for byte the line that
// printing the whole result event as one value gives, for small listings and for listings longer
// than one written piece, with every kind of name and with warnings given before the listing.
TEST(CliExtractTest, ListingJsonIsWrittenAsItsWholeEventWouldBe) {
  // Builds the expected line the simple way, with the complete event in memory, so that the
  // piecewise writer has something independent to be compared with.
  const auto whole_event = [](const ArchiveContents& contents, const ProbeSummary& protection, CliOutput& output) {
    // Started as an array so that a listing without entries gives [] and not null.
    CliEvent entries = CliEvent::array();
    for (const Entry& listed : contents_entries(contents)) entries.push_back(entry_json(listed));
    return json_line_text(CliEvent{
               {"command", "list"},
               {"event", "result"},
               {"ok", true},
               {"format", archive_format_name(contents_format(contents))},
               {"encryption", cipher_suite_label(contents)},
               {"protection", probe_summary_json(protection)},
               {"total_size", listing_total_size(contents)},
               {"warnings", result_warnings(std::get<ArchiveListing>(contents).warnings, output)},
               {"entries", std::move(entries)},
           }) +
           "\n";
  };
  Entry hashed = entry("a/\"cytat\" zażółć.txt", EntryKind::File, 12);
  // This entry fills the fields that entry() leaves at zero or unset, and its name has quotes,
  // which JSON must escape, and letters beyond ASCII.
  hashed.sha256.emplace().fill(std::byte{0xee});
  hashed.attributes = 32;
  hashed.modified = 133'000'000'000'000'000;
  std::vector<Entry> many;
  // One such entry takes about 130 bytes of JSON, so 20,000 of them make more than two and a half
  // million bytes and the writer has to hand over several pieces.
  for (int i = 0; i < 20'000; ++i) many.push_back(entry("folder/plik-" + std::to_string(i) + ".bin", EntryKind::File, 7));
  struct Case {
    std::string what;
    std::vector<Entry> entries;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"names of every kind",
       {hashed, entry("folder", EntryKind::Dir), entry("zly\x1b[2J\xff.txt", EntryKind::File, 3)},
       {"rozmiary znane po rozpakowaniu"}},
      {"longer than one piece", many, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveListing listing;
    listing.format = ArchiveFormat::TarGz;
    listing.entries = c.entries;
    listing.warnings = c.warnings;
    const ArchiveContents contents(std::move(listing));
    CapturedOutput json(true);
    // Added before printing, because the event's warnings join those already held by the output
    // with those of the listing.
    json.output.warnings.push_back("podano haslo");
    ASSERT_TRUE(print_archive_contents(json.output, contents, kNoProtection));
    EXPECT_EQ(json.out.text(), whole_event(contents, kNoProtection, json.output));
  }
}

// A TAR listing is written as its members are found. Damage met early shows nothing, as a
// listing that fails before it prints; met after rows were written, the rows stay and the JSON
// line begun is ended, so that the error event after it stands on a line of its own.
TEST(CliExtractTest, ListingOfADamagedStreamEndsWhatItWrote) {
  struct Case {
    std::string what;
    int members;
    bool json;
  };
  // More members than one written piece holds, as rows and as JSON.
  const int many = 40'000;
  const Case cases[] = {
      {"text, damage in the first piece", 3, false},
      {"JSON, damage in the first piece", 3, true},
      {"text, damage after a piece was written", many, false},
      {"JSON, damage after a piece was written", many, true},
  };
  const testing::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TarBuilder tar;
    // These members are empty, so each one adds little to the file but a full row or JSON entry to
    // the output.
    for (int i = 0; i < c.members; ++i) tar.file("plik-" + std::to_string(i), "");
    tar.file("ostatni", "abc");
    const auto path = dir.path() / "cut.tar";
    const std::string whole = tar.text();
    // Tar data lies in blocks of 512 bytes, so taking off 511 leaves a single byte of the final
    // block and the earlier members stay readable. The temporary stream is flushed and closed at
    // the end of this statement, before the file is opened again below. Each case overwrites the
    // same file.
    std::ofstream(path, std::ios::binary) << whole.substr(0, whole.size() - 511);  // cut inside the last member
    const auto contents = open_archive_for_extraction(path, {});
    // Opening succeeds in spite of the cut: the damage is met while the members are being listed,
    // which is why the error is expected from the printing call.
    ASSERT_TRUE(contents.has_value()) << contents.error().message();
    CapturedOutput shown(c.json);
    const auto printed = print_archive_contents(shown.output, *contents, kNoProtection);
    ASSERT_FALSE(printed.has_value());
    EXPECT_EQ(printed.error().kind(), ErrorKind::Corrupted);
    const std::string text = shown.out.text();
    // With three members the first piece was still being held when the error came, so it is
    // dropped and the caller can print just the error.
    if (c.members < many) {
      EXPECT_EQ(text, "");
      continue;
    }
    EXPECT_NE(text.find("plik-0"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\n"));
    // The "ok" key and the "Razem:" line come after the entries, so a reader who finds neither
    // knows that the listing was not finished.
    EXPECT_EQ(text.find(c.json ? "\"ok\"" : "Razem:"), std::string::npos);
  }
}

// The largest value less 1, plus 5, would wrap around to 3 in 64 bits. The sum must stop at the
// top instead, and the folder that follows must not move it from there.
TEST(CliExtractTest, TotalSizeStopsAtTheLargestValue) {
  ArchiveListing listing;
  listing.entries.push_back(entry("a", EntryKind::File, std::numeric_limits<std::uint64_t>::max() - 1));
  listing.entries.push_back(entry("b", EntryKind::File, 5));
  listing.entries.push_back(entry("d", EntryKind::Dir, 7));
  EXPECT_EQ(listing_total_size(ArchiveContents(std::move(listing))), std::numeric_limits<std::uint64_t>::max());
}

TEST(CliExtractTest, PackSummaryText) {
  PackResult result;
  result.output = std::filesystem::path("x.kvip.001");
  result.parts = {std::filesystem::path("x.kvip.001"), std::filesystem::path("x.kvip.002")};
  result.files = 3;
  result.dirs = 1;
  // With no input bytes the ratio would divide by zero; it is shown as 100.0%, and the speed as 0
  // B/s.
  result.bytes_in = 0;
  result.bytes_out = 2048;
  result.encryption = "AES-256-GCM";
  result.seconds = 0.5;
  result.threads = 2;
  result.changed = {"a.txt"};
  result.skipped = {"b\x1b[2J.txt (urzadzenie lub potok)"};
  result.warnings = {"w"};
  // Further volumes are indented by ten spaces to stand under the first path. The skipped entry
  // already carries its reason in brackets, and the whole string is escaped, not just the name.
  EXPECT_EQ(pack_result_text(result), "Zapisano: x.kvip.001\n"
                                      "          x.kvip.002\n"
                                      "Format: Kovra, plikow: 3, folderow: 1, 0 B -> 2,0 KB (100.0%), szyfrowanie: "
                                      "AES-256-GCM\n"
                                      "Czas: 0.50 s (0 B/s), watki: 2\n"
                                      "Pominieto: b\\x1b[2J.txt (urzadzenie lub potok)\n"
                                      "UWAGA - plik zmienil sie w trakcie pakowania: a.txt\n"
                                      "UWAGA: w\n");
  const auto json = pack_result_json(result);
  // Optional parts that were not set are left out of the object and do not appear as null.
  EXPECT_FALSE(json.contains("signed_by"));
  EXPECT_FALSE(json.contains("custody"));
  EXPECT_EQ(json["parts"], nlohmann::json::array({"x.kvip.001", "x.kvip.002"}));
}

TEST(CliExtractTest, InternalFaultsEndWithOneErrorLine) {
  CapturedOutput text;
  // The return type is written out because a body that just throws would otherwise be deduced as
  // returning void.
  const int code = run_reporting_faults(text.output, []() -> int {
    // The newline in the detail must become a space, or the report would take two lines. The
    // detail merely begins like an allocation failure, and that is not enough to be treated as
    // one.
    throw PipelineFault(kFaultWorkerThread, "std::bad_alloc\nwith a second line");
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(text.err.text(), "\nBlad: blad wewnetrzny programu: watek roboczy (std::bad_alloc with a second line)\n");
  EXPECT_EQ(text.out.text(), "");

  CapturedOutput json(true);
  // With an empty detail the message ends after the name of the fault, without empty brackets.
  EXPECT_EQ(run_reporting_faults(json.output, []() -> int { throw PipelineFault(kFaultTokens, ""); }), 1);
  EXPECT_EQ(json.out.text(), R"({"code":"internal","event":"error","exit_code":1,)"
                             R"("message":"blad wewnetrzny programu: kanal zetonow","ok":false})"
                             "\n");
  // A body that returns normally keeps its own exit code, here 3, and the guard changes nothing.
  EXPECT_EQ(run_reporting_faults(json.output, [] { return 3; }), 3);
}

// Memory that runs out, on the command's thread or in a worker, is the limit error of its kind.
TEST(CliExtractTest, MemoryThatRunsOutIsALimitErrorNotAnInternalFault) {
  const std::vector<std::function<int()>> bodies = {
      []() -> int { throw std::bad_alloc(); },
      []() -> int { throw PipelineFault(kFaultWorkerThread, std::bad_alloc().what()); },
  };
  for (const auto& body : bodies) {
    CapturedOutput text;
    EXPECT_EQ(run_reporting_faults(text.output, body), exit_code_for(ErrorKind::Limit));
    EXPECT_NE(text.err.text().find(kOutOfMemoryText), std::string::npos) << text.err.text();
    EXPECT_EQ(text.err.text().find("wewnetrzny"), std::string::npos) << text.err.text();
  }
}

}  // namespace
}  // namespace kovra
