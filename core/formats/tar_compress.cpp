/*
 * Turns each block of a TAR stream into one complete unit of the chosen codec. The format selects
 * a settings table and a codec call, and the level selects the entry in the table. One path keeps
 * no state between blocks; the other may be called by several threads at once and, for zstd alone,
 * lends out compressors from a pool under a mutex. Both use the same checksum choice for zstd, so
 * their frames are of the same kind.
 */
#include "core/formats/tar_compress.hpp"

#include <array>
#include <string>

#include "core/codecs/stream_encoder.hpp"
#include "core/codecs/zstd_codec.hpp"

namespace kovra {
namespace {

// By level: store, fast, normal, max.
using LevelSettings = std::array<int, 4>;
// The tables are indexed by the numeric value of CompressionLevel, so their order must follow the
// enum's.
constexpr LevelSettings kDeflateLevels = {1, 1, 6, 9};
constexpr LevelSettings kBzip2BlockSizes = {1, 1, 6, 9};
constexpr LevelSettings kXzPresets = {1, 1, 6, 9};
constexpr LevelSettings kZstdLevels = {1, 1, 6, 19};
constexpr LevelSettings kNoSetting = {0, 0, 0, 0};
// Nothing else in a TAR stream checks its data: without the frames' checksums a damaged byte of
// a .tar.zst would unpack as altered content.
constexpr ZstdContentChecksum kTarZstdChecksum = ZstdContentChecksum::written;

const LevelSettings& level_settings(ArchiveFormat format) {
  switch (format) {
    case ArchiveFormat::TarGz: return kDeflateLevels;
    case ArchiveFormat::TarBz2: return kBzip2BlockSizes;
    case ArchiveFormat::TarXz: return kXzPresets;
    case ArchiveFormat::TarZst: return kZstdLevels;
    default: return kNoSetting;
  }
}

Result<BlockBytes> zstd_compress_frame(std::span<const std::byte> input, ZstdCompressor& compressor,
                                       const CancelFlag& cancel, SharedProgress* progress) {
  // Allocated for the worst case, so that even incompressible input fits, then cut to the real
  // length.
  BlockBytes out(zstd_compress_bound(input.size()));
  auto length = zstd_compress_into(compressor, input, out, cancel, progress);
  if (!length) return fail(length.error());
  out.resize(*length);
  return out;
}

Result<BlockBytes> zstd_compress_frame(std::span<const std::byte> input, int level, const CancelFlag& cancel,
                                       SharedProgress* progress) {
  auto compressor = ZstdCompressor::create(level, kTarZstdChecksum);
  if (!compressor) return fail(compressor.error());
  return zstd_compress_frame(input, *compressor, cancel, progress);
}

// Plain TAR has nothing to compress: its block counts whole, at once.
BlockBytes stored_block(BlockBytes block, SharedProgress* progress) {
  if (progress != nullptr) progress->add(block.size());
  return block;
}

}  // namespace

bool is_tar_family(ArchiveFormat format) {
  // Relies on the enum's order: whatever is declared between Tar and TarZst counts as part of the
  // family.
  return format >= ArchiveFormat::Tar && format <= ArchiveFormat::TarZst;
}

std::size_t tar_block_size(ArchiveFormat format) {
  const bool slow = format == ArchiveFormat::TarBz2 || format == ArchiveFormat::TarXz;
  return slow ? kTarSlowCodecBlockSize : kTarBlockSize;
}

int tar_codec_setting(ArchiveFormat format, CompressionLevel level) {
  // The index is not checked, so the level must be one of the four. TarZst at the highest gives
  // 19; plain TAR gives 0.
  return level_settings(format)[static_cast<std::size_t>(level)];
}

Result<BlockBytes> compress_tar_block(ArchiveFormat format, CompressionLevel level, BlockBytes block,
                                      const CancelFlag& cancel, SharedProgress* progress) {
  const int setting = tar_codec_setting(format, level);
  switch (format) {
    case ArchiveFormat::Tar: return stored_block(std::move(block), progress);
    case ArchiveFormat::TarGz: return gzip_compress_member(block, setting, cancel, progress);
    case ArchiveFormat::TarBz2: return bzip2_compress_stream(block, setting, cancel, progress);
    case ArchiveFormat::TarXz: return xz_compress_stream(block, static_cast<std::uint32_t>(setting), cancel, progress);
    case ArchiveFormat::TarZst: return zstd_compress_frame(block, setting, cancel, progress);
    default: return fail(CoreError::unsupported("kompresja " + std::string(archive_format_label(format))));
  }
}

Result<BlockBytes> TarBlockEncoders::compress(BlockBytes block, const CancelFlag& cancel, SharedProgress* progress) {
  if (format_ != ArchiveFormat::TarZst) return compress_tar_block(format_, level_, std::move(block), cancel, progress);
  auto compressor = take_zstd();
  if (!compressor) return fail(compressor.error());
  auto unit = zstd_compress_frame(block, *compressor, cancel, progress);
  // Handed back before the result is looked at, so a failed or cancelled block does not cost the
  // pool its context.
  give_back(std::move(*compressor));
  return unit;
}

// The lock covers only the pool. A new compressor is created after it is released, so other
// threads need not wait for that allocation.
Result<ZstdCompressor> TarBlockEncoders::take_zstd() {
  {
    const std::lock_guard guard(lock_);
    if (!idle_.empty()) {
      ZstdCompressor compressor = std::move(idle_.back());
      idle_.pop_back();
      return compressor;
    }
  }
  return ZstdCompressor::create(tar_codec_setting(format_, level_), kTarZstdChecksum);
}

// A context is created only when none is idle, so the pool holds no more than the highest number
// of calls that ran at once: at most 8 for 8 threads.
void TarBlockEncoders::give_back(ZstdCompressor compressor) {
  const std::lock_guard guard(lock_);
  idle_.push_back(std::move(compressor));
}

}  // namespace kovra
