#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "core/crypto/secret.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

// Linux has no in-memory encryption service like the one the Windows build uses. As a stand-in,
// idle blocks are XORed with a pad drawn once per process from the system generator. It keeps
// plain secrets out of core dumps and casual memory scans of idle buffers; it does not hide them
// from anyone who can read this process's memory, since the pad lives here too.
struct IdlePad {
  std::array<std::byte, 1024> bytes{};
  bool ready = false;
};

IdlePad draw_pad() {
  IdlePad pad;
  pad.ready = fill_random(pad.bytes).has_value();
  return pad;
}

const IdlePad& idle_pad() {
  static const IdlePad pad = draw_pad();
  return pad;
}

void apply_pad(const IdlePad& pad, std::byte* block, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) block[i] ^= pad.bytes[i % pad.bytes.size()];
}

}  // namespace

void wipe(std::span<std::byte> bytes) noexcept {
  if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
}


namespace detail {

std::byte* secret_heap_alloc(std::size_t size) {
  return static_cast<std::byte*>(std::calloc(size, 1));
}

void secret_heap_free(std::byte* block) { std::free(block); }

std::size_t memory_page_size() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

bool memory_lock(void* address, std::size_t size) { return mlock(address, size) == 0; }

void memory_unlock(void* address, std::size_t size) { munlock(address, size); }

bool memory_protect(std::byte* block, std::size_t size) {
  const IdlePad& pad = idle_pad();
  if (!pad.ready) return false;
  apply_pad(pad, block, size);
  return true;
}

std::uint32_t memory_unprotect(std::byte* block, std::size_t size) {
  // Only blocks that memory_protect encrypted come here, so the pad is ready.
  apply_pad(idle_pad(), block, size);
  return 0;
}

}  // namespace detail
}  // namespace kovra
