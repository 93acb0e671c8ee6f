#include "core/crypto/gcry.hpp"

#include <gcrypt.h>

#include <cstdarg>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/crypto/secret.hpp"

namespace kovra {
namespace {

// libgcrypt would otherwise print to stderr, which the command-line program keeps for its own
// messages and JSON events.
void silent_log(void*, int, const char*, va_list) {}

// libgcrypt's own buffers hold key schedules, signing seeds and scalars. Its secure heap is off
// (our secrets live in locked SecretBuffers), so every block it frees is wiped here instead:
// each allocation carries its size in a header in front of the block.
constexpr std::size_t kBlockHeader = 16;

void* wiping_alloc(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kBlockHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  return block + kBlockHeader;
}

std::size_t block_size(void* pointer) {
  std::size_t size = 0;
  std::memcpy(&size, static_cast<unsigned char*>(pointer) - kBlockHeader, sizeof size);
  return size;
}

void wiping_free(void* pointer) {
  if (pointer == nullptr) return;
  wipe(std::span(static_cast<std::byte*>(pointer), block_size(pointer)));
  std::free(static_cast<unsigned char*>(pointer) - kBlockHeader);
}

void* wiping_realloc(void* pointer, std::size_t size) {
  void* grown = wiping_alloc(size);
  if (grown == nullptr || pointer == nullptr) return grown;
  std::memcpy(grown, pointer, std::min(size, block_size(pointer)));
  wiping_free(pointer);
  return grown;
}

int never_secure(const void*) { return 0; }

void initialise() {
  gcry_set_allocation_handler(wiping_alloc, wiping_alloc, never_secure, wiping_realloc, wiping_free);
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

void require_gcry_ok(gcry_error_t error) {
  if (error != 0) std::abort();
}

}  // namespace kovra
