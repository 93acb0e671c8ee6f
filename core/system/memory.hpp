// How much physical memory the machine has, for sizing groups of threads that each hold a few
// large buffers.
#pragma once

#include <cstdint>
#include <optional>

namespace kovra {

// The installed physical memory in bytes; none when the system does not say.
std::optional<std::uint64_t> installed_memory_bytes();

// Makes the allocator keep the memory a job's blocks free for its next blocks. Pack, test and
// extraction hand blocks of tens to hundreds of KiB from thread to thread; by default the C
// library gave that memory back to the system as soon as the top of a thread's heap was free and
// mapped each block over 128 KiB on its own, so the next block faulted in fresh pages: a seventh of
// the processor time of packing many small files. Programs call it once, before their threads.
void keep_freed_memory_for_reuse();

}  // namespace kovra
