// The units of a compressed file one by one, through the codec libraries themselves: a gzip
// member, a bzip2 stream, an xz stream or a zstd frame decoded alone, and a TAR-family file cut
// into its units. What the encoders are checked against, independently of our own decoders.
#pragma once

#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/base/names.hpp"

namespace kovra::testing {

using Bytes = std::vector<std::byte>;

struct DecodedUnit {
  Bytes plain;
  std::size_t consumed = 0;  // the unit's length at the start of the input
};

// Output room grows in these steps while a unit decodes.
inline constexpr std::size_t kUnitOutputStep = 1 << 20;

inline std::optional<DecodedUnit> decode_gzip_member(std::span<const std::byte> data) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + 15) != Z_OK) return std::nullopt;
  DecodedUnit unit;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  int status = Z_OK;
  while (status == Z_OK) {
    unit.plain.resize(stream.total_out + kUnitOutputStep);
    stream.next_out = reinterpret_cast<Bytef*>(unit.plain.data() + stream.total_out);
    stream.avail_out = static_cast<uInt>(kUnitOutputStep);
    status = inflate(&stream, Z_NO_FLUSH);
  }
  unit.plain.resize(stream.total_out);
  unit.consumed = data.size() - stream.avail_in;
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return unit;
}

inline std::optional<DecodedUnit> decode_bzip2_stream(std::span<const std::byte> data) {
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return std::nullopt;
  DecodedUnit unit;
  stream.next_in = reinterpret_cast<char*>(const_cast<std::byte*>(data.data()));
  stream.avail_in = static_cast<unsigned>(data.size());
  int status = BZ_OK;
  std::size_t produced = 0;
  while (status == BZ_OK) {
    unit.plain.resize(produced + kUnitOutputStep);
    stream.next_out = reinterpret_cast<char*>(unit.plain.data() + produced);
    stream.avail_out = static_cast<unsigned>(kUnitOutputStep);
    status = BZ2_bzDecompress(&stream);
    produced = unit.plain.size() - stream.avail_out;
    if (status == BZ_OK && stream.avail_in == 0 && stream.avail_out != 0) break;  // cut short
  }
  unit.plain.resize(produced);
  unit.consumed = data.size() - stream.avail_in;
  BZ2_bzDecompressEnd(&stream);
  if (status != BZ_STREAM_END) return std::nullopt;
  return unit;
}

inline std::optional<DecodedUnit> decode_xz_stream(std::span<const std::byte> data) {
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&stream, UINT64_MAX, 0) != LZMA_OK) return std::nullopt;
  DecodedUnit unit;
  stream.next_in = reinterpret_cast<const std::uint8_t*>(data.data());
  stream.avail_in = data.size();
  lzma_ret status = LZMA_OK;
  while (status == LZMA_OK) {
    unit.plain.resize(stream.total_out + kUnitOutputStep);
    stream.next_out = reinterpret_cast<std::uint8_t*>(unit.plain.data() + stream.total_out);
    stream.avail_out = kUnitOutputStep;
    status = lzma_code(&stream, stream.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
  }
  unit.plain.resize(stream.total_out);
  unit.consumed = data.size() - stream.avail_in;
  lzma_end(&stream);
  if (status != LZMA_STREAM_END) return std::nullopt;
  return unit;
}

inline std::optional<DecodedUnit> decode_zstd_frame(std::span<const std::byte> data) {
  const std::size_t length = ZSTD_findFrameCompressedSize(data.data(), data.size());
  const unsigned long long size = ZSTD_getFrameContentSize(data.data(), data.size());
  if (ZSTD_isError(length) || size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
  DecodedUnit unit{Bytes(size), length};
  const std::size_t decoded = ZSTD_decompress(unit.plain.data(), unit.plain.size(), data.data(), length);
  if (ZSTD_isError(decoded) || decoded != size) return std::nullopt;
  return unit;
}

// The first unit of a compressed TAR-family file (plain TAR: none).
inline std::optional<DecodedUnit> decode_unit(ArchiveFormat format, std::span<const std::byte> data) {
  switch (format) {
    case ArchiveFormat::TarGz: return decode_gzip_member(data);
    case ArchiveFormat::TarBz2: return decode_bzip2_stream(data);
    case ArchiveFormat::TarXz: return decode_xz_stream(data);
    case ArchiveFormat::TarZst: return decode_zstd_frame(data);
    default: return std::nullopt;
  }
}

// Every unit of the file decoded alone, in order; the file must be nothing but whole units.
inline std::vector<Bytes> decode_units(ArchiveFormat format, std::span<const std::byte> data) {
  std::vector<Bytes> units;
  while (!data.empty()) {
    auto unit = decode_unit(format, data);
    EXPECT_TRUE(unit.has_value()) << "unit " << units.size() << " does not decode alone";
    if (!unit || unit->consumed == 0) break;
    units.push_back(std::move(unit->plain));
    data = data.subspan(unit->consumed);
  }
  return units;
}

}  // namespace kovra::testing
