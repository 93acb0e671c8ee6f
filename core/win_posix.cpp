/*
 * Reports errno as system error codes and fills buffers from getrandom, looping until every byte
 * is written.
 */
#include <sys/random.h>

#include <cerrno>

#include "core/text.hpp"
#include "core/win.hpp"

namespace kovra {

std::error_code last_system_error() { return {errno, std::system_category()}; }
std::error_code system_error_code(int code) { return {code, std::system_category()}; }

Status fill_random(std::span<std::byte> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    // May return fewer bytes than asked, so each pass continues after those already filled.
    const ssize_t got = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
    if (got < 0) {
      // A signal interrupted the call before it gave any bytes; try again.
      if (errno == EINTR) continue;
      return fail(CoreError::invalid_input("Systemowy generator losowy zwrocil blad 0x" +
                                           hex_upper(static_cast<std::uint32_t>(errno), 8) + "."));
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace kovra
