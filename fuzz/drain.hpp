// Reads a decoder to its end, for the fuzz targets of codecs: a decoder that gives more than the
// size it was asked for is a fault the fuzzer must see, so it aborts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/base/io.hpp"

namespace kovra::fuzzing {

inline void drain(ByteReader& reader, std::uint64_t size) {
  std::array<std::byte, 4096> buffer{};
  std::uint64_t total = 0;
  for (;;) {
    const auto got = reader.read(buffer);
    if (!got || *got == 0) break;
    total += *got;
    if (total > size) std::abort();
  }
}

}  // namespace kovra::fuzzing
