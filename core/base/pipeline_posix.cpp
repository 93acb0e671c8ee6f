#include <sched.h>
#include <unistd.h>

#include <thread>

#include "core/base/pipeline.hpp"

namespace kovra::pipeline_detail {

// The processors this process may run on: a job started under `taskset` or in a container with
// a CPU set gets that many workers, not one per processor of the machine, which would only queue
// behind each other.
std::uint64_t active_processor_count() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    if (const int count = CPU_COUNT(&allowed); count > 0) return static_cast<std::uint64_t>(count);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0) return static_cast<std::uint64_t>(online);
  return std::thread::hardware_concurrency();
}

}  // namespace kovra::pipeline_detail
