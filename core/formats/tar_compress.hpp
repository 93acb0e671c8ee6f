// The compression of the TAR family, one block at a time: the TAR stream is cut into blocks of a
// fixed size and each block becomes one complete unit of the format (a gzip member, a bzip2
// stream, an xz stream or a zstd frame), so the blocks are compressed on several cores at once
// and the finished file is a plain concatenation that every standard decoder reads as one
// stream. Plain TAR keeps its blocks as they are.
//
//   auto unit = compress_tar_block(ArchiveFormat::TarXz, CompressionLevel::Normal, std::move(block), cancel);
//
// Levels per format (the level store still compresses, at the fast settings; only plain TAR
// stores):
//
//   format    store/fast        normal            max
//   tar.gz    deflate 1         deflate 6         deflate 9
//   tar.bz2   100 kB blocks     600 kB blocks     900 kB blocks
//   tar.xz    xz preset 1       xz preset 6       xz preset 9
//   tar.zst   zstd level 1      zstd level 6      zstd level 19
//
// Every zstd frame carries the checksum of its content; gzip, bzip2 and xz units carry theirs
// anyway.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "core/base/bytes.hpp"
#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/names.hpp"
#include "core/base/shared_progress.hpp"
#include "core/codecs/zstd_codec.hpp"

namespace kovra {

// The block sizes: larger for the slower codecs, whose units then restart less often.
inline constexpr std::size_t kTarBlockSize = 4'194'304;
inline constexpr std::size_t kTarSlowCodecBlockSize = 8'388'608;

bool is_tar_family(ArchiveFormat format);
// The block size of a TAR-family format.
std::size_t tar_block_size(ArchiveFormat format);

// The codec setting of a level: the deflate level, the bzip2 block size in 100 kB, the xz preset
// or the zstd level (nothing for plain TAR).
int tar_codec_setting(ArchiveFormat format, CompressionLevel level);

// One block as one unit of the format; plain TAR gives the block back unchanged. The compressed
// formats read the cancel flag between input steps (Cancelled); a codec's failure is Io. A format
// outside the TAR family is Unsupported "kompresja <label>". The block's bytes are counted into
// `progress`, when given, step by step as they are compressed.
Result<BlockBytes> compress_tar_block(ArchiveFormat format, CompressionLevel level, BlockBytes block,
                                      const CancelFlag& cancel, SharedProgress* progress = nullptr);

// compress_tar_block for the compressor threads of one archive, called on all of them at once. A
// zstd context is kept and reused: a thread takes an idle one (or makes one) and puts it back, so
// its tables are allocated once per thread instead of once per block. The other codecs start
// afresh for every block.
class TarBlockEncoders {
 public:
  TarBlockEncoders(ArchiveFormat format, CompressionLevel level) : format_(format), level_(level) {}

  Result<BlockBytes> compress(BlockBytes block, const CancelFlag& cancel, SharedProgress* progress = nullptr);

 private:
  Result<ZstdCompressor> take_zstd();
  void give_back(ZstdCompressor compressor);

  const ArchiveFormat format_;
  const CompressionLevel level_;
  std::mutex lock_;
  std::vector<ZstdCompressor> idle_;
};

}  // namespace kovra
