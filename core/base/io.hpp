// Byte streams. Readers and writers report plain system errors (std::error_code); the code that
// receives them decides what CoreError they become (see io_error_to_core in core/base/cancel.hpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <system_error>
#include <vector>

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

// Collects many small reads of the wrapped reader, which it borrows, into few large ones. A read
// at least as large as the buffer goes straight through when nothing is buffered.
class BufferedReader final : public ByteReader {
 public:
  BufferedReader(ByteReader& inner, std::size_t capacity) : inner_(inner), buffer_(capacity) {}
  IoResult<std::size_t> read(std::span<std::byte> out) override;

 private:
  ByteReader& inner_;
  std::vector<std::byte> buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
};

// Appends everything written to a byte vector, which it borrows.
class VectorWriter final : public ByteWriter {
 public:
  explicit VectorWriter(std::vector<std::byte>& bytes) : bytes_(bytes) {}
  IoResult<void> write(std::span<const std::byte> data) override {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return {};
  }

 private:
  std::vector<std::byte>& bytes_;
};

// Collects small writes before they reach the wrapped writer, which it borrows. Nothing is
// written out on destruction: a caller that keeps the output calls flush().
class BufferedWriter final : public ByteWriter {
 public:
  BufferedWriter(ByteWriter& inner, std::size_t capacity) : inner_(inner), capacity_(capacity) {}
  IoResult<void> write(std::span<const std::byte> data) override;
  // Writes out what is buffered, then flushes the wrapped writer.
  IoResult<void> flush() override;

 private:
  ByteWriter& inner_;
  std::size_t capacity_;
  std::vector<std::byte> buffer_;
};

}  // namespace kovra
