// Reading a source into blocks whose buffers fit what the source holds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base/cancel.hpp"

namespace kovra {

// Room read beyond what a source is expected to hold, so its end is seen without a whole block.
inline constexpr std::size_t kReadSlackBytes = 65'536;

// Fills `block` (a byte vector) up to block_size bytes, at most kCancellableChunkBytes a read,
// looking at the cancel flag before every read. A read reaches only a little beyond the
// `expected` bytes the source is still thought to hold, so a small file costs a small buffer,
// not a whole block, while it waits in a queue; a source that grew is still read to its end.
// The block ends up as long as what was read.
template <class Bytes>
Status fill_block(ByteReader& reader, Bytes& block, std::size_t block_size, std::uint64_t expected,
                  const CancelFlag& cancel) {
  if (block.empty()) block.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(expected + kReadSlackBytes, block_size)));
  while (block.size() < block_size) {
    if (is_cancel_set(cancel)) return fail(CoreError::cancelled());
    const std::size_t filled = block.size();
    const std::uint64_t wanted = std::max<std::uint64_t>(expected > filled ? expected - filled : 0, kReadSlackBytes);
    const std::size_t piece = static_cast<std::size_t>(
        std::min<std::uint64_t>({block_size - filled, kCancellableChunkBytes, wanted}));
    block.resize(filled + piece);
    auto got = read_or_cancel(reader, std::span(block).subspan(filled), cancel);
    if (!got) {
      block.resize(filled);
      return fail(got.error());
    }
    block.resize(filled + *got);
    if (*got == 0) break;
  }
  return {};
}

}  // namespace kovra
