// How much physical memory the machine has, for sizing groups of threads that each hold a few
// large buffers.
#pragma once

#include <cstdint>
#include <optional>

namespace kovra {

// The installed physical memory in bytes; none when the system does not say.
std::optional<std::uint64_t> installed_memory_bytes();

}  // namespace kovra
