// The PPMd decoders over any bytes: variant H as 7z stores it (the properties taken from the
// input) and variant I as a ZIP member (its header at the front of the data). Decoding must end
// in bytes or an error, never a crash, a read out of range, or more output than the size it was
// given. The model memory is held to what a fuzzer may take.
//
// Input: a selector byte (even: 7z, odd: ZIP), the decoded size (3 bytes, low first), for 7z the
// five property bytes, then the packed data.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "core/base/bytes.hpp"
#include "fuzz/drain.hpp"
#include "core/codecs/ppmd.hpp"

namespace {

constexpr std::uint64_t kFuzzModelMemory = 16 * 1024 * 1024;

using kovra::fuzzing::drain;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kSizeBytes = 3;
  auto in = std::as_bytes(std::span(data, size));
  if (in.size() < 1 + kSizeBytes) return 0;
  const bool zip = (static_cast<unsigned>(in[0]) & 1) != 0;
  const std::uint64_t decoded = static_cast<unsigned>(in[1]) | (static_cast<unsigned>(in[2]) << 8) |
                                (static_cast<unsigned>(in[3]) << 16);
  in = in.subspan(1 + kSizeBytes);
  if (zip) {
    auto reader = kovra::open_zip_ppmd_reader(std::make_unique<kovra::SpanReader>(in), decoded, kFuzzModelMemory);
    if (reader) drain(**reader, decoded);
    return 0;
  }
  if (in.size() < kovra::kPpmd7PropertiesSize) return 0;
  const auto properties = in.first(kovra::kPpmd7PropertiesSize);
  auto reader = kovra::open_ppmd7_reader(properties, std::make_unique<kovra::SpanReader>(in.subspan(properties.size())),
                                         decoded, kFuzzModelMemory);
  if (reader) drain(**reader, decoded);
  return 0;
}
