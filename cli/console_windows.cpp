/*
 * Reads one line of standard input and turns console control events into a cancel flag, through
 * the Win32 console API. read_stdin_line picks the path: if GetConsoleMode accepts the handle, the
 * line is read as UTF-16 with echo optionally off, otherwise byte by byte. Both paths fill the
 * caller's buffer and report length, overflow and end of input in a StdinLine. The control handler
 * and the exit routine take no context argument, so the flag and the saved code page are globals.
 */
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "cli/console.hpp"
#include "core/crypto/secret.hpp"

namespace kovra {

namespace {

CancelFlag* g_cancel_flag = nullptr;
UINT g_saved_output_cp = 0;

// Windows calls this on a thread of its own, so it only stores to the flag. Returning TRUE marks
// the event as handled, which keeps the default handler from ending the process on Ctrl+C.
BOOL WINAPI on_console_control(DWORD) {
  if (g_cancel_flag != nullptr) g_cancel_flag->store(1);
  return TRUE;
}

void restore_output_code_page() {
  if (g_saved_output_cp != 0) SetConsoleOutputCP(g_saved_output_cp);
}

// Turns console echo off for its lifetime when the handle is a console.
class ConsoleEchoOff {
 public:
  // Only the echo bit is cleared from the mode the caller read, so line input and the other
  // settings stay as they were; the destructor puts the whole saved mode back.
  ConsoleEchoOff(HANDLE input, DWORD mode, bool wanted) : input_(input), saved_(mode), active_(wanted) {
    if (active_) SetConsoleMode(input_, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  }
  ~ConsoleEchoOff() {
    if (active_) SetConsoleMode(input_, saved_);
  }
  ConsoleEchoOff(const ConsoleEchoOff&) = delete;
  ConsoleEchoOff& operator=(const ConsoleEchoOff&) = delete;

 private:
  HANDLE input_;
  DWORD saved_;
  bool active_;
};

// Typed text arrives as UTF-16 from the console, converted to UTF-8 once the line is complete
// so that a surrogate pair is never cut.
Result<StdinLine> read_console_line(HANDLE input, std::span<char> buffer) {
  // One UTF-16 unit per byte of the caller's buffer is enough, because each unit needs at least
  // one byte in UTF-8: a line that overflows this could not have fitted there either.
  Wiped<std::vector<wchar_t>> wide(std::in_place, buffer.size());
  std::size_t count = 0;
  StdinLine line;
  bool any = false;
  while (true) {
    wchar_t chunk[128];
    DWORD got = 0;
    const BOOL ok = ReadConsoleW(input, chunk, 128, &got, nullptr);
    if (!ok || got == 0) {
      SecureZeroMemory(chunk, sizeof chunk);
      // Ctrl+C ends a console read early with nothing typed.
      if (!ok && GetLastError() != ERROR_OPERATION_ABORTED) return fail(CoreError::io(last_system_error()));
      return fail(CoreError::cancelled());
    }
    any = true;
    bool ended = false;
    for (DWORD i = 0; i < got && !ended; ++i) {
      if (count < wide->size()) {
        (*wide)[count++] = chunk[i];
      } else {
        line.too_long = true;
      }
      ended = chunk[i] == L'\n';
    }
    SecureZeroMemory(chunk, sizeof chunk);
    if (ended) break;
  }
  line.end = !any;
  if (count == 0) return line;
  const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide->data(), static_cast<int>(count),
                                        buffer.data(), static_cast<int>(buffer.size()), nullptr, nullptr);
  if (bytes <= 0) {
    // The units may fit while their UTF-8 form does not: four Polish letters with CR and LF are 6
    // units but 10 bytes, too many for a buffer of 8. The length then stays 0.
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
      line.too_long = true;
      return line;
    }
    return fail(CoreError::io(std::make_error_code(std::errc::illegal_byte_sequence)));
  }
  line.length = static_cast<std::size_t>(bytes);
  return line;
}

Result<StdinLine> read_byte_line(HANDLE input, std::span<char> buffer, const CancelFlag& cancel) {
  StdinLine line;
  bool any = false;
  while (true) {
    if (is_cancel_set(cancel)) return fail(CoreError::cancelled());
    char c = 0;
    DWORD got = 0;
    if (!ReadFile(input, &c, 1, &got, nullptr)) {
      const DWORD error = GetLastError();
      // A pipe whose writer has closed reports an error rather than a zero-byte read, so both of
      // these count as the end of input. A last line without a line feed is still returned, with
      // end false.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
      return fail(CoreError::io(system_error_code(static_cast<int>(error))));
    }
    if (got == 0) break;
    any = true;
    if (line.length < buffer.size()) {
      buffer[line.length++] = c;
    } else {
      line.too_long = true;
    }
    if (c == '\n') break;
  }
  line.end = !any;
  return line;
}

}  // namespace

void prepare_standard_streams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  g_saved_output_cp = GetConsoleOutputCP();
  // The exit routine is registered only if the code page was really changed; otherwise the saved
  // value goes back to 0, which means nothing to restore. GetConsoleOutputCP gives 0 when there is
  // no console.
  if (g_saved_output_cp != 0 && g_saved_output_cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    std::atexit(restore_output_code_page);
  } else {
    g_saved_output_cp = 0;
  }
}

void install_cancel_handler(CancelFlag& flag) {
  g_cancel_flag = &flag;
  SetConsoleCtrlHandler(on_console_control, TRUE);
}

Status standard_input_present() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  // A null handle is not a failed call, so GetLastError would say nothing useful and the error
  // code is built by hand.
  if (input == nullptr) return fail(CoreError::io(std::error_code(ERROR_INVALID_HANDLE, std::system_category())));
  if (input == INVALID_HANDLE_VALUE) return fail(CoreError::io(last_system_error()));
  return {};
}

bool standard_input_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

Result<StdinLine> read_stdin_line(std::span<char> buffer, StdinEcho echo, const CancelFlag& cancel) {
  if (auto present = standard_input_present(); !present) {
    return fail(CoreError::invalid_input("Brak konsoli: " + present.error().io_code().message()));
  }
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode)) return read_byte_line(input, buffer, cancel);
  const ConsoleEchoOff echo_off(input, mode, echo == StdinEcho::Hide);
  return read_console_line(input, buffer);
}

}  // namespace kovra
