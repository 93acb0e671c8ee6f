#include "core/gcry.hpp"

#include <gcrypt.h>

#include <cstdarg>
#include <cstdlib>
#include <mutex>

namespace kovra {
namespace {

// libgcrypt would otherwise print to stderr, which the command-line program keeps for its own
// messages and JSON events.
void silent_log(void*, int, const char*, va_list) {}

void initialise() {
  gcry_set_log_handler(silent_log, nullptr);
  if (gcry_check_version(GCRYPT_VERSION) == nullptr) std::abort();
  // Secrets are kept in our own locked buffers; libgcrypt's secure heap is not used.
  gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
}

}  // namespace

void gcrypt_init() {
  static std::once_flag once;
  std::call_once(once, initialise);
}

}  // namespace kovra
