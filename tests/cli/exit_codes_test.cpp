/*
 * Pins what a caller of the program sees when a command fails: the code name, the exit code and
 * the printed message. Errors are made through the CoreError factories and given to report_error
 * with a captured output, which writes a JSON event to standard output or a text line to standard
 * error, depending on its mode. Scripts can rely on these values, so a changed row here means a
 * changed interface.
 */
#include "cli/exit_codes.hpp"

#include <gtest/gtest.h>

#include "tests/support/cli_streams.hpp"

namespace kovra {
namespace {

using testing::CapturedOutput;

TEST(CliExitCodesTest, EveryErrorKindHasItsCodeNameAndExitCode) {
  // Several kinds share an exit code: password_required and wrong_password both end with 2. Only
  // the code name tells them apart.
  struct Row {
    CoreError error;
    std::string_view code;
    int exit_code;
  };
  const Row rows[] = {
      {CoreError::io(std::make_error_code(std::errc::io_error)), "io", 5},
      {CoreError::not_kovra(), "not_kovra", 6},
      {CoreError::unsupported_version(9), "unsupported_version", 6},
      {CoreError::password_required(), "password_required", 2},
      {CoreError::wrong_password(), "wrong_password", 2},
      {CoreError::corrupted("x"), "corrupted", 4},
      {CoreError::tampered("x"), "tampered", 3},
      {CoreError::unsafe_path("x"), "unsafe_path", 3},
      {CoreError::cancelled(), "cancelled", 8},
      {CoreError::invalid_input("x"), "invalid_input", 1},
      {CoreError::limit("x"), "limit", 7},
      {CoreError::unsupported("x"), "unsupported", 6},
      {CoreError::factor_required("x"), "factor_required", 2},
      {CoreError::identity_required("x"), "identity_required", 2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(error_code_name(row.error.kind()), row.code);
    EXPECT_EQ(exit_code_for(row.error.kind()), row.exit_code) << row.code;
    // A fresh capture for each row, as the parser below accepts exactly one JSON value and would
    // throw on a second event.
    CapturedOutput captured(true);
    report_error(captured.output, row.error);
    const auto event = nlohmann::json::parse(captured.out.text());
    EXPECT_EQ(event["code"], row.code);
    EXPECT_EQ(event["exit_code"], row.exit_code);
    EXPECT_EQ(event["message"], row.error.message());
    EXPECT_EQ(captured.err.text(), "");
  }
}

TEST(CliExitCodesTest, JsonErrorEventsByteForByte) {
  CapturedOutput captured(true);
  report_error(captured.output, CoreError::wrong_password());
  report_error(captured.output, CoreError::cancelled());
  EXPECT_EQ(captured.out.text(),
            "{\"code\":\"wrong_password\",\"event\":\"error\",\"exit_code\":2,\"message\":\"Nieprawid\xC5\x82owe "
            "has\xC5\x82o.\",\"ok\":false}\n"
            "{\"code\":\"cancelled\",\"event\":\"error\",\"exit_code\":8,\"message\":\"Przerwano.\",\"ok\":false}\n");
}

// A name from an archive inside an error cannot steer the terminal; JSON escapes it already.
TEST(CliExitCodesTest, TextErrorLinesEscapeControls) {
  // The newline would let the archive's name print a "Blad:" line of its own, and the escape
  // sequence would clear the screen.
  const CoreError unsafe = CoreError::unsafe_path("..\x1b[2J\r/ok.txt\nBlad: nic");
  CapturedOutput text(false);
  report_error(text.output, unsafe);
  // The literal is split after \x9B because a hex escape takes in every hex digit that follows,
  // and the "c" and "e" of the next letters are such digits.
  EXPECT_EQ(text.err.text(),
            "\nBlad: Niebezpieczna \xC5\x9B" "cie\xC5\xBCka w archiwum: ..\\x1b[2J\\x0d/ok.txt\\x0aBlad: nic\n");
  CapturedOutput json(true);
  report_error(json.output, unsafe);
  EXPECT_EQ(json.out.text(), "{\"code\":\"unsafe_path\",\"event\":\"error\",\"exit_code\":3,\"message\":\"Niebezpieczna "
                             "\xC5\x9B" "cie\xC5\xBCka w archiwum: ..\\u001b[2J\\r/ok.txt\\nBlad: nic\",\"ok\":false}\n");
  // The program's own texts of several lines keep them.
  CapturedOutput own(false);
  // The line breaks of this message survive, but the escape character at its end is still made
  // visible.
  report_error(own.output, CoreError::invalid_input("Nieznane polecenie: x\n\nUzycie\x1b"));
  EXPECT_EQ(own.err.text(), "\nBlad: Nieznane polecenie: x\n\nUzycie\\x1b\n");
}

TEST(CliExitCodesTest, TextErrorLineClosesAProgressLineFirst) {
  CapturedOutput captured(false);
  report_error(captured.output, CoreError::invalid_input("Podaj archiwum."));
  // The leading newline is written even though no progress was shown before, so the message starts
  // on a line of its own in either case.
  EXPECT_EQ(captured.err.text(), "\nBlad: Podaj archiwum.\n");
  EXPECT_EQ(captured.out.text(), "");
}

}  // namespace
}  // namespace kovra
