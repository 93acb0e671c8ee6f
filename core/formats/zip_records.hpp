// The records of the ZIP format that the reader and the writer share: the end of central
// directory record (with its ZIP64 record and locator), the central directory headers, the local
// headers and the extra fields that change what an entry means (ZIP64 sizes, the Unicode path,
// the extended timestamp, the NTFS times, WinZip AES).
//
//   auto archive = open_volume_parts(path);            // one part or numbered parts joined
//   auto directory = read_zip_directory(*archive);   // every entry, offsets already shifted
//   for (const auto& entry : directory->entries) use(entry.name, entry.uncompressed_size);
//
// Parsing never trusts a stored length: every count and size is checked against the file before
// anything is allocated, and a record that contradicts itself or the file is Corrupted "ZIP: ...".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/code_page.hpp"  // utf8_from_cp437, the legacy names
#include "core/base/error.hpp"
#include "core/kvip/volumes.hpp"

namespace kovra {

inline constexpr std::uint32_t kZipLocalSignature = 0x04034B50;
inline constexpr std::uint32_t kZipCentralSignature = 0x02014B50;
inline constexpr std::uint32_t kZipEndSignature = 0x06054B50;
inline constexpr std::uint32_t kZip64EndSignature = 0x06064B50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
inline constexpr std::uint32_t kZipDescriptorSignature = 0x08074B50;

inline constexpr std::size_t kZipLocalHeaderBytes = 30;
inline constexpr std::size_t kZipCentralHeaderBytes = 46;
inline constexpr std::size_t kZipEndRecordBytes = 22;
inline constexpr std::size_t kZip64EndRecordBytes = 56;
inline constexpr std::size_t kZip64LocatorBytes = 20;
inline constexpr std::size_t kZipLongestComment = 0xFFFF;
// A 32-bit field with this value (a 16-bit one with 0xFFFF) says the ZIP64 field holds the value.
inline constexpr std::uint32_t kZip64Marker32 = 0xFFFFFFFF;
inline constexpr std::uint16_t kZip64Marker16 = 0xFFFF;

inline constexpr std::uint16_t kZipFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kZipFlagLzmaEndMarker = 0x0002;
inline constexpr std::uint16_t kZipFlagDescriptor = 0x0008;
inline constexpr std::uint16_t kZipFlagStrongEncryption = 0x0040;
inline constexpr std::uint16_t kZipFlagUtf8 = 0x0800;

inline constexpr std::uint16_t kZipMethodStore = 0;
inline constexpr std::uint16_t kZipMethodDeflate = 8;
inline constexpr std::uint16_t kZipMethodDeflate64 = 9;
inline constexpr std::uint16_t kZipMethodBzip2 = 12;
inline constexpr std::uint16_t kZipMethodLzma = 14;
inline constexpr std::uint16_t kZipMethodZstd = 93;
inline constexpr std::uint16_t kZipMethodXz = 95;
inline constexpr std::uint16_t kZipMethodPpmd = 98;
inline constexpr std::uint16_t kZipMethodAes = 99;

inline constexpr std::uint16_t kZipExtraZip64 = 0x0001;
inline constexpr std::uint16_t kZipExtraNtfs = 0x000A;
inline constexpr std::uint16_t kZipExtraTime = 0x5455;
// Info-ZIP's older Unix field: access and modification time (UTC), then owner ids in local headers.
inline constexpr std::uint16_t kZipExtraUnixOld = 0x5855;
inline constexpr std::uint16_t kZipExtraUnicodePath = 0x7075;
inline constexpr std::uint16_t kZipExtraAes = 0x9901;

// The creating systems of the "version made by" high byte that matter for names and modes.
inline constexpr std::uint8_t kZipHostDos = 0;
inline constexpr std::uint8_t kZipHostUnix = 3;
inline constexpr std::uint8_t kZipHostNtfs = 10;
inline constexpr std::uint8_t kZipHostVfat = 14;

// The most entries a central directory may hold before it is refused as a bomb of records.
inline constexpr std::uint64_t kZipMaxEntries = 5'000'000;

// The WinZip AES extra field: vendor version 1 (AE-1, CRC checked) or 2 (AE-2, CRC stored as 0),
// key strength 1, 2 or 3 (AES-128, -192, -256) and the real compression method.
struct ZipAesField {
  std::uint16_t version = 0;
  std::uint8_t strength = 0;
  std::uint16_t method = 0;
};

struct ZipEntry {
  std::string raw_name;  // the stored bytes
  std::string name;      // as UTF-8 (flag bit 11, the Unicode path extra, or CP437)
  bool unicode_name = false;  // the header said its name is Unicode: flag bit 11 or the extra
  std::uint16_t made_by = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc = 0;
  std::uint32_t external_attributes = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_offset = 0;  // already moved by the data in front of the archive
  std::optional<std::uint64_t> exact_time;  // a Windows file time from the 0x5455, NTFS or 0x5855 extra
  std::optional<ZipAesField> aes;

  bool encrypted() const { return (flags & kZipFlagEncrypted) != 0; }
  bool is_directory() const { return raw_name.ends_with('/') || raw_name.ends_with('\\'); }
  // A symbolic link: the Unix mode in the upper 16 bits says so (never for a DOS-made entry).
  bool is_symlink() const;
  // The compression method of the data, behind the WinZip AES wrapper when there is one.
  std::uint16_t data_method() const { return aes ? aes->method : method; }
  // The modification time as a Windows file time: the exact time of an extra field when there is
  // one, else the DOS date and time taken as UTC; 0 for none.
  std::uint64_t modified() const;
};

struct ZipDirectory {
  std::vector<ZipEntry> entries;
  std::uint64_t directory_offset = 0;  // where the central directory starts in the file
  std::uint64_t prefix = 0;            // bytes in front of the archive not counted in its offsets
  std::vector<std::string> notes;      // faults of the records that reading got round, for the user
};

// The central directory of the ZIP archive in the stream, found from its end record.
Result<ZipDirectory> read_zip_directory(VolumeReader& archive);

// Reads the local header of the entry, checks it against the central record and returns where
// the entry's data start.
Result<std::uint64_t> read_zip_local_header(VolumeReader& archive, const ZipEntry& entry);

// An entry as its local header alone describes it, for reading an archive without its central
// directory: the fixed bytes (signature first), the name and the extra field. The name is UTF-8
// with flag bit 11, else CP437; ZIP64 sizes come from the extra field (Corrupted when it is
// damaged). The local offset is left 0.
Result<ZipEntry> parse_zip_local_header(std::span<const std::byte, kZipLocalHeaderBytes> fixed,
                                        std::span<const std::byte> name, std::span<const std::byte> extra);

// The DOS date and time taken as UTC, as a Windows file time; 0 when they name no valid time.
std::uint64_t file_time_from_dos(std::uint16_t date, std::uint16_t time);

CoreError zip_damage(std::string_view what);

}  // namespace kovra
