#include <unistd.h>

#include <thread>

#include "core/base/pipeline.hpp"

namespace kovra::pipeline_detail {

std::uint64_t active_processor_count() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0) return static_cast<std::uint64_t>(online);
  return std::thread::hardware_concurrency();
}

}  // namespace kovra::pipeline_detail
