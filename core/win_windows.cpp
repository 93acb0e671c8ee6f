/*
 * Wraps GetLastError values as system error codes and fills buffers with a single BCryptGenRandom
 * call.
 */
#include <windows.h>
#include <bcrypt.h>

#include "core/text.hpp"
#include "core/win.hpp"

namespace kovra {

std::error_code last_system_error() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}
std::error_code system_error_code(int code) { return {code, std::system_category()}; }

Status fill_random(std::span<std::byte> buffer) {
  // The algorithm handle must be null when the system-preferred generator flag is given.
  const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(buffer.data()),
                                          static_cast<ULONG>(buffer.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // NTSTATUS failures have the top bit set, so they are negative; 0xC000000D prints as "C000000D".
  if (status < 0) {
    return fail(CoreError::invalid_input("Systemowy generator losowy zwrocil blad 0x" +
                                         hex_upper(static_cast<std::uint32_t>(status), 8) + "."));
  }
  return {};
}

}  // namespace kovra
