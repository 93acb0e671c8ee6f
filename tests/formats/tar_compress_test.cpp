/*
 * Checks how blocks of TAR data become compressed units, one unit per block. Patterned blocks from
 * tar_like_block go through compress_tar_block, and the units are decoded again and searched for
 * the mark of their level. TarBlockEncoders, which several threads may share, is held to the same
 * bytes as compress_tar_block, so the output must not depend on threads or on earlier blocks.
 * Plain TAR stands apart: its block comes back unchanged, even under a set cancel flag.
 */
#include "core/formats/tar_compress.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include <string>
#include <thread>
#include <vector>

#include "core/codecs/stream_encoder.hpp"
#include "tests/support/compressed_units.hpp"

namespace kovra {
namespace {

using testing::Bytes;

constexpr ArchiveFormat kCompressed[] = {ArchiveFormat::TarGz, ArchiveFormat::TarBz2, ArchiveFormat::TarXz,
                                         ArchiveFormat::TarZst};
// The order must match the columns of Row::settings, since both are read with the same index.
constexpr CompressionLevel kLevels[] = {CompressionLevel::Store, CompressionLevel::Fast, CompressionLevel::Normal,
                                        CompressionLevel::Max};

// Each 512-byte stretch starts with 100 bytes of repeating text, and the rest cycles through 0 to
// 6. Byte 512 is 't' (512 % 5 = 2) and byte 100 is 2 (100 % 7). The content depends on the size
// alone, so equal sizes give equal blocks.
BlockBytes tar_like_block(std::size_t size) {
  BlockBytes block(size);
  for (std::size_t i = 0; i < size; ++i) block[i] = i % 512 < 100 ? static_cast<std::byte>("akta/"[i % 5]) : static_cast<std::byte>(i % 7);
  return block;
}

TEST(TarCompressTest, LevelsAndBlockSizesPerFormat) {
  struct Row {
    ArchiveFormat format;
    std::array<int, 4> settings;  // store, fast, normal, max
    std::size_t block_size;
  };
  // Store has no setting of its own in the compressed formats: it shares 1 with Fast. Max is 9
  // except for zstd, where it is 19.
  const Row rows[] = {
      {ArchiveFormat::Tar, {0, 0, 0, 0}, 4'194'304},      {ArchiveFormat::TarGz, {1, 1, 6, 9}, 4'194'304},
      {ArchiveFormat::TarBz2, {1, 1, 6, 9}, 8'388'608},  {ArchiveFormat::TarXz, {1, 1, 6, 9}, 8'388'608},
      {ArchiveFormat::TarZst, {1, 1, 6, 19}, 4'194'304},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(tar_block_size(row.format), row.block_size) << archive_format_name(row.format);
    for (std::size_t level = 0; level < 4; ++level) {
      EXPECT_EQ(tar_codec_setting(row.format, kLevels[level]), row.settings[level])
          << archive_format_name(row.format) << " " << level;
    }
  }
}

// The mark each unit carries of its level: the gzip extra flags, the bzip2 block size digit, the
// zstd frame's recorded length (the level itself leaves no mark in a zstd frame). A zstd frame
// also announces its content checksum in its frame header descriptor (bit 2 of the byte after
// the magic), and ends with those four bytes.
void expect_level_mark(ArchiveFormat format, CompressionLevel level, const BlockBytes& unit, std::size_t plain) {
  const int setting = tar_codec_setting(format, level);
  switch (format) {
    case ArchiveFormat::TarGz:
      EXPECT_EQ(std::to_integer<int>(unit[8]), gzip_extra_flags(setting));
      break;
    case ArchiveFormat::TarBz2:
      EXPECT_EQ(static_cast<char>(unit[3]), static_cast<char>('0' + setting));
      break;
    case ArchiveFormat::TarZst:
      EXPECT_EQ(ZSTD_getFrameContentSize(unit.data(), unit.size()), plain);
      EXPECT_EQ(std::to_integer<int>(unit[4]) & 0x04, 0x04) << "content checksum flag";
      break;
    // xz units carry no mark that is checked here; for them the decoded data is the whole test.
    default:
      break;
  }
}

TEST(TarCompressTest, EveryFormatAndLevelGivesOneUnitThatDecodesToTheBlock) {
  const CancelFlag cancel{0};
  const BlockBytes block = tar_like_block(300'000);
  const Bytes plain(block.begin(), block.end());
  for (const ArchiveFormat format : kCompressed) {
    for (const CompressionLevel level : kLevels) {
      SCOPED_TRACE(std::string(archive_format_name(format)) + " " + std::string(compression_level_name(level)));
      auto unit = compress_tar_block(format, level, block, cancel);
      ASSERT_TRUE(unit.has_value()) << unit.error().message();
      const auto decoded = testing::decode_unit(format, *unit);
      ASSERT_TRUE(decoded.has_value());
      // The decoder must use up the unit to its last byte, so nothing may follow the compressed
      // data.
      EXPECT_EQ(decoded->consumed, unit->size());
      EXPECT_EQ(decoded->plain, plain);
      expect_level_mark(format, level, *unit, plain.size());
    }
  }
}

TEST(TarCompressTest, PlainTarKeepsTheBlockAtEveryLevelEvenWhenCancelled) {
  const CancelFlag cancel{1};
  for (const CompressionLevel level : kLevels) {
    const BlockBytes block = tar_like_block(1000);
    // The flag is already set, yet the call must succeed, unlike the codecs in the next test.
    auto kept = compress_tar_block(ArchiveFormat::Tar, level, block, cancel);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, block);
  }
}

TEST(TarCompressTest, ACancelFlagStopsEveryCodec) {
  const CancelFlag cancel{1};
  for (const ArchiveFormat format : kCompressed) {
    auto unit = compress_tar_block(format, CompressionLevel::Fast, tar_like_block(1000), cancel);
    ASSERT_FALSE(unit.has_value()) << archive_format_name(format);
    EXPECT_EQ(unit.error(), CoreError::cancelled());
  }
}

// Blocks of several sizes compressed on four threads at once through one set of encoders, reused
// contexts included (after a cancelled block, too), give exactly the units compress_tar_block
// gives for each block alone.
TEST(TarCompressTest, SharedEncodersGiveTheUnitsOfSingleBlocks) {
  const CancelFlag cancel{0};
  const CancelFlag cancelled{1};
  // The sizes fall, rise and end at an empty block, so a reused context meets both smaller and
  // larger input than before.
  const std::vector<BlockBytes> blocks = {tar_like_block(300'000), tar_like_block(1000), tar_like_block(70'000),
                                          tar_like_block(0)};
  for (const ArchiveFormat format : {ArchiveFormat::Tar, ArchiveFormat::TarGz, ArchiveFormat::TarZst}) {
    SCOPED_TRACE(std::string(archive_format_name(format)));
    TarBlockEncoders encoders(format, CompressionLevel::Normal);
    // Plain TAR is left out because it succeeds even when cancelled. For the others the cancelled
    // block comes first, so that the threads start with encoders that have already been stopped
    // once.
    if (format != ArchiveFormat::Tar) {
      EXPECT_FALSE(encoders.compress(blocks[0], cancelled).has_value());
    }
    // Sized before the threads start: each thread appends only to its own units[t], so no lock is
    // needed.
    std::vector<std::vector<BlockBytes>> units(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < units.size(); ++t) {
      // t is copied because the loop changes it while the threads run; the rest is shared by
      // reference and outlives them through the join.
      threads.emplace_back([&, t] {
        for (int round = 0; round < 3; ++round) {
          for (const BlockBytes& block : blocks) units[t].push_back(encoders.compress(block, cancel).value());
        }
      });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& made : units) {
      for (std::size_t i = 0; i < made.size(); ++i) {
        // Each thread made 12 units, three rounds of the four blocks, so unit 5 belongs to
        // blocks[1].
        EXPECT_EQ(made[i], compress_tar_block(format, CompressionLevel::Normal, blocks[i % blocks.size()], cancel).value());
      }
    }
  }
}

TEST(TarCompressTest, FormatsOutsideTheFamilyAreRefused) {
  const CancelFlag cancel{0};
  // Gz and Zst are refused although TarGz and TarZst are accepted: a single compressed file is not
  // a TAR. Each error names the format, and Other gets the general word.
  const std::pair<ArchiveFormat, const char*> refused[] = {
      {ArchiveFormat::Kovra, "kompresja Kovra"}, {ArchiveFormat::Zip, "kompresja ZIP"},
      {ArchiveFormat::SevenZ, "kompresja 7z"},   {ArchiveFormat::Gz, "kompresja GZIP"},
      {ArchiveFormat::Zst, "kompresja ZSTD"},    {ArchiveFormat::Other, "kompresja archiwum"},
  };
  for (const auto& [format, text] : refused) {
    EXPECT_FALSE(is_tar_family(format));
    auto unit = compress_tar_block(format, CompressionLevel::Normal, tar_like_block(10), cancel);
    ASSERT_FALSE(unit.has_value());
    EXPECT_EQ(unit.error(), CoreError::unsupported(text));
  }
}

}  // namespace
}  // namespace kovra
