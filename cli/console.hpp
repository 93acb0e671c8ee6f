// The process and console facilities of kovra-cli that differ per system: standard streams,
// the Ctrl+C handler and reading one line of standard input, hidden where it is a
// terminal. The system halves live in console_posix.cpp and console_windows.cpp; the cancel
// flag and the JSON-mode listener, which are the same everywhere, in console.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"

namespace kovra {

// Standard output and error carry exact bytes (no newline translation on Windows) and a
// Windows console shows them as UTF-8. A write to a pipe whose reader has gone, or past the
// process's file-size limit, fails instead of ending the process (natively SIGPIPE and SIGXFSZ
// are ignored; Windows has neither).
void prepare_standard_streams();

// Ctrl+C, Ctrl+Break, closing the console, log-off and shut-down (SIGINT, SIGTERM, SIGHUP
// natively) set the flag and nothing else: the running job stops at its next check. The flag
// must live until the process ends.
void install_cancel_handler(CancelFlag& flag);

enum class StdinEcho : std::uint8_t { Keep, Hide };

struct StdinLine {
  std::size_t length = 0;  // bytes stored, the line feed included when it fitted
  bool too_long = false;   // the line did not fit; the rest of it was read and dropped
  bool end = false;        // end of input before any byte
};

// Whether the process has a standard input at all (a closed descriptor or a null handle has
// none): Io with the system's error when it has not.
Status standard_input_present();

// Whether a person types on standard input (a terminal or console), not a file or a pipe.
bool standard_input_is_terminal();

// Reads standard input up to and including the first line feed, one byte at a time from a
// file or pipe (so nothing after the line is consumed), or as UTF-16 from a Windows console
// and stored as UTF-8. With Hide a terminal does not echo while reading; its mode is restored
// on every path. Fails with InvalidInput "Brak konsoli: ..." without a standard input, Io on
// a read error, and Cancelled when the cancel flag is set while it waits.
Result<StdinLine> read_stdin_line(std::span<char> buffer, StdinEcho echo, const CancelFlag& cancel);

// The one cancel flag of the process: set by the Ctrl+C handler and by a "cancel" line in JSON
// mode, never cleared, polled by every job this program runs.
CancelFlag& cancel_requested();

// A line that asks to cancel: "cancel" in any ASCII case with only white space around it.
bool is_cancel_line(std::string_view line);

// The JSON-mode listener: reads standard input line by line until it ends and sets the flag
// on a cancel line. Runs on its own thread, which is never joined.
void listen_for_cancel_lines(CancelFlag& flag);
void start_cancel_listener(CancelFlag& flag);

}  // namespace kovra
