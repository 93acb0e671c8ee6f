// Byte streams. Readers and writers report plain system errors (std::error_code); the code that
// receives them decides what CoreError they become (see io_error_to_core in core/base/cancel.hpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <system_error>

namespace kovra {

// The shared one-byte cancel flag of a job: non-zero means the user asked to stop.
using CancelFlag = std::atomic<std::uint8_t>;

inline bool is_cancel_set(const CancelFlag& flag) {
  return flag.load(std::memory_order_relaxed) != 0;
}

template <class T>
using IoResult = std::expected<T, std::error_code>;

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads up to buffer.size() bytes; 0 means end of stream.
  virtual IoResult<std::size_t> read(std::span<std::byte> buffer) = 0;
};

class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  // Writes the whole buffer or fails.
  virtual IoResult<void> write(std::span<const std::byte> buffer) = 0;
  virtual IoResult<void> flush() { return {}; }
};

}  // namespace kovra
