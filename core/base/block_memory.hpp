// The memory of the large buffers the pipelines fill once and hand between threads (blocks,
// frames). A fresh page costs a fault on first touch, and on a virtual machine such a fault costs
// about as much as hashing the page; buffers this large are therefore asked of the system in
// huge pages where it offers them, which turns about five hundred faults into one.
#pragma once

#include <cstddef>

namespace kovra {

// Smaller allocations stay the heap's: a huge page would mostly hold nothing.
inline constexpr std::size_t kBlockMemoryMinBytes = 2 * 1024 * 1024;

// `bytes` of uninitialised memory aligned for any object; throws std::bad_alloc when the system
// has none. Only free_block_memory with the same size gives it back.
void* allocate_block_memory(std::size_t bytes);
void free_block_memory(void* memory, std::size_t bytes) noexcept;

}  // namespace kovra
