// Large byte buffers that the threads of one job hand to each other (a block read by one thread,
// compressed or decoded by another, written by a third) come back to the job's pool instead of
// the allocator. Freed on another thread than the one that allocated them, such buffers stayed
// in the allocator's per-thread arenas, so a run's resident memory grew to twice what it ever
// held at once; asking the system for fresh pages every time instead cost more than the work on
// them. Every pooled buffer has the same capacity, so any idle one serves the next request, and
// a run makes no more of them than it holds at its busiest.
#pragma once

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace kovra {

// Smaller buffers are the allocator's: it reuses them well.
inline constexpr std::size_t kBufferPoolMinBytes = 256 * 1024;

// What a buffer weighs in a queue bounded by bytes: the memory it holds, which for a pooled
// buffer is its whole capacity (its pages were written by earlier users), else its length.
template <class Buffer>
std::size_t buffer_weight(const Buffer& buffer) {
  return buffer.capacity() >= kBufferPoolMinBytes ? buffer.capacity() : buffer.size();
}

template <class Buffer>
class BufferPool {
 public:
  // Buffers of `capacity` bytes (the most the job puts in one), at most `idle_limit` of them kept
  // while nobody holds them.
  BufferPool(std::size_t capacity, std::size_t idle_limit) : capacity_(capacity), idle_limit_(idle_limit) {}
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  std::size_t capacity() const { return capacity_; }

  // An empty buffer with room for `room` bytes.
  Buffer take_room(std::size_t room) {
    Buffer buffer = take_pooled(room);
    buffer.clear();
    if (buffer.capacity() < room) buffer.reserve(room);
    return buffer;
  }

  // A buffer of `size` bytes whose contents are unspecified: the caller overwrites them. A reused
  // buffer keeps its last size, so it is cleared only where it grows past that.
  Buffer take(std::size_t size) {
    Buffer buffer = take_pooled(size);
    buffer.resize(size);
    return buffer;
  }

  // Takes a buffer back for reuse; one that is not the pool's, or that finds the pool full, is
  // freed.
  void give(Buffer&& buffer) {
    if (buffer.capacity() != capacity_) return;
    Buffer kept = std::move(buffer);
    std::lock_guard lock(mutex_);
    if (idle_.size() < idle_limit_) idle_.push_back(std::move(kept));
  }

 private:
  // An idle buffer, or a new one of the pool's capacity, when `size` is the pool's to serve;
  // else an empty one.
  Buffer take_pooled(std::size_t size) {
    Buffer buffer;
    if (size < kBufferPoolMinBytes || size > capacity_) return buffer;
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        buffer = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    if (buffer.capacity() == 0) buffer.reserve(capacity_);
    return buffer;
  }

  std::mutex mutex_;
  std::vector<Buffer> idle_;
  const std::size_t capacity_;
  const std::size_t idle_limit_;
};

}  // namespace kovra
