#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/system/memory.hpp"

namespace kovra {

std::optional<std::uint64_t> installed_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

void keep_freed_memory_for_reuse() {
#if defined(__GLIBC__)
  // What is smaller than a whole block comes from the heaps, and a heap keeps up to 8 MiB free at
  // its top. Whole blocks (4 MiB and their frame's room) live in the jobs' pools on mappings of
  // their own, which go back to the system once the pool lets them go, as Argon2's 256 MiB do.
  // Larger limits saved little more and held up to 40 MiB more at a job's peak.
  constexpr int kHeapServedBytes = 4 * 1024 * 1024;
  constexpr int kHeapKeptBytes = 8 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kHeapServedBytes);
  mallopt(M_TRIM_THRESHOLD, kHeapKeptBytes);
#endif
}

}  // namespace kovra
