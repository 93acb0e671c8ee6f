#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "core/base/block_memory.hpp"

namespace kovra {

namespace {

constexpr std::size_t kHugePageBytes = 2 * 1024 * 1024;
constexpr std::size_t kPageBytes = 4096;

// The address sanitizer watches the heap only; its builds keep these buffers there so that an
// overrun of one is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnMappings = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kOwnMappings = false;
#else
constexpr bool kOwnMappings = true;
#endif
#else
constexpr bool kOwnMappings = true;
#endif

std::size_t round_up(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

// A mapping of its own, started on a huge-page boundary: the slack mapped for the alignment is
// given back at once. Only the whole huge pages are marked for the system's transparent huge
// pages; the tail past them stays in small pages, so a buffer of a block and a little more holds
// no extra 2 MiB. The mark is a hint, and a system without such pages ignores it.
void* allocate_block_memory(std::size_t bytes) {
  if (!kOwnMappings) return ::operator new(bytes);
  const std::size_t length = round_up(bytes, kPageBytes);
  void* mapped = mmap(nullptr, length + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = round_up(start, kHugePageBytes);
  if (aligned > start) munmap(mapped, aligned - start);
  const std::uintptr_t end = aligned + length;
  const std::uintptr_t mapped_end = start + length + kHugePageBytes;
  if (mapped_end > end) munmap(reinterpret_cast<void*>(end), mapped_end - end);
  auto* memory = reinterpret_cast<void*>(aligned);
  if (const std::size_t huge = length / kHugePageBytes * kHugePageBytes; huge > 0) {
    madvise(memory, huge, MADV_HUGEPAGE);
  }
  return memory;
}

void free_block_memory(void* memory, std::size_t bytes) noexcept {
  if (!kOwnMappings) {
    ::operator delete(memory);
    return;
  }
  munmap(memory, round_up(bytes, kPageBytes));
}

}  // namespace kovra
