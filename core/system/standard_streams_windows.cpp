/*
 * Reads and writes the process's standard handles with ReadFile and WriteFile. The handle is
 * looked up again at each call and never closed here, so the reader and writer own nothing.
 */
#include "core/system/standard_streams.hpp"

#include <windows.h>

#include <algorithm>

#include "core/base/error.hpp"

namespace kovra {
namespace {

std::error_code last_error_code() { return system_error_code(static_cast<int>(GetLastError())); }

class HandleReader final : public ByteReader {
 public:
  IoResult<std::size_t> read(std::span<std::byte> buffer) override {
    DWORD got = 0;
    // ReadFile counts in a DWORD, so a larger buffer is capped rather than having its size cut off
    // by the cast.
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
    if (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer.data(), wanted, &got, nullptr)) return got;
    // The parent closed its end: the request is complete.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return std::unexpected(last_error_code());
  }
};

class HandleWriter final : public ByteWriter {
 public:
  // Sends the buffer in pieces of at most MAXDWORD bytes: 5 GiB goes as 4294967295 bytes first,
  // then the remaining 1073741825, if the writes are complete.
  IoResult<void> write(std::span<const std::byte> buffer) override {
    while (!buffer.empty()) {
      DWORD put = 0;
      const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
      // A write that moves nothing ends the loop too, as it would otherwise repeat forever.
      if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), buffer.data(), wanted, &put, nullptr) || put == 0) {
        return std::unexpected(last_error_code());
      }
      buffer = buffer.subspan(put);
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<ByteReader> standard_input_stream() { return std::make_unique<HandleReader>(); }
std::unique_ptr<ByteWriter> standard_output_stream() { return std::make_unique<HandleWriter>(); }

}  // namespace kovra
