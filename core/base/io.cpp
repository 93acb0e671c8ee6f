/*
 * Buffers small reads and writes in memory, passing large ones straight to the wrapped stream only
 * when no buffered bytes would be overtaken.
 */
#include "core/base/io.hpp"

#include <algorithm>
#include <cstring>

namespace kovra {

IoResult<std::size_t> BufferedReader::read(std::span<std::byte> out) {
  if (at_ == end_) {
    if (out.size() >= buffer_.size()) return inner_.read(out);
    auto filled = inner_.read(buffer_);
    if (!filled) return filled;
    // At the end of the stream *filled is 0, so both offsets become 0 and the call returns 0.
    at_ = 0;
    end_ = *filled;
  }
  // Can be less than asked for: the call hands out what is buffered and does not refill to
  // complete it.
  const std::size_t count = std::min(out.size(), end_ - at_);
  std::memcpy(out.data(), buffer_.data() + at_, count);
  at_ += count;
  return count;
}

IoResult<void> BufferedWriter::write(std::span<const std::byte> data) {
  // With a capacity of 10 and 6 bytes held, writing 5 sends out the 6 and keeps the 5; writing 4
  // just fills the buffer.
  if (buffer_.size() + data.size() > capacity_) {
    if (!buffer_.empty()) {
      if (auto written = inner_.write(buffer_); !written) return written;
      buffer_.clear();
    }
    if (data.size() >= capacity_) return inner_.write(data);
  }
  buffer_.insert(buffer_.end(), data.begin(), data.end());
  return {};
}

IoResult<void> BufferedWriter::flush() {
  if (!buffer_.empty()) {
    if (auto written = inner_.write(buffer_); !written) return written;
    buffer_.clear();
  }
  return inner_.flush();
}

}  // namespace kovra
