/*
 * Reads from memory or from a stream through one ByteReader interface, and builds zeroed byte
 * strings.
 */
#include "core/base/bytes.hpp"

#include <algorithm>
#include <ios>

#include "core/base/cancel.hpp"

namespace kovra {

std::vector<std::byte> zeroed_byte_vec(std::size_t n) { return std::vector<std::byte>(n); }

IoResult<std::size_t> SpanReader::read(std::span<std::byte> buffer) {
  const std::size_t count = std::min(buffer.size(), rest_.size());
  // Once rest_ is empty, count is 0 and nothing is copied; read_exact takes that 0 as the end of
  // the stream.
  std::ranges::copy(rest_.first(count), buffer.begin());
  rest_ = rest_.subspan(count);
  return count;
}

IoResult<void> read_exact(ByteReader& reader, std::span<std::byte> buffer) {
  while (!buffer.empty()) {
    const auto read = read_retrying(reader, buffer);
    if (!read) return std::unexpected(read.error());
    if (*read == 0) return std::unexpected(std::make_error_code(std::io_errc::stream));
    buffer = buffer.subspan(*read);
  }
  return {};
}

}  // namespace kovra
