#include <windows.h>

#include "core/system/memory.hpp"

namespace kovra {

std::optional<std::uint64_t> installed_memory_bytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
  return status.ullTotalPhys;
}

}  // namespace kovra
