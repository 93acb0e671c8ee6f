// The link-analysis session: answers merged by path, implausible answers and answers over the
// shared budget stored as their errors without a charge, the record JSON, the report rows with
// waiting files, the guard against saving a report over an analysed file, and the case data
// limits at their boundaries.
#include "core/reports/link_session.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/scratch.hpp"

namespace kovra {
namespace {

// The size and both times are fixed, so the expected JSON can be written out in full and only the
// name and the result vary.
LinkRecord record_of(LinkResult result, std::string name = "a.txt") {
  return {std::uint64_t{12}, std::move(name), "2026-01-02 03:04", "2026-01-02 03:05:06 UTC+01:00", std::move(result)};
}

// Fills the vectors directly instead of going through report_add_link and report_add_note, so a
// report can be built past the limits those would apply. The first note is exactly `note`, which
// lets a case set its length; later ones get their index added to stay distinct.
Report report_with(std::size_t links, std::size_t notes, std::string source = "Tekst", std::string note = "n") {
  Report report;
  for (std::size_t i = 0; i < links; ++i) report.links.push_back({"http://h" + std::to_string(i), source});
  for (std::size_t i = 0; i < notes; ++i) report.notes.push_back(i == 0 ? note : note + std::to_string(i));
  return report;
}

std::string json_of(const LinkRecord& record) {
  std::string out;
  write_link_record_json(record, out);
  return out;
}

// Each file starts without a record, which is the waiting state that merge_link_results ends.
LinkSession session_of(std::initializer_list<std::filesystem::path> paths) {
  LinkSession session;
  for (const auto& path : paths) session.files.push_back({path, std::nullopt});
  return session;
}

// Gives null when the record holds a report. The file must already have a record, because an empty
// optional is dereferenced here without a check; an index past the end throws from at().
const std::string* error_of(const LinkSession& session, std::size_t index) {
  return std::get_if<std::string>(&session.files.at(index).record->result);
}

TEST(LinkSessionTest, RecordJsonIsCompactWithOkOrErr) {
  Report report;
  report_add_link(report, "https://a.example/\"", "HTML");
  report_add_note(report, "uwaga\n");
  EXPECT_EQ(json_of(record_of(report)),
            R"({"name":"a.txt","bytes":12,"modified":"2026-01-02 03:04","scanned":"2026-01-02 03:05:06 UTC+01:00",)"
            R"("result":{"Ok":{"links":[{"target":"https://a.example/\"","source":"HTML"}],"notes":["uwaga\n"]}}})");
  LinkRecord failed = record_of(std::string("Błąd \x01"));
  failed.bytes.reset();
  EXPECT_EQ(json_of(failed), R"({"name":"a.txt","bytes":null,"modified":"2026-01-02 03:04",)"
                             R"("scanned":"2026-01-02 03:05:06 UTC+01:00","result":{"Err":"Błąd \u0001"}})");
}

TEST(LinkSessionTest, AnswerForAPathNotInTheSessionChangesNothing) {
  LinkSession session = session_of({"/docs/a.txt"});
  merge_link_results(session, "/docs/b.txt", record_of(Report{}));
  EXPECT_FALSE(session.files[0].record);
  EXPECT_EQ(session.report_bytes, 0u);
  // The doubled slash and the "." still name /docs/a.txt, so paths are compared by their normal
  // form and not by their spelling.
  merge_link_results(session, "/docs//./a.txt", record_of(Report{}));
  EXPECT_TRUE(session.files[0].record);
}

TEST(LinkSessionTest, ImplausibleAnswersAreStoredAsAnErrorWithoutCharge) {
  struct Case {
    const char* name;
    LinkResult result;
    bool plausible;
  };
  // These 26 letters take only 52 bytes but weigh ten each, 260 in all. The case is refused
  // because the note limit of 256 counts weight, not bytes.
  std::string twenty_six_letters;
  for (int i = 0; i < 26; ++i) twenty_six_letters += "ą";
  const Case cases[] = {
      {"256 links", report_with(256, 0), true},
      {"257 links", report_with(257, 0), false},
      {"32 notes", report_with(0, 32), true},
      {"33 notes", report_with(0, 33), false},
      {"source of 64", report_with(1, 0, std::string(64, 's')), true},
      {"source of 65", report_with(1, 0, std::string(65, 's')), false},
      {"note of 256", report_with(0, 1, "", std::string(256, 'n')), true},
      {"note of 257", report_with(0, 1, "", std::string(257, 'n')), false},
      {"note of 26 letters outside ASCII", report_with(0, 1, "", twenty_six_letters), false},
      {"error of 1024", std::string(1024, 'e'), true},
      {"error of 1025", std::string(1025, 'e'), false},
  };
  // A new session for each case keeps the charge of one from hiding a missing charge in the next.
  for (const Case& c : cases) {
    LinkSession session = session_of({"/docs/a.txt"});
    merge_link_results(session, "/docs/a.txt", record_of(c.result));
    const std::string* error = error_of(session, 0);
    // An error alone does not mean refusal: the case with 1024 bytes stores the worker's own error
    // text and is plausible. Only the fixed text marks an answer that was replaced.
    const bool refused = error != nullptr && *error == kImplausibleAnswerError;
    EXPECT_EQ(!refused, c.plausible) << c.name;
    // A refused answer leaves the counter at zero, and an accepted one must raise it, even when it
    // is an error.
    EXPECT_EQ(session.report_bytes == 0, refused) << c.name;
  }
}

TEST(LinkSessionTest, SharedBudgetChargesTheLargerOfJsonAndWeight) {
  // A record whose JSON is exactly `size` bytes.
  const auto sized = [](std::size_t size) {
    // The JSON is measured with an empty name, then the name is filled with as many one-byte
    // letters as are lacking. `size` must not be below that first length, or the unsigned
    // subtraction wraps round.
    LinkRecord record = record_of(Report{}, "");
    record.name = std::string(size - json_of(record).size(), 'x');
    return record;
  };
  LinkSession session = session_of({"/docs/a.txt", "/docs/b.txt"});
  // Leaves room for 600 bytes but not for 700: 8,388,000 + 700 = 8,388,700 is refused and stored
  // as the budget error, while 8,388,000 + 600 = 8,388,600 is charged. The refusal of the first
  // file does not block the second.
  session.report_bytes = 8'388'000;
  merge_link_results(session, "/docs/a.txt", sized(700));
  EXPECT_EQ(*error_of(session, 0), kSessionBudgetError);
  EXPECT_EQ(session.report_bytes, 8'388'000u);
  merge_link_results(session, "/docs/b.txt", sized(600));
  EXPECT_EQ(error_of(session, 1), nullptr);
  EXPECT_EQ(session.report_bytes, 8'388'600u);
  // Analysing again replaces the record; the earlier charge stays counted.
  merge_link_results(session, "/docs/b.txt", sized(200));
  // The total would be 8,388,600 + 200 = 8,388,800, over the budget. Had the 600 of the replaced
  // record been given back, the new one would have fitted.
  EXPECT_EQ(*error_of(session, 1), kSessionBudgetError);
  EXPECT_EQ(session.report_bytes, 8'388'600u);

  // A total equal to the budget is still accepted; only one above it is refused.
  LinkSession full = session_of({"/docs/a.txt"});
  full.report_bytes = kLinkSessionBudget - 600;
  merge_link_results(full, "/docs/a.txt", sized(600));
  EXPECT_EQ(error_of(full, 0), nullptr);
  EXPECT_EQ(full.report_bytes, kLinkSessionBudget);

  // Letters outside ASCII weigh ten each, more than their two bytes of JSON.
  LinkSession heavy = session_of({"/docs/a.txt"});
  std::string name;
  for (int i = 0; i < 1000; ++i) name += "ż";
  merge_link_results(heavy, "/docs/a.txt", record_of(std::string("e"), name));
  // The name weighs 1000 × 10 and the error text 1, which makes 10,001. The two times add nothing
  // to the weight, and the JSON, at a little over 2,000 bytes, is the smaller of the two.
  EXPECT_EQ(heavy.report_bytes, 10'001u);
}

TEST(LinkSessionTest, RowsListWaitingFilesOnlyWhenAsked) {
  testing::ScratchDir scratch;
  const auto waiting = scratch.path() / "czeka.txt";
  std::ofstream(waiting) << "12345";
  // This file is never created, so its row has to be built without a size or a time from the disk.
  const auto gone = scratch.path() / "brak.txt";
  LinkSession session = session_of({"/docs/a.txt", waiting, gone});
  merge_link_results(session, "/docs/a.txt", record_of(Report{}));

  // A missing file still counts as pending, and the order is that of the session.
  EXPECT_EQ(pending_link_files(session), (std::vector<std::filesystem::path>{waiting, gone}));
  ASSERT_EQ(finished_link_rows(session).size(), 1u);
  std::vector<LinkRecord> rows;
  // The loop has no step of its own: next_link_report_row moves `at` forward and returns an empty
  // value after the last row. The last argument asks for the waiting files too.
  for (std::size_t at = 0; auto row = next_link_report_row(session, at, true);) rows.push_back(std::move(*row));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "a.txt");
  EXPECT_EQ(rows[1].name, "czeka.txt");
  // The size of a waiting file comes from the disk, here the five bytes written above.
  EXPECT_EQ(rows[1].bytes, 5u);
  EXPECT_EQ(rows[1].scanned, "nie analizowano");
  EXPECT_EQ(std::get<std::string>(rows[1].result), "Nie analizowano — plik oczekuje w kolejce.");
  EXPECT_EQ(rows[2].name, "brak.txt");
  EXPECT_EQ(rows[2].bytes, std::nullopt);
  EXPECT_EQ(rows[2].modified, "-");
}

TEST(LinkSessionTest, AReportMayNotReplaceAnAnalysedFile) {
  testing::ScratchDir scratch;
  const auto analysed = scratch.path() / "dowod.pdf";
  const auto other = scratch.path() / "raport.html";
  std::ofstream(analysed) << "x";
  std::ofstream(other) << "y";
  const LinkSession session = session_of({analysed});
  EXPECT_TRUE(link_session_contains_path(session, analysed));
  EXPECT_TRUE(link_session_contains_path(session, scratch.path() / "." / "dowod.pdf"));
  EXPECT_FALSE(link_session_contains_path(session, other));
  // A target that does not exist yet is simply not in the session, so a report can be saved under
  // a new name.
  EXPECT_FALSE(link_session_contains_path(session, scratch.path() / "nowy.html"));
  std::error_code no_links;
  std::filesystem::create_symlink(analysed, scratch.path() / "skrot.pdf", no_links);
  // Creating a symbolic link can fail, for example on Windows without the needed right; the check
  // is then skipped instead of failing the test.
  if (!no_links) {
    // The link leads to the analysed file, so saving through it would overwrite that file although
    // the names differ.
    EXPECT_TRUE(link_session_contains_path(session, scratch.path() / "skrot.pdf"));
  }
}

TEST(LinkSessionTest, CaseDataLimitsAtTheirBoundaries) {
  struct Case {
    const char* name;
    CaseForm form;
    std::optional<ErrorKind> error;
  };
  // Takes a pointer to a member, so one helper can set any single field and leave the others
  // empty. A refusal then comes from that field alone.
  const auto with = [](auto field, std::string value) {
    CaseForm form;
    form.*field = std::move(value);
    return form;
  };
  // Header fields are limited to 2048 bytes and refuse control characters, including U+0085 in its
  // two-byte form, with InvalidInput. The long fields have a limit in bytes and give Limit; line
  // feeds are allowed in the mail, as the case made only of them shows.
  const Case cases[] = {
      {"empty", CaseForm{}, std::nullopt},
      {"title of 2048", with(&CaseForm::title, std::string(2048, 't')), std::nullopt},
      {"received of 2049", with(&CaseForm::received, std::string(2049, 't')), ErrorKind::InvalidInput},
      {"line feed", with(&CaseForm::sender, "a\nb"), ErrorKind::InvalidInput},
      {"tab", with(&CaseForm::subject, "a\tb"), ErrorKind::InvalidInput},
      {"delete", with(&CaseForm::institution, "a\x7F"), ErrorKind::InvalidInput},
      {"C1 control", with(&CaseForm::addressee, "a\xC2\x85"), ErrorKind::InvalidInput},
      {"Polish letters", with(&CaseForm::title, "Sąd Okręgowy"), std::nullopt},
      {"notes of 64 KiB", with(&CaseForm::notes, std::string(65'536, 'n')), std::nullopt},
      {"notes over 64 KiB", with(&CaseForm::notes, std::string(65'537, 'n')), ErrorKind::Limit},
      {"mail of 1 MiB with lines", with(&CaseForm::mail, std::string(1'048'576, '\n')), std::nullopt},
      {"source over 1 MiB", with(&CaseForm::source, std::string(1'048'577, 's')), ErrorKind::Limit},
  };
  for (const Case& c : cases) {
    const Status status = check_report_field_limits(c.form);
    // Success is turned into an empty optional, so accepted and refused forms are compared with
    // the same expression.
    EXPECT_EQ(status ? std::nullopt : std::optional(status.error().kind()), c.error) << c.name;
  }
  EXPECT_EQ(check_report_field_limits(with(&CaseForm::title, "\x01")).error().detail(),
            "Pole nagłówka jest za długie lub zawiera NUL.");
  EXPECT_EQ(check_report_field_limits(with(&CaseForm::mail, std::string(1'048'577, 'm'))).error().detail(),
            "Treść raportu jest za długa: notatki do 64 KiB, e-mail i źródło po 1 MiB.");
}

}  // namespace
}  // namespace kovra
