// The 7z coders that Kovra decodes itself or frames for liblzma: BCJ2 over four streams cut from
// the input, RISC-V, and converters alone. Decoding must end in bytes or an error, never a crash,
// a read out of range, or more output than the size it was given.
//
// Input: a selector byte, the decoded size (2 bytes, low first), and for BCJ2 the sizes of the
// main, call and jump streams (2 bytes each) before the streams, the range coder's last.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "core/base/bytes.hpp"
#include "fuzz/drain.hpp"
#include "core/codecs/bcj2.hpp"
#include "core/codecs/raw_decoder.hpp"
#include "core/codecs/riscv_filter.hpp"

namespace {

using kovra::ByteReader;

std::uint16_t take16(std::span<const std::byte>& in) {
  if (in.size() < 2) return 0;
  const auto value = static_cast<std::uint16_t>(static_cast<unsigned>(in[0]) | (static_cast<unsigned>(in[1]) << 8));
  in = in.subspan(2);
  return value;
}

std::span<const std::byte> take(std::span<const std::byte>& in, std::size_t count) {
  const auto part = in.first(std::min(count, in.size()));
  in = in.subspan(part.size());
  return part;
}

using kovra::fuzzing::drain;

std::unique_ptr<ByteReader> span_reader(std::span<const std::byte> bytes) {
  return std::make_unique<kovra::SpanReader>(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto in = std::as_bytes(std::span(data, size));
  if (in.empty()) return 0;
  const auto selector = static_cast<unsigned>(in[0]) % 4;
  in = in.subspan(1);
  const std::uint64_t decoded = take16(in);
  if (selector == 0) {
    std::array<std::unique_ptr<ByteReader>, kovra::kBcj2Streams> sources;
    for (std::size_t i = 0; i + 1 < kovra::kBcj2Streams; ++i) sources[i] = span_reader(take(in, take16(in)));
    sources[kovra::kBcj2RangeCoder] = span_reader(in);
    drain(*kovra::open_bcj2_reader(std::move(sources), decoded), decoded);
  } else if (selector == 1) {
    drain(*kovra::open_riscv_reader(span_reader(in), decoded, 0), decoded);
  } else {
    const kovra::RawFilter filter{selector == 2 ? kovra::RawFilterId::x86 : kovra::RawFilterId::arm64, {}};
    auto reader = kovra::open_raw_converter_reader(std::span(&filter, 1), span_reader(in), decoded);
    if (reader) drain(**reader, decoded);
  }
  return 0;
}
