/*
 * Does the platform work behind SecretBuffer on Windows: zeroed blocks from the process heap,
 * pages pinned with VirtualLock, and encryption in place with CryptProtectMemory. Both encryption
 * calls pass the same-process flag, so a block can be decrypted only in the process that encrypted
 * it.
 */
#include <windows.h>
#include <dpapi.h>

#include <limits>

#include "core/crypto/secret.hpp"

namespace kovra {

void wipe(std::span<std::byte> bytes) noexcept {
  if (!bytes.empty()) SecureZeroMemory(bytes.data(), bytes.size());
}

namespace detail {

std::byte* secret_heap_alloc(std::size_t size) {
  return static_cast<std::byte*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size));
}

void secret_heap_free(std::byte* block) { HeapFree(GetProcessHeap(), 0, block); }

std::size_t memory_page_size() {
  static const std::size_t size = [] {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<std::size_t>(info.dwPageSize);
  }();
  return size;
}

bool memory_lock(void* address, std::size_t size) { return VirtualLock(address, size) != FALSE; }

void memory_unlock(void* address, std::size_t size) { VirtualUnlock(address, size); }

bool memory_protect(std::byte* block, std::size_t size) {
  // The system call takes a 32-bit length. Without this test the cast would shorten a larger size,
  // and true could be returned with part of the block still plain.
  if (size > std::numeric_limits<DWORD>::max()) return false;
  return CryptProtectMemory(block, static_cast<DWORD>(size), CRYPTPROTECTMEMORY_SAME_PROCESS) !=
         FALSE;
}

std::uint32_t memory_unprotect(std::byte* block, std::size_t size) {
  if (CryptUnprotectMemory(block, static_cast<DWORD>(size), CRYPTPROTECTMEMORY_SAME_PROCESS)) {
    return 0;
  }
  return static_cast<std::uint32_t>(HRESULT_FROM_WIN32(GetLastError()));
}

}  // namespace detail
}  // namespace kovra
