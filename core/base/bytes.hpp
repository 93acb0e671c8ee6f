// Byte-level helpers of the system's own binary formats: little-endian fields and reads that
// must fill their whole buffer.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/block_memory.hpp"
#include "core/base/io.hpp"

namespace kovra {

// An allocator that leaves new elements default-initialised: growing a byte buffer does not
// zero bytes that a read, a decoder or a copy is about to overwrite. Buffers of a block's size
// come from block memory (core/base/block_memory.hpp).
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (is_block(count)) return static_cast<T*>(allocate_block_memory(count * sizeof(T)));
    return std::allocator<T>::allocate(count);
  }
  void deallocate(T* at, std::size_t count) noexcept {
    if (is_block(count)) {
      free_block_memory(at, count * sizeof(T));
    } else {
      std::allocator<T>::deallocate(at, count);
    }
  }

  template <class U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    std::construct_at(at, std::forward<Args>(args)...);
  }

 private:
  static bool is_block(std::size_t count) {
    return alignof(T) <= alignof(std::max_align_t) && count >= kBlockMemoryMinBytes / sizeof(T);
  }
};

// The blocks and frames that the parallel pipelines move between threads. resize() leaves the
// new bytes undefined: only ever grow one to fill it at once.
using BlockBytes = std::vector<std::byte, DefaultInitAllocator<std::byte>>;

template <std::unsigned_integral T>
void store_le(std::span<std::byte> out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out[i] = static_cast<std::byte>((std::uint64_t{value} >> (8 * i)) & 0xFFU);
  }
}

template <std::unsigned_integral T>
T load_le(std::span<const std::byte> in) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    value = static_cast<T>(value | (std::to_integer<std::uint64_t>(in[i]) << (8 * i)));
  }
  return value;
}

// A byte string of n zero bytes (no allocation for 0). Running out of memory ends the process.
std::vector<std::byte> zeroed_byte_vec(std::size_t n);

// Sizes and counts add up without wrapping: a sum past the top stays at the top.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

inline std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

// Reads from bytes in memory, which must outlive the reader.
class SpanReader final : public ByteReader {
 public:
  explicit SpanReader(std::span<const std::byte> bytes) : rest_(bytes) {}
  IoResult<std::size_t> read(std::span<std::byte> buffer) override;
  // The bytes not read yet.
  std::span<const std::byte> rest() const { return rest_; }

 private:
  std::span<const std::byte> rest_;
};

// Fills the whole buffer, retrying reads the system interrupted. A stream that ends before the
// buffer is full fails with std::io_errc::stream.
IoResult<void> read_exact(ByteReader& reader, std::span<std::byte> buffer);

}  // namespace kovra
