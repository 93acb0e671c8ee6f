#include <windows.h>

#include "core/system/memory.hpp"

namespace kovra {

std::optional<std::uint64_t> installed_memory_bytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
  return status.ullTotalPhys;
}

// The system heap is left as it is: what it gives back, and when, was never measured to cost here.
void keep_freed_memory_for_reuse() {}

}  // namespace kovra
