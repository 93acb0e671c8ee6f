// Exit codes of kovra-cli and how an error reaches the user. 0 is success; 1 a bad command line
// or bad input; 2 a password, second factor or identity is missing or wrong; 3 tampering or an
// unsafe path; 4 damage; 5 input or output failed; 6 not ours, too new or not supported; 7 a
// safety limit; 8 cancelled. Scripts depend on these numbers.
#pragma once

#include <cstdint>
#include <string_view>

#include "cli/output.hpp"
#include "core/error.hpp"

namespace kovra {

// The "code" member of a JSON error event ("io", "not_kovra", ...).
std::string_view error_code_name(ErrorKind kind);
int exit_code_for(ErrorKind kind);

// JSON mode: one error event on standard output. Text mode: a line feed (it closes a progress
// line left open) and "Blad: " with the message on the error stream.
void report_error(CliOutput& output, const CoreError& error);

}  // namespace kovra
