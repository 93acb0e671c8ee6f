// The TAR header block and its numbers, shared by the TAR reader and writer: field places of the
// v7, ustar and GNU layouts, octal and base-256 numbers, the header checksum and pax extended
// records. Nothing here reads a stream; every function works on one 512-byte block or one field.
//
//   std::array<std::byte, kTarBlockBytes> block{};
//   format_tar_number(writable_tar_field(block, kTarSize), 12'000'000'000);  // base-256: too big for octal
//   seal_tar_header(block);
//   parse_tar_unsigned(tar_field(block, kTarSize));  // 12'000'000'000
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

inline constexpr std::size_t kTarBlockBytes = 512;

using TarBlock = std::span<const std::byte, kTarBlockBytes>;
using TarBlockOut = std::span<std::byte, kTarBlockBytes>;

struct TarField {
  std::size_t offset;
  std::size_t length;
};

// The v7 and ustar fields.
inline constexpr TarField kTarName{0, 100};
inline constexpr TarField kTarMode{100, 8};
inline constexpr TarField kTarUid{108, 8};
inline constexpr TarField kTarGid{116, 8};
inline constexpr TarField kTarSize{124, 12};
inline constexpr TarField kTarMtime{136, 12};
inline constexpr TarField kTarChecksum{148, 8};
inline constexpr TarField kTarTypeFlag{156, 1};
inline constexpr TarField kTarLinkName{157, 100};
inline constexpr TarField kTarMagic{257, 6};
inline constexpr TarField kTarVersion{263, 2};
inline constexpr TarField kTarUname{265, 32};
inline constexpr TarField kTarGname{297, 32};
inline constexpr TarField kTarDevMajor{329, 8};
inline constexpr TarField kTarDevMinor{337, 8};
inline constexpr TarField kTarPrefix{345, 155};
// The old GNU sparse header ('S'): four (offset, length) pairs, the flag that extension blocks
// follow, and the file's real size. Each extension block holds 21 pairs and its own flag.
inline constexpr std::size_t kGnuSparseFirst = 386;
inline constexpr std::size_t kGnuSparseHeaderPairs = 4;
inline constexpr std::size_t kGnuSparseIsExtended = 482;
inline constexpr TarField kGnuRealSize{483, 12};
inline constexpr std::size_t kGnuSparseExtensionPairs = 21;
inline constexpr std::size_t kGnuSparseExtensionIsExtended = 504;
inline constexpr std::size_t kGnuSparsePairBytes = 24;  // two 12-byte numbers

// Type flags.
inline constexpr char kTarTypeFile = '0';
inline constexpr char kTarTypeOldFile = '\0';
inline constexpr char kTarTypeHardLink = '1';
inline constexpr char kTarTypeSymlink = '2';
inline constexpr char kTarTypeCharDevice = '3';
inline constexpr char kTarTypeBlockDevice = '4';
inline constexpr char kTarTypeDirectory = '5';
inline constexpr char kTarTypeFifo = '6';
inline constexpr char kTarTypeContiguous = '7';
inline constexpr char kTarTypePaxLocal = 'x';
inline constexpr char kTarTypePaxGlobal = 'g';
inline constexpr char kTarTypeGnuLongName = 'L';
inline constexpr char kTarTypeGnuLongLink = 'K';
inline constexpr char kTarTypeGnuSparse = 'S';

// "ustar\0" + "00" is POSIX ustar (and pax); "ustar  \0" is GNU, whose prefix area holds other
// fields; anything else is the old v7 layout.
inline constexpr std::string_view kUstarMagic{"ustar\0", 6};
inline constexpr std::string_view kUstarVersion = "00";
inline constexpr std::string_view kGnuMagic{"ustar  \0", 8};
enum class TarLayout : std::uint8_t { v7, ustar, gnu };

std::span<const std::byte> tar_field(TarBlock block, TarField field);
std::span<std::byte> writable_tar_field(TarBlockOut block, TarField field);
TarLayout tar_layout(TarBlock block);
// A text field up to its first NUL (all of it when it has none), as raw bytes.
std::string tar_text(std::span<const std::byte> field);
bool is_zero_block(TarBlock block);

// ---- Numbers ----
// Octal digits, optionally led by blanks and ended by a NUL or blank, or base-256 (a first byte
// with its top bit set, its next bit the sign: 0x80 leads a positive, 0xFF a negative
// two's-complement number, big-endian). A field of only
// NULs and blanks is 0. None: any other byte, a value past 64 bits, or (unsigned) a negative one.
std::optional<std::uint64_t> parse_tar_unsigned(std::span<const std::byte> field);
std::optional<std::int64_t> parse_tar_signed(std::span<const std::byte> field);
// A time field: as parse_tar_signed, but a base-256 value beyond the signed 64-bit range is held
// at that end of the range, as other readers clamp it (no file system stores such a time). A
// field that opens with a NUL holds no time, whatever follows (AIX tar writes such): 0.
std::optional<std::int64_t> parse_tar_time(std::span<const std::byte> field);
// Octal with a closing NUL when the value has room for it, else base-256. False when even
// base-256 cannot hold the value (the field is then left as it was).
bool format_tar_number(std::span<std::byte> field, std::uint64_t value);
bool format_tar_signed(std::span<std::byte> field, std::int64_t value);

// ---- Checksum ----
// The sum of the block's bytes with the checksum field counted as eight blanks.
std::uint64_t tar_checksum_of(TarBlock block);
// The stored checksum equals the sum of the bytes taken unsigned, or taken signed as some old
// writers did.
bool tar_checksum_matches(TarBlock block);
// Writes the checksum as six octal digits, a NUL and a blank.
void seal_tar_header(TarBlockOut block);

// ---- pax extended records ----
// "<length> <key>=<value>\n", the length counting the whole record in decimal.
struct PaxRecord {
  std::string key;
  std::string value;
};
// The records in order (a key may repeat: the old GNU sparse maps rely on it). None when a record
// is malformed or its length runs past the data.
std::optional<std::vector<PaxRecord>> parse_pax_records(std::string_view data);
std::string format_pax_record(std::string_view key, std::string_view value);

}  // namespace kovra
