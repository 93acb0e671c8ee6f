#include "cli/exit_codes.hpp"

#include <array>

namespace kovra {

namespace {

struct ErrorRow {
  std::string_view code;
  int exit_code;
};

// Indexed by ErrorKind.
constexpr std::array<ErrorRow, 14> kErrorRows = {{
    {"io", 5},
    {"not_kovra", 6},
    {"unsupported_version", 6},
    {"password_required", 2},
    {"wrong_password", 2},
    {"corrupted", 4},
    {"tampered", 3},
    {"unsafe_path", 3},
    {"cancelled", 8},
    {"invalid_input", 1},
    {"limit", 7},
    {"unsupported", 6},
    {"factor_required", 2},
    {"identity_required", 2},
}};

const ErrorRow& row_of(ErrorKind kind) { return kErrorRows.at(static_cast<std::size_t>(kind)); }

}  // namespace

std::string_view error_code_name(ErrorKind kind) { return row_of(kind).code; }

int exit_code_for(ErrorKind kind) { return row_of(kind).exit_code; }

void report_error(CliOutput& output, const CoreError& error) {
  const std::string message = error.message();
  if (output.json) {
    emit_json_line(output, CliEvent{
                               {"event", "error"},
                               {"ok", false},
                               {"code", error_code_name(error.kind())},
                               {"exit_code", exit_code_for(error.kind())},
                               {"message", message},
                           });
    return;
  }
  output.err.write("\nBlad: " + message + "\n");
}

}  // namespace kovra
