// ZIP archives built byte by byte in tests, including the malformed and hostile ones no archiver
// writes: names that differ between the local header and the central directory, entries that
// share data, stated sizes and checksums that lie, extra fields of any content.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/format_samples.hpp"

namespace kovra::testing {

struct ZipItem {
  std::string name{};
  std::string data{};                         // what is stored (already compressed or encrypted)
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint16_t made_by = 0x031E;           // Unix, version 3.0
  std::uint32_t external = 0;
  std::optional<std::uint32_t> crc{};         // default: the CRC-32 of `plain`
  std::optional<std::string> plain{};         // the data before compression; default: `data`
  std::optional<std::uint64_t> stated_size{}; // the uncompressed size in the records
  std::optional<std::string> local_name{};    // a different name in the local header
  std::optional<std::size_t> local_of{};      // point at an earlier item's local header
  std::string extra{};                        // central and local extra field
  std::optional<std::uint16_t> local_flags{}; // other flags in the local header
  std::optional<std::string> local_extra{};   // another extra field in the local header
  std::uint16_t dos_time = 0x6000;          // 12:00:00
  std::uint16_t dos_date = 0x5A21;          // 2025-01-01
  bool descriptor = false;                    // flag bit 3: zeros in the local header, a data descriptor behind the data
};

inline std::uint32_t crc_of(std::string_view data) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

inline std::string raw_deflate(std::string_view data, int level = 6, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy);
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline ZipItem deflated(std::string name, std::string plain) {
  ZipItem item{.name = std::move(name), .data = raw_deflate(plain), .method = 8};
  item.plain = std::move(plain);
  return item;
}

inline std::string extra_block(std::uint16_t id, std::string_view data) {
  Bytes out;
  put16(out, id);
  put16(out, static_cast<std::uint16_t>(data.size()));
  return std::string(out.begin(), out.end()) + std::string(data);
}

inline void append_text(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

inline Bytes build_zip(const std::vector<ZipItem>& items, std::string_view prefix = "") {
  Bytes zip;
  append_text(zip, prefix);
  std::vector<std::uint32_t> offsets;
  for (const auto& item : items) {
    const std::string plain = item.plain.value_or(item.data);
    const std::uint32_t crc = item.crc.value_or(crc_of(plain));
    const auto size = static_cast<std::uint32_t>(item.stated_size.value_or(plain.size()));
    if (item.local_of) {
      offsets.push_back(offsets[*item.local_of]);
      continue;
    }
    offsets.push_back(static_cast<std::uint32_t>(zip.size() - prefix.size()));
    const std::string name = item.local_name.value_or(item.name);
    const std::string extra = item.local_extra.value_or(item.extra);
    const auto stored = static_cast<std::uint32_t>(item.data.size());
    put32(zip, 0x04034B50);
    put16(zip, 20); put16(zip, item.local_flags.value_or(item.flags | (item.descriptor ? 0x0008 : 0))); put16(zip, item.method);
    put16(zip, item.dos_time); put16(zip, item.dos_date);
    if (item.descriptor) {
      put32(zip, 0); put32(zip, 0); put32(zip, 0);
    } else {
      put32(zip, crc); put32(zip, stored); put32(zip, size);
    }
    put16(zip, static_cast<std::uint16_t>(name.size())); put16(zip, static_cast<std::uint16_t>(extra.size()));
    append_text(zip, name);
    append_text(zip, extra);
    append_text(zip, item.data);
    if (item.descriptor) {
      put32(zip, 0x08074B50); put32(zip, crc); put32(zip, stored); put32(zip, size);
    }
  }
  const auto directory_offset = static_cast<std::uint32_t>(zip.size() - prefix.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    const std::string plain = item.plain.value_or(item.data);
    put32(zip, 0x02014B50);
    put16(zip, item.made_by); put16(zip, 20); put16(zip, item.flags | (item.descriptor ? 0x0008 : 0)); put16(zip, item.method);
    put16(zip, item.dos_time); put16(zip, item.dos_date);
    put32(zip, item.crc.value_or(crc_of(plain))); put32(zip, static_cast<std::uint32_t>(item.data.size()));
    put32(zip, static_cast<std::uint32_t>(item.stated_size.value_or(plain.size())));
    put16(zip, static_cast<std::uint16_t>(item.name.size())); put16(zip, static_cast<std::uint16_t>(item.extra.size()));
    put16(zip, 0); put16(zip, 0); put16(zip, 0); put32(zip, item.external); put32(zip, offsets[i]);
    append_text(zip, item.name);
    append_text(zip, item.extra);
  }
  const auto directory_size = static_cast<std::uint32_t>(zip.size() - prefix.size()) - directory_offset;
  put32(zip, 0x06054B50);
  put16(zip, 0); put16(zip, 0);
  put16(zip, static_cast<std::uint16_t>(items.size())); put16(zip, static_cast<std::uint16_t>(items.size()));
  put32(zip, directory_size); put32(zip, directory_offset); put16(zip, 0);
  return zip;
}

}  // namespace kovra::testing
