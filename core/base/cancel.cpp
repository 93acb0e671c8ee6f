/*
 * Checks the cancel flag between bounded pieces of stream work and turns the I/O errors that come
 * back into job errors, where the flag outranks the error code.
 */
#include "core/base/cancel.hpp"

#include <algorithm>

namespace kovra {

IoResult<std::size_t> CancellableReader::read(std::span<std::byte> buffer) {
  if (is_cancel_set(cancel_)) return std::unexpected(cancelled_io_error());
  // A 10 MiB request yields at most 4 MiB here, so callers must expect short reads and loop, as
  // read_exact does.
  return inner_.read(buffer.first(std::min(buffer.size(), kCancellableChunkBytes)));
}

IoResult<void> CancellableWriter::write(std::span<const std::byte> buffer) {
  // The check comes last so that an empty buffer still tests the flag and reaches the inner writer
  // once.
  do {
    if (is_cancel_set(cancel_)) return std::unexpected(cancelled_io_error());
    const auto piece = buffer.first(std::min(buffer.size(), kCancellableChunkBytes));
    if (auto written = inner_.write(piece); !written) return written;
    buffer = buffer.subspan(piece.size());
  } while (!buffer.empty());
  return {};
}

CoreError io_error_to_core(std::error_code error, const CancelFlag& cancel) {
  if (is_cancel_set(cancel)) return CoreError::cancelled();
  return CoreError::io(error);
}

IoResult<std::size_t> read_retrying(ByteReader& reader, std::span<std::byte> buffer) {
  while (true) {
    auto read = reader.read(buffer);
    if (read || read.error() != std::errc::interrupted) return read;
  }
}

Result<std::size_t> read_or_cancel(ByteReader& reader, std::span<std::byte> buffer, const CancelFlag& cancel) {
  const auto read = read_retrying(reader, buffer);
  if (!read) return fail(io_error_to_core(read.error(), cancel));
  return *read;
}

}  // namespace kovra
