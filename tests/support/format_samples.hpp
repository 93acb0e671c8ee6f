// Small archives of the other formats built in memory, for the detection and format-table
// tests: a TAR, a stored ZIP, and the four stream compressors over any bytes.
#pragma once

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace kovra::testing {

using Bytes = std::vector<unsigned char>;

inline Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A one-file TAR: a ustar header block for "a.txt" holding "x", one data block and the two
// closing blocks.
inline Bytes tar_archive() {
  Bytes tar(512 * 4, 0);
  const auto put = [&](std::size_t at, std::string_view field) {
    std::copy(field.begin(), field.end(), tar.begin() + static_cast<std::ptrdiff_t>(at));
  };
  put(0, "a.txt");
  put(100, "0000644");
  put(124, "00000000001");  // size
  put(136, "00000000000");  // modification time
  put(148, "        ");     // the checksum counts its own field as blanks
  tar[156] = '0';
  put(257, std::string_view("ustar\x00" "00", 8));
  unsigned sum = 0;
  for (std::size_t i = 0; i < 512; ++i) sum += tar[i];
  char field[8] = {};
  std::snprintf(field, sizeof field, "%06o", sum);
  put(148, std::string_view(field, 7));  // six digits and a NUL, the blank stays
  tar[512] = 'x';
  return tar;
}

inline Bytes gzip(const Bytes& data) {
  z_stream stream{};
  deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64);
  stream.next_in = const_cast<unsigned char*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline Bytes bzip2(const Bytes& data) {
  Bytes out(data.size() + data.size() / 100 + 600);
  auto length = static_cast<unsigned>(out.size());
  BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                           const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                           static_cast<unsigned>(data.size()), 9, 0, 0);
  out.resize(length);
  return out;
}

inline Bytes xz(const Bytes& data, lzma_check check = LZMA_CHECK_CRC64) {
  Bytes out(lzma_stream_buffer_bound(data.size()));
  std::size_t length = 0;
  lzma_easy_buffer_encode(6, check, nullptr, data.data(), data.size(), out.data(), &length, out.size());
  out.resize(length);
  return out;
}

// One frame, by default as the zstd library writes it unless asked: without the content checksum.
inline Bytes zstd(const Bytes& data, bool content_checksum = false) {
  Bytes out(ZSTD_compressBound(data.size()));
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, content_checksum ? 1 : 0);
  out.resize(ZSTD_compress2(context, out.data(), out.size(), data.data(), data.size()));
  ZSTD_freeCCtx(context);
  return out;
}

inline void put16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<unsigned char>(value));
  out.push_back(static_cast<unsigned char>(value >> 8));
}
inline void put32(Bytes& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}

// A stored ZIP of one file, its offsets counted from the start of the ZIP itself.
inline Bytes zip_archive() {
  const std::string_view name = "a.txt";
  const std::string_view data = "hello";
  const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), 5));
  Bytes zip;
  put32(zip, 0x04034B50);
  put16(zip, 10); put16(zip, 0); put16(zip, 0); put16(zip, 0); put16(zip, 0);
  put32(zip, crc); put32(zip, 5); put32(zip, 5); put16(zip, 5); put16(zip, 0);
  zip.insert(zip.end(), name.begin(), name.end());
  zip.insert(zip.end(), data.begin(), data.end());
  const auto directory_offset = static_cast<std::uint32_t>(zip.size());
  put32(zip, 0x02014B50);
  put16(zip, 20); put16(zip, 10); put16(zip, 0); put16(zip, 0); put16(zip, 0); put16(zip, 0);
  put32(zip, crc); put32(zip, 5); put32(zip, 5); put16(zip, 5); put16(zip, 0); put16(zip, 0);
  put16(zip, 0); put16(zip, 0); put32(zip, 0); put32(zip, 0);
  zip.insert(zip.end(), name.begin(), name.end());
  const auto directory_size = static_cast<std::uint32_t>(zip.size()) - directory_offset;
  put32(zip, 0x06054B50);
  put16(zip, 0); put16(zip, 0); put16(zip, 1); put16(zip, 1);
  put32(zip, directory_size); put32(zip, directory_offset); put16(zip, 0);
  return zip;
}

inline Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace kovra::testing
