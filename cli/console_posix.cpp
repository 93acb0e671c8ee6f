#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/console.hpp"

namespace kovra {

namespace {

CancelFlag* g_cancel_flag = nullptr;

extern "C" void on_cancel_signal(int) {
  if (g_cancel_flag != nullptr) g_cancel_flag->store(1);
}

// Turns terminal echo off for its lifetime when standard input is a terminal.
class EchoOff {
 public:
  explicit EchoOff(bool wanted) {
    if (!wanted || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    active_ = true;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  ~EchoOff() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

constexpr int kCancelPollMs = 100;

// Waits until standard input has something to read, looking at the cancel flag meanwhile.
Status wait_readable(const CancelFlag& cancel) {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  while (true) {
    if (is_cancel_set(cancel)) return fail(CoreError::cancelled());
    const int ready = poll(&fd, 1, kCancelPollMs);
    if (ready > 0) return {};
    if (ready < 0 && errno != EINTR) return fail(CoreError::io(last_system_error()));
  }
}

}  // namespace

// A reader that goes away (`| head`, a closed progress pipe) must not end the process where it
// stands: the write fails instead, and the stream treats that as a cancel (cli/output.cpp).
// A file-size limit (`ulimit -f`) likewise makes the write fail with EFBIG, so that the job's
// clean-up removes its half-written temporary file instead of the signal leaving it behind.
void prepare_standard_streams() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void install_cancel_handler(CancelFlag& flag) {
  g_cancel_flag = &flag;
  struct sigaction action {};
  action.sa_handler = on_cancel_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

Status standard_input_present() {
  if (fcntl(STDIN_FILENO, F_GETFD) == -1) return fail(CoreError::io(last_system_error()));
  return {};
}

bool standard_input_is_terminal() { return isatty(STDIN_FILENO) == 1; }

Result<StdinLine> read_stdin_line(std::span<char> buffer, StdinEcho echo, const CancelFlag& cancel) {
  if (auto present = standard_input_present(); !present) {
    return fail(CoreError::invalid_input("Brak konsoli: " + present.error().io_code().message()));
  }
  const EchoOff echo_off(echo == StdinEcho::Hide);
  StdinLine line;
  bool any = false;
  while (true) {
    if (auto ready = wait_readable(cancel); !ready) return std::unexpected(ready.error());
    char c = 0;
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return fail(CoreError::io(last_system_error()));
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

}  // namespace kovra
