#include "cli/console.hpp"

#include <array>
#include <thread>

#include "core/base/text.hpp"
#include "core/base/white_space.hpp"

namespace kovra {

namespace {

// Longer lines cannot be a cancel request worth reading; they are read and dropped.
constexpr std::size_t kListenerLineBytes = 4096;

}  // namespace

CancelFlag& cancel_requested() {
  static CancelFlag flag{0};
  return flag;
}

bool is_cancel_line(std::string_view line) {
  return equals_ignore_ascii_case(trim_white_space(line), "cancel");
}

void listen_for_cancel_lines(CancelFlag& flag) {
  // The listener never gives up on its own: only the end of input or a read error stop it.
  const CancelFlag never{0};
  std::array<char, kListenerLineBytes> buffer{};
  while (true) {
    const auto line = read_stdin_line(buffer, StdinEcho::Keep, never);
    if (!line || line->end) return;
    if (!line->too_long && is_cancel_line(std::string_view(buffer.data(), line->length))) flag.store(1);
  }
}

void start_cancel_listener(CancelFlag& flag) {
  std::thread(listen_for_cancel_lines, std::ref(flag)).detach();
}

}  // namespace kovra
