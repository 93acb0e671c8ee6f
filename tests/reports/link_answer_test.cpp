// The worker's answer read back by the launcher: both forms of a report and a link, unknown
// keys skipped, every other deviation refused with the reader's message, and the error each
// failure code stands for.
#include "core/reports/link_answer.hpp"

#include <gtest/gtest.h>

namespace kovra {
namespace {

// Checks both directions of the JSON exchange between write_link_worker_answer and
// link_worker_result. The first test pins the exact text written for a report, then reads that
// text and two other spellings back to the same report. The second feeds malformed answers and
// looks for a fragment of the message in an InvalidInput error. The third covers the numeric codes
// under `Err`, first as they are read and then as they are written.
TEST(LinkAnswerTest, ReportsReadBackInEitherForm) {
  Report written;
  report_add_link(written, "https://a.example/\"ż\"", "PDF — strona 2");
  report_add_note(written, "uwaga\n");
  const std::string text = write_link_worker_answer(written);
  EXPECT_EQ(text, R"({"Ok":{"links":[{"target":"https://a.example/\"ż\"","source":"PDF — strona 2"}],"notes":["uwaga\n"]}})");
  const std::string_view same_report[] = {
      text,
      R"( { "Ok" : { "notes" : ["uwaga\n"], "extra": {"a":[1,2]}, "links" : [ {"source":"PDF \u2014 strona 2","x":null,"target":"https://a.example/\"\u017c\""} ] } } )",
      R"({"Ok":[[["https://a.example/\"ż\"","PDF — strona 2"]],["uwaga\n"]]})",
  };
  for (const std::string_view answer : same_report) {
    const auto report = link_worker_result(answer);
    ASSERT_TRUE(report) << answer << ": " << report.error().message();
    EXPECT_EQ(report->links, written.links) << answer;
    EXPECT_EQ(report->notes, written.notes) << answer;
  }
}

TEST(LinkAnswerTest, DeviationsAreRefusedWithTheReadersMessage) {
  // An answer must be an object with exactly one of the two keys, so an empty object and one
  // holding both are refused alike. `Err` takes a pair whose code fits 0 to 255, which rules out
  // 300 and -1. A repeated key is an error rather than the last value winning, and so is text
  // after the closing brace.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "EOF while parsing"},
      {R"({"Ok":{"links":[]}})", "missing field `notes`"},
      {R"({"Ok":{"links":[],"notes":[],"notes":[]}})", "duplicate field `notes`"},
      {R"({"Ok":{"links":[{"target":"t"}],"notes":[]}})", "missing field `source`"},
      {R"({"Ok":{"links":{},"notes":[]}})", "a sequence"},
      {R"({"Ok":"x"})", "struct Report"},
      {R"({"Ok":{"links":[1],"notes":[]}})", "struct Link"},
      {R"({"Okay":1})", "`Ok` or `Err`"},
      {R"({})", "`Ok` or `Err`"},
      {R"([])", "`Ok` or `Err`"},
      {R"({"Err":[0,"a"],"Ok":{"links":[],"notes":[]}})", "`Ok` or `Err`"},
      {R"({"Err":[300,"x"]})", "u8"},
      {R"({"Err":[-1,"x"]})", "u8"},
      {R"({"Err":[0]})", "a tuple of size 2"},
      {R"({"Err":[0,"a","b"]})", "a tuple of size 2"},
      {R"({"Err":"x"})", "a tuple of size 2"},
      {R"({"Ok":{"links":[],"notes":[]}} x)", "line 1"},
      {R"({"Ok":{"links":[],"notes":["\x"]}})", "line 1"},
  };
  for (const auto& [answer, part] : cases) {
    const auto result = link_worker_result(answer);
    ASSERT_FALSE(result) << answer;
    EXPECT_EQ(result.error().kind(), ErrorKind::InvalidInput) << answer;
    EXPECT_NE(result.error().message().find(part), std::string::npos) << answer << ": " << result.error().message();
  }
  // The brackets balance and sit under the unknown key `x`, so nothing but their depth of 200 is
  // wrong. Skipping a value must therefore still count its nesting.
  const std::string deep = R"({"Ok":{"links":[],"notes":[],"x":)" + std::string(200, '[') + std::string(200, ']') + "}}";
  EXPECT_FALSE(link_worker_result(deep));
}

TEST(LinkAnswerTest, FailureCodesStandForTheirErrors) {
  EXPECT_EQ(link_worker_result(R"({"Err":[1,"cokolwiek"]})").error().kind(), ErrorKind::PasswordRequired);
  EXPECT_EQ(link_worker_result(R"({"Err":[2,"cokolwiek"]})").error().kind(), ErrorKind::WrongPassword);
  // Codes 1 and 2 above are recognised by number, whatever their text says. Code 7 has no kind of
  // its own, so the text becomes the message of an InvalidInput error, unchanged.
  const auto other = link_worker_result(R"({"Err":[7,"Nieobsługiwane: Analiza linków: PDF, TXT, HTML i URL."]})");
  EXPECT_EQ(other.error().kind(), ErrorKind::InvalidInput);
  EXPECT_EQ(other.error().message(), "Nieobsługiwane: Analiza linków: PDF, TXT, HTML i URL.");
  struct Case {
    Result<Report> result;
    std::string_view expected;
  };
  const Case written[] = {
      {std::unexpected(CoreError::password_required()), R"({"Err":[1,"Archiwum jest zaszyfrowane. Podaj hasło."]})"},
      {std::unexpected(CoreError::wrong_password()), R"({"Err":[2,"Nieprawidłowe hasło."]})"},
      {std::unexpected(CoreError::limit("Limit analizy: plik do 32 MB.")),
       R"({"Err":[0,"Przerwano ze względów bezpieczeństwa: Limit analizy: plik do 32 MB."]})"},
  };
  for (const Case& c : written) EXPECT_EQ(write_link_worker_answer(c.result), c.expected);
}

}  // namespace
}  // namespace kovra
