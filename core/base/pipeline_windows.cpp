/*
 * Counts the processors of every processor group together, falling back to the calling thread's
 * group when that yields 0.
 */
#include <windows.h>

#include "core/base/pipeline.hpp"

namespace kovra::pipeline_detail {

std::uint64_t active_processor_count() {
  if (const DWORD active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS); active != 0) return active;
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

}  // namespace kovra::pipeline_detail
