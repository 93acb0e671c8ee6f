// The four stream decoders over any bytes; the first byte chooses the decoder. Output is read up
// to a budget (a few bytes of zstd or xz can stand for gigabytes), with the memory of the window
// and dictionary kept within what a fuzzer may take. Nothing may crash.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/base/bytes.hpp"
#include "core/codecs/stream_decoder.hpp"

namespace {

constexpr std::uint64_t kBudgetBytes = 32 * 1024 * 1024;
constexpr int kFuzzZstdWindowLog = 24;
constexpr std::uint64_t kFuzzXzMemory = 64 * 1024 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto codec = static_cast<kovra::StreamCodec>(data[0] % 4);
  auto source = std::make_unique<kovra::SpanReader>(std::as_bytes(std::span(data + 1, size - 1)));
  auto reader = kovra::open_decoding_reader(codec, std::move(source),
                                            {.zstd_window_log_max = kFuzzZstdWindowLog, .xz_memory_limit = kFuzzXzMemory});
  if (!reader) return 0;
  std::array<std::byte, 65536> piece{};
  for (std::uint64_t produced = 0; produced < kBudgetBytes;) {
    const auto got = (*reader)->read(piece);
    if (!got || *got == 0) break;
    produced += *got;
  }
  return 0;
}
