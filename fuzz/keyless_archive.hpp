// A valid keyless archive with fixed salts around data and a manifest that the caller makes from
// where the data frames landed, for the fuzz targets that must get past authentication to reach
// the code behind it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/codecs/zstd_codec.hpp"
#include "core/kvip/frame.hpp"
#include "core/kvip/header.hpp"
#include "core/kvip/kvip.hpp"

namespace kovra::fuzzing {

using Bytes = std::vector<std::byte>;
// The manifest's JSON text, given the archive offset of every data frame in order.
using ManifestText = std::function<Bytes(std::span<const std::uint64_t> frame_offsets)>;

inline void append(Bytes& out, std::span<const std::byte> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Each block (at most block_size bytes) becomes one data frame, in order.
inline Bytes build_keyless_blocks(std::span<const Bytes> blocks, std::uint32_t block_size,
                                  const ManifestText& manifest_text) {
  Header header;
  header.version = kHeaderVersionKeyless;
  header.suite = CipherSuite::Aes256;
  header.compression = kCompressionZstd;
  header.block_size = block_size;
  header.salt.fill(std::byte{0x5A});
  header.hkdf_salt.fill(std::byte{0xA5});
  auto made = keyless_archive_keys(header.salt, header.hkdf_salt);
  if (!made) __builtin_trap();
  header.tag = compute_header_tag(made->header_mac, kvip_serialize_header(header));
  const SharedArchiveKeys keys = clone_archive_keys(1, *made);
  const CancelFlag cancel{0};
  const FrameContext context{keys, cancel, kvip_header_context_hash(header)};
  auto compressor = ZstdCompressor::create(1);
  if (!compressor) __builtin_trap();

  Bytes out = kvip_encode_header(header);
  std::vector<std::uint64_t> offsets;
  for (const Bytes& block : blocks) {
    auto frame = kvip_build_frame(context, &*compressor, offsets.size(), kFrameKindData, block);
    if (!frame) __builtin_trap();
    offsets.push_back(out.size());
    append(out, *frame);
  }
  const std::uint64_t manifest_offset = out.size();
  const Bytes json = manifest_text(offsets);
  auto manifest = kvip_build_frame(context, &*compressor, offsets.size(), kFrameKindManifest, {json.begin(), json.end()});
  if (!manifest) __builtin_trap();
  append(out, *manifest);
  append(out, kvip_build_footer(manifest_offset, out.size() + kFooterSize));
  return out;
}

// The data cut into blocks of block_size bytes.
inline Bytes build_keyless(std::span<const std::byte> data, std::uint32_t block_size, const ManifestText& manifest_text) {
  std::vector<Bytes> blocks;
  for (std::size_t at = 0; at < data.size(); at += block_size) {
    const auto piece = data.subspan(at, std::min<std::size_t>(block_size, data.size() - at));
    blocks.emplace_back(piece.begin(), piece.end());
  }
  return build_keyless_blocks(blocks, block_size, manifest_text);
}

}  // namespace kovra::fuzzing
