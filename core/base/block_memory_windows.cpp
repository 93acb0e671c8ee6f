#include <new>

#include "core/base/block_memory.hpp"

namespace kovra {

// Large pages on Windows need a privilege ordinary users lack, so these buffers stay the heap's.
void* allocate_block_memory(std::size_t bytes) { return ::operator new(bytes); }

void free_block_memory(void* memory, std::size_t) noexcept { ::operator delete(memory); }

}  // namespace kovra
