/*
 * Rebuilds one file entry in memory, taking its frames one at a time through reading, a position
 * check, decoding and appending. The digest covers the whole plain content, so it can be compared
 * only after the last frame; any earlier failure returns an error and drops the bytes gathered so
 * far.
 */
#include "core/kvip/entry_read.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/base/i18n.hpp"
#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/codecs/zstd_codec.hpp"
#include "core/crypto/primitives.hpp"
#include "core/kvip/frame.hpp"
#include "core/kvip/volumes.hpp"

namespace kovra {

namespace {

CoreError entry_error(std::string_view text, std::string_view path) {
  const std::array<std::string_view, 1> values{path};
  return CoreError::tampered(fill_placeholders(text, values));
}

bool digest_matches(const Entry& entry, std::span<const std::byte> bytes) {
  // An entry without a recorded digest passes here, leaving the size comparison as the caller's
  // only final check.
  if (!entry.sha256) return true;
  return sha256(bytes) == *entry.sha256;
}

}  // namespace

Result<std::vector<std::byte>> kvip_read_entry(const OpenedArchive& archive, const Entry& entry) {
  auto stream = open_volume_stream(archive.path);
  if (!stream) return fail(stream.error());
  auto decompressor = ZstdDecompressor::create();
  if (!decompressor) return fail(decompressor.error());
  const CipherStackHold hold(archive.keys);
  // Stays zero, so this read cannot be cancelled.
  const CancelFlag never{0};
  const FrameContext context{archive.keys, never, archive.context_hash};
  const std::uint32_t block_size = archive.header.block_size;
  // Widened to 64 bits before the addition, so a large block size cannot wrap the limit.
  const std::uint64_t max_stored = std::uint64_t{block_size} + cipher_suite_overhead(archive.header.suite);

  std::vector<std::byte> bytes;
  bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(entry.size, kEntryReadFirstReserve)));
  stream->seek(entry.offset);
  for (std::uint64_t step = 0; step < entry.frames; ++step) {
    auto frame = kvip_read_frame(*stream, max_stored);
    if (!frame) return fail(frame.error());
    // Indexes count across the archive: with first_frame 7, step 2 must bring frame 9.
    if (frame->header.kind != kFrameKindData || frame->header.index != entry.first_frame + step) {
      return fail(CoreError::tampered("ramka jest nie na swoim miejscu"));
    }
    auto block = kvip_decode_frame(context, block_size, *decompressor, frame->header, std::move(frame->payload));
    if (!block) return fail(block.error());
    // Earlier passes keep bytes.size() within entry.size, so the subtraction cannot wrap: with 60
    // of 100 bytes held, a block of 41 is refused.
    if (block->size() > entry.size - bytes.size()) {
      return fail(entry_error("plik {0} jest dłuższy, niż podaje spis", entry.path));
    }
    bytes.insert(bytes.end(), block->begin(), block->end());
  }
  // Data that ends short gets the same message as a wrong digest.
  if (bytes.size() != entry.size || !digest_matches(entry, bytes)) {
    return fail(entry_error("SHA-256 pliku {0} się nie zgadza", entry.path));
  }
  return bytes;
}

}  // namespace kovra
