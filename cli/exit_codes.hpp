// Exit codes of kovra-cli and how an error reaches the user. 0 is success; 1 a bad command line
// or bad input; 2 a password, second factor or identity is missing or wrong; 3 tampering or an
// unsafe path; 4 damage; 5 input or output failed; 6 not ours, too new or not supported; 7 a
// safety limit; 8 cancelled. Scripts depend on these numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/output.hpp"
#include "core/base/error.hpp"

namespace kovra {

// An internal fault of the program (a broken invariant, an escaped exception) has no error kind
// and no code of its own: it ends with the generic failure code.
inline constexpr int kInternalFaultExitCode = 1;
inline constexpr std::string_view kInternalFaultCode = "internal";

// The "code" member of a JSON error event ("io", "not_kovra", ...).
std::string_view error_code_name(ErrorKind kind);
int exit_code_for(ErrorKind kind);

// JSON mode: one error event on standard output, with "path" when an I/O error names the file or
// folder it was about. Text mode: a line feed (it closes a progress
// line left open) and "Blad: " with the message on the error stream, then "Wskazowka: " with the
// hint when there is one (hints.hpp).
void report_error(CliOutput& output, const CoreError& error, const std::optional<std::string>& hint = std::nullopt);

// The same for an internal fault, on one line: "Blad: blad wewnetrzny programu: {text} ({cause})".
// Returns kInternalFaultExitCode.
int report_internal_fault(CliOutput& output, std::string_view text, std::string_view cause);

}  // namespace kovra
