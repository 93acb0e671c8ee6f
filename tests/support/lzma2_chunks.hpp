// A walk over the chunk headers of an LZMA2 stream, for tests that check how an encoder cut its
// data: how many chunks reset the dictionary, and whether the end byte is the stream's last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kovra::testing {

struct Lzma2Walk {
  std::size_t dictionary_resets = 0;
  bool ended_at_last_byte = false;  // false also for a header that runs past the data
};

// Control bytes: 0x00 ends the stream; 0x01 and 0x02 start an uncompressed chunk (0x01 with a
// dictionary reset) followed by its size - 1 in two bytes; from 0x80 a compressed chunk whose
// bits 5-6 say what it resets (3: the dictionary too), followed by two more bits of the
// unpacked size, two bytes of each size - 1 and, from 0xC0, the properties byte.
inline Lzma2Walk walk_lzma2(std::span<const std::byte> stream) {
  Lzma2Walk walk;
  std::size_t at = 0;
  const auto byte_at = [&](std::size_t offset) { return std::to_integer<std::size_t>(stream[offset]); };
  while (at < stream.size()) {
    const std::size_t control = byte_at(at);
    if (control == 0) {
      walk.ended_at_last_byte = at + 1 == stream.size();
      return walk;
    }
    if (control == 1 || control == 2) {
      if (at + 3 > stream.size()) return walk;
      walk.dictionary_resets += control == 1 ? 1 : 0;
      at += 3 + (byte_at(at + 1) << 8 | byte_at(at + 2)) + 1;
    } else if (control >= 0x80) {
      if (at + 5 > stream.size()) return walk;
      walk.dictionary_resets += control >= 0xE0 ? 1 : 0;
      at += (control >= 0xC0 ? 6 : 5) + (byte_at(at + 3) << 8 | byte_at(at + 4)) + 1;
    } else {
      return walk;
    }
  }
  return walk;
}

}  // namespace kovra::testing
