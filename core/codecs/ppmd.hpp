// PPMd decoders as byte readers over the packed data: variant H with the range coder of 7z (7z
// method 03 04 01) and variant I revision 1 as ZIP stores it (method 98). The model itself is the
// public-domain C code of Debian's 7-Zip source package, compiled by the build from the cached
// sources (scripts/fetch-ppmd-source.sh); this module is the only one that sees it.
//
//   auto reader = open_ppmd7_reader(coder.properties, std::move(packed), unpacked_size);
//   (*reader)->read(buffer);  // decoded bytes; 0 once unpacked_size bytes came out
//
//   auto member = open_zip_ppmd_reader(std::move(stored), entry.uncompressed_size);
//
// The model's memory is what the properties ask for, checked against the memory limit before
// anything is allocated: more than the limit is Limit, properties the variant does not define are
// Unsupported. Read failures are raw_decode_category errors (raw_decoder.hpp): data that ends
// before the decoded size is kRawTruncated, data the model refuses (or an end mark before the
// size) kRawCorrupt; the source's own failures come through unchanged. Each reader holds the
// model's memory and a 64 KiB input buffer, released when it is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/base/error.hpp"
#include "core/base/io.hpp"

namespace kovra {

// The most model memory an archive may ask for: 2 GiB, the largest 7-Zip lets PPMd use.
inline constexpr std::uint64_t kPpmdMemoryLimit = 2ull * 1024 * 1024 * 1024;

// Variant H properties as 7z stores them: the model order (2 to 64), then the memory size in
// bytes as 32 bits, low byte first.
inline constexpr std::size_t kPpmd7PropertiesSize = 5;
inline constexpr unsigned kPpmd7MinOrder = 2;
inline constexpr unsigned kPpmd7MaxOrder = 64;
inline constexpr std::uint32_t kPpmd7MinMemory = 1u << 11;

// The 16-bit header (low byte first) in front of a ZIP member's PPMd data: the order less one in
// bits 0-3 (orders 2 to 16), the memory in MiB less one in bits 4-11, the restoration method in
// bits 12-15 (0 restart, 1 cut off; variant I's third, freeze, differs between its revisions and
// is not supported).
inline constexpr std::size_t kZipPpmdHeaderSize = 2;
inline constexpr unsigned kZipPpmdMinOrder = 2;
inline constexpr unsigned kZipPpmdRestoreMethods = 2;

struct ZipPpmdParameters {
  unsigned order = 0;
  std::uint32_t memory = 0;  // bytes
  unsigned restore_method = 0;
};

// The parameters of a ZIP member's header; Unsupported for an order or restoration method that
// variant I revision 1 does not define.
Result<ZipPpmdParameters> parse_zip_ppmd_header(std::span<const std::byte, kZipPpmdHeaderSize> header);

Result<std::unique_ptr<ByteReader>> open_ppmd7_reader(std::span<const std::byte> properties,
                                                      std::unique_ptr<ByteReader> source,
                                                      std::uint64_t decoded_size,
                                                      std::uint64_t memory_limit = kPpmdMemoryLimit);

// Reads the member's header from the source first: a source that ends before it is Corrupted.
Result<std::unique_ptr<ByteReader>> open_zip_ppmd_reader(std::unique_ptr<ByteReader> source,
                                                         std::uint64_t decoded_size,
                                                         std::uint64_t memory_limit = kPpmdMemoryLimit);

}  // namespace kovra
