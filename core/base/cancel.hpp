// Cancellation through byte streams. A job's readers and writers are wrapped so that a set
// cancel flag stops the next call with the CancelledIo marker; the code that receives an I/O
// error then decides by the flag, not by the marker, whether the job was cancelled.
#pragma once

#include <cstddef>
#include <span>
#include <system_error>
#include <utility>

#include "core/base/error.hpp"
#include "core/base/io.hpp"

namespace kovra {

// The most one call hands to the wrapped stream, so that a cancel is seen between pieces of a
// large buffer.
inline constexpr std::size_t kCancellableChunkBytes = 4 * 1024 * 1024;

// Borrows the wrapped reader and the flag; both must outlive the wrapper.
class CancellableReader final : public ByteReader {
 public:
  CancellableReader(ByteReader& inner, const CancelFlag& cancel) : inner_(inner), cancel_(cancel) {}
  IoResult<std::size_t> read(std::span<std::byte> buffer) override;

 private:
  ByteReader& inner_;
  const CancelFlag& cancel_;
};

class CancellableWriter final : public ByteWriter {
 public:
  CancellableWriter(ByteWriter& inner, const CancelFlag& cancel) : inner_(inner), cancel_(cancel) {}
  // Writes in pieces of at most kCancellableChunkBytes, checking the flag before each.
  IoResult<void> write(std::span<const std::byte> buffer) override;
  IoResult<void> flush() override { return inner_.flush(); }

 private:
  ByteWriter& inner_;
  const CancelFlag& cancel_;
};

// The receiver's rule: Cancelled when the flag is set now (so an error that the wrapped stream
// raised after the user cancelled counts as the cancel), otherwise Io.
CoreError io_error_to_core(std::error_code error, const CancelFlag& cancel);
// The same rule for an error already made: a failure while the user cancels is the cancel.
inline CoreError cancel_or(CoreError error, const CancelFlag& cancel) {
  return is_cancel_set(cancel) ? CoreError::cancelled() : std::move(error);
}

// Reads, repeating the call while it fails with "interrupted".
IoResult<std::size_t> read_retrying(ByteReader& reader, std::span<std::byte> buffer);
// read_retrying, then io_error_to_core on any other failure.
Result<std::size_t> read_or_cancel(ByteReader& reader, std::span<std::byte> buffer, const CancelFlag& cancel);

}  // namespace kovra
