// The 7z header: the signature header at the start of the archive and the header database it
// points to (pack streams, folders with their coders and bind pairs, substreams with their CRC-32,
// and the file records with names, times, attributes, empty and anti items).
//
//   auto database = sevenz_read_database(reader, decode_header);  // reader: positioned anywhere
//   for (const auto& entry : database->entries) ...
//
// Every count and size is checked against the bytes left in the header, and every pack stream
// against the archive's length, before anything is allocated for it: a header that lies fails
// with a SevenZFailure, never with a huge allocation or a read out of range.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/error.hpp"

namespace kovra {

// The signature bytes of every 7z archive, and the size of the signature header.
inline constexpr std::array<std::uint8_t, 6> kSevenZSignature{0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
inline constexpr std::uint64_t kSevenZSignatureHeaderBytes = 32;
// The most entries an archive may list.
inline constexpr std::uint64_t kSevenZMaxEntries = 2'000'000;
// The most bytes a header database may take once decoded (two million long names fit).
inline constexpr std::uint64_t kSevenZMaxHeaderBytes = 256ull * 1024 * 1024;

// The ids and flag bits of the header database, shared by the reader and the writer.
namespace sevenz_id {
// The property ids of the header database.
enum Property : std::uint64_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCrc = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kAnti = 0x10,
  kName = 0x11,
  kCreationTime = 0x12,
  kAccessTime = 0x13,
  kModificationTime = 0x14,
  kWinAttributes = 0x15,
  kEncodedHeader = 0x17,
  kDummy = 0x19,
};

inline constexpr std::uint8_t kMajorVersion = 0;
// The minor version the writer puts in the signature header.
inline constexpr std::uint8_t kMinorVersion = 4;
inline constexpr std::uint8_t kCoderIdSizeMask = 0x0F;
inline constexpr std::uint8_t kCoderIsComplex = 0x10;
inline constexpr std::uint8_t kCoderHasProperties = 0x20;
inline constexpr std::uint8_t kCoderAlternatives = 0x80;
inline constexpr std::uint32_t kDirectoryAttribute = 0x10;
// The signature header: the CRC-32 at this offset covers the 20 bytes of the next header's
// offset, size and CRC-32 that follow it.
inline constexpr std::size_t kStartHeaderCrcOffset = 8;
inline constexpr std::size_t kStartHeaderFieldsOffset = 12;
inline constexpr std::size_t kStartHeaderFieldsBytes = 20;
}  // namespace sevenz_id

// How a step of the 7z reader failed; sevenz_error_to_core (sevenz_read.hpp) maps each kind.
enum class SevenZFailureKind : std::uint8_t {
  bad_signature,
  crc_mismatch,
  unsupported_method,   // text: the method's name
  memory_limit,
  password_required,
  unsupported_feature,  // text: what is not supported
  wrong_password,
  corrupted,            // text: what is wrong
  truncated,            // text: what lies past the end of the archive
  io,                   // text: the system's message
};

struct SevenZFailure {
  SevenZFailureKind kind = SevenZFailureKind::corrupted;
  std::string text;
};

template <class T>
using SevenZResult = std::expected<T, SevenZFailure>;

inline std::unexpected<SevenZFailure> sevenz_fail(SevenZFailureKind kind, std::string text = {}) {
  return std::unexpected(SevenZFailure{kind, std::move(text)});
}

// The id of the coder that copies its input; an id of no bytes is read as this one.
inline const std::vector<std::uint8_t> kSevenZCopyMethod{0x00};

struct SevenZCoder {
  std::vector<std::uint8_t> method;  // the method id bytes, never empty once read
  std::uint64_t in_streams = 1;
  std::uint64_t out_streams = 1;
  std::vector<std::byte> properties;
};

struct SevenZBindPair {
  std::uint64_t in_index = 0;
  std::uint64_t out_index = 0;
};

// A folder: what the format calls the block of coders whose output holds one or more entries.
struct SevenZFolder {
  std::vector<SevenZCoder> coders;
  std::vector<SevenZBindPair> bind_pairs;
  std::vector<std::uint64_t> packed_in_streams;  // coder input streams fed by pack streams, in order
  std::vector<std::uint64_t> unpack_sizes;       // one per coder output stream
  std::optional<std::uint32_t> crc;
  std::uint64_t first_pack_stream = 0;
  std::uint64_t substreams = 1;

  std::uint64_t in_stream_count() const;
  std::uint64_t out_stream_count() const;
  // The output stream that no bind pair consumes: the folder's decoded data. None when every
  // stream is bound (damage).
  std::optional<std::uint64_t> main_out_stream() const;
  std::uint64_t unpack_size() const;
  bool uses_method(std::span<const std::uint8_t> method) const;
};

struct SevenZEntry {
  std::string name;  // UTF-8, as stored (either separator)
  bool has_data = false;
  bool is_directory = false;
  bool is_anti = false;
  std::optional<std::uint64_t> modified;  // Windows file times
  std::optional<std::uint64_t> created;
  std::optional<std::uint64_t> accessed;
  std::optional<std::uint32_t> attributes;
  std::uint64_t size = 0;
  std::optional<std::uint32_t> crc;
  std::optional<std::size_t> folder;  // the folder holding the data
};

struct SevenZDatabase {
  std::vector<std::uint64_t> pack_offsets;  // from the archive's start (the signature header)
  std::vector<std::uint64_t> pack_sizes;
  std::vector<SevenZFolder> folders;
  std::vector<SevenZEntry> entries;
  std::vector<std::size_t> folder_first_entry;  // per folder: its first entry
  std::vector<std::size_t> folder_entry_count;  // per folder: how many entries it holds
  bool header_encrypted = false;
};

struct SevenZStartHeader {
  std::uint64_t next_header_offset = 0;  // from the archive's start
  std::uint64_t next_header_size = 0;
  std::uint32_t next_header_crc = 0;
};

// The signature header: signature, version and the CRC over the pointer to the header database,
// and that pointer inside an archive of `archive_length` bytes.
SevenZResult<SevenZStartHeader> sevenz_parse_start_header(std::span<const std::byte> bytes,
                                                          std::uint64_t archive_length);

// The streams part of a header (pack, folder and substream records) as an encoded header
// describes where the real header lies.
struct SevenZStreams {
  std::vector<std::uint64_t> pack_offsets;
  std::vector<std::uint64_t> pack_sizes;
  std::vector<SevenZFolder> folders;
  std::vector<std::uint64_t> substream_sizes;
  std::vector<std::optional<std::uint32_t>> substream_crcs;
};

// What a header database holds: the real header (kHeader), or where an encoded one lies.
struct SevenZHeaderBlock {
  std::optional<SevenZDatabase> database;
  std::optional<SevenZStreams> encoded;
};

// Parses header bytes (the next header, or a decoded encoded header) of an archive of
// `archive_length` bytes.
SevenZResult<SevenZHeaderBlock> sevenz_parse_header(std::span<const std::byte> bytes, std::uint64_t archive_length);

// The name of a method id for messages ("LZMA2", "BCJ2", "7zAES", "zstd"; hex digits for others).
std::string sevenz_method_name(std::span<const std::uint8_t> method);

}  // namespace kovra
