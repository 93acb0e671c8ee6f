#include "cli/exit_codes.hpp"

#include <array>
#include <filesystem>
#include <string>

#include "core/base/text.hpp"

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

// A cause text comes from an exception: it must not break the one line it is shown on.
std::string one_line(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return line;
}

// `path`: the file or folder a failed operation was on, for a program that wants it without
// reading the message; none when the error names none.
void report(CliOutput& output, std::string_view code, int exit_code, const std::string& message,
            const std::filesystem::path& path = {}) {
  if (output.json) {
    CliEvent event{
        {"event", "error"}, {"ok", false}, {"code", code}, {"exit_code", exit_code}, {"message", message},
    };
    if (!path.empty()) event["path"] = path_to_utf8(path);
    emit_json_line(output, event);
    return;
  }
  output.err.write("\nBlad: " + message + "\n");
}

const ErrorRow& row_of(ErrorKind kind) { return kErrorRows.at(static_cast<std::size_t>(kind)); }

// Names inside a message (an unsafe path, a damaged entry) may come from an archive. Only the
// program's own refusals of the input may span several lines.
std::string shown_message(const CliOutput& output, const CoreError& error) {
  if (output.json) return error.message();
  const bool own_lines = error.kind() == ErrorKind::InvalidInput;
  return terminal_text(error.message(), own_lines ? LineFeeds::keep : LineFeeds::escape);
}

}  // namespace

std::string_view error_code_name(ErrorKind kind) { return row_of(kind).code; }

int exit_code_for(ErrorKind kind) { return row_of(kind).exit_code; }

void report_error(CliOutput& output, const CoreError& error, const std::optional<std::string>& hint) {
  report(output, error_code_name(error.kind()), exit_code_for(error.kind()), shown_message(output, error),
         error.io_path());
  if (hint && !output.json) output.err.write("Wskazowka: " + terminal_text(*hint, LineFeeds::escape) + "\n");
}

int report_internal_fault(CliOutput& output, std::string_view text, std::string_view cause) {
  std::string message = "blad wewnetrzny programu: " + one_line(text);
  if (!cause.empty()) message += " (" + one_line(cause) + ")";
  report(output, kInternalFaultCode, kInternalFaultExitCode, message);
  return kInternalFaultExitCode;
}

}  // namespace kovra
