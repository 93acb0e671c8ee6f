/*
 * Reads standard input and writes standard output straight through their file descriptors. The
 * reader and writer hold no state and do not close the descriptors, so several objects would share
 * the same streams.
 */
#include "core/system/standard_streams.hpp"

#include <unistd.h>

#include <cerrno>

#include "core/base/error.hpp"

namespace kovra {
namespace {

std::error_code last_errno() { return system_error_code(errno); }

class DescriptorReader final : public ByteReader {
 public:
  IoResult<std::size_t> read(std::span<std::byte> buffer) override {
    for (;;) {
      const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
      // May be less than the buffer holds; 0 for a non-empty buffer means the writer has closed
      // its end.
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return std::unexpected(last_errno());
    }
  }
};

class DescriptorWriter final : public ByteWriter {
 public:
  // Returns success only when the whole buffer has been handed over. A pipe may take part of it,
  // so the loop goes on with the remainder; an interrupted write is simply repeated. An empty
  // buffer makes no system call.
  IoResult<void> write(std::span<const std::byte> buffer) override {
    while (!buffer.empty()) {
      const ssize_t put = ::write(STDOUT_FILENO, buffer.data(), buffer.size());
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return std::unexpected(last_errno());
      buffer = buffer.subspan(static_cast<std::size_t>(put));
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<ByteReader> standard_input_stream() { return std::make_unique<DescriptorReader>(); }
std::unique_ptr<ByteWriter> standard_output_stream() { return std::make_unique<DescriptorWriter>(); }

}  // namespace kovra
