// The small enumerations that cross the whole system, with their fixed codes, serialised names
// and the forgiving parsers that settings, profiles, the workstation policy and the command line
// go through. Parsers fold only the ASCII letters A-Z and never trim or accept prefixes.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// Codes are stored in records, headers and profiles: never renumber.
enum class ArchiveFormat : std::uint8_t {
  Kovra = 0,
  Zip = 1,
  SevenZ = 2,
  Tar = 3,
  TarGz = 4,
  TarBz2 = 5,
  TarXz = 6,
  TarZst = 7,
  Gz = 8,
  Bz2 = 9,
  Xz = 10,
  Zst = 11,
  Rar = 12,
  Iso = 13,
  Cab = 14,
  Other = 15,
};

inline constexpr std::uint8_t kArchiveFormatCount = 16;

std::optional<ArchiveFormat> archive_format_from_code(std::uint8_t code);
// The name in the settings file ("seven_z", "tar_gz", ...).
std::string_view archive_format_name(ArchiveFormat format);
// The file-name ending without the dot ("tar.gz"); empty for Other.
std::string_view archive_format_extension(ArchiveFormat format);
// The label that messages about a format use ("TAR.GZ", "archiwum" for Other).
std::string_view archive_format_label(ArchiveFormat format);
// Codes 0-7; the single streams and the formats of the system tar tool are only read.
bool is_writable_format(ArchiveFormat format);

// Accepts the names and aliases of codes 0-7 behind any number of leading dots, in any ASCII
// case; "seven_z" only exactly so. Others (including "gz", "rar") give none.
std::optional<ArchiveFormat> archive_format_from_name(std::string_view text);
// Reader of a serialised name: "_" is read as "."; failure is "nieznany format " + text.
std::expected<ArchiveFormat, std::string> read_archive_format(std::string_view text);

enum class CompressionLevel : std::uint8_t {
  Store = 0,
  Fast = 1,
  Normal = 2,
  Max = 3,
};

std::optional<CompressionLevel> compression_level_from_code(std::uint8_t code);
std::string_view compression_level_name(CompressionLevel level);
// "0"/"store"/"brak", "1"/"fast"/"szybka", "6"/"normal"/"normalna", "9"/"max"/"maksymalna".
std::optional<CompressionLevel> parse_level_name(std::string_view text);
// "nieznany poziom " + text, the profile reader's failure.
std::string unknown_level_message(std::string_view text);
// zstd levels of an own archive's data frames (0 = frames stored) and of its manifest frame.
int kovra_data_zstd_level(CompressionLevel level);
int kovra_manifest_zstd_level(CompressionLevel level);

enum class HashAlgorithm : std::uint8_t {
  Sha256 = 0,
  Sha512 = 1,
  Sha3_256 = 2,
  Blake3 = 3,
};

// "SHA-256", "SHA-512", "SHA3-256", "BLAKE3", as the interface shows them.
std::string_view hash_algorithm_label(HashAlgorithm algorithm);
// Case-folded, with every "-" and "_" removed: "sha256", "sha512", "sha3"/"sha3256", "blake3"/"b3".
std::optional<HashAlgorithm> parse_hash_algorithm(std::string_view text);

enum class UpdatesMode : std::uint8_t {
  Auto = 0,
  Manual = 1,
  Off = 2,
};

enum class ProxyMode : std::uint8_t {
  Auto = 0,
  Direct = 1,
};

std::string_view updates_mode_name(UpdatesMode mode);
std::string_view proxy_mode_name(ProxyMode mode);
// A named value is a JSON text or an object whose single key is the name (with a null value).
// Only the exact lower-case names pass; the failure message quotes the value and lists the names:
// "unknown variant `x`, expected one of `auto`, `manual`, `off`".
std::expected<UpdatesMode, std::string> read_updates_mode(const nlohmann::json& value);
std::expected<ProxyMode, std::string> read_proxy_mode(const nlohmann::json& value);

// The cipher suites of the own archive format, by their header byte.
enum class CipherSuite : std::uint8_t {
  None = 0,
  Aes256 = 1,
  Cascade = 2,
  Twofish = 3,
  Serpent = 4,
  Cascade3 = 5,
};

// What happens to the sources after a verified pack.
enum class DeleteSources : std::uint8_t {
  Keep = 0,
  Delete = 1,
  Wipe = 2,
};

// The names the profile's JSON form uses: "none", "aes256", "cascade", "twofish", "serpent",
// "cascade3" and "keep", "delete", "wipe".
std::string_view cipher_suite_name(CipherSuite suite);
std::optional<CipherSuite> cipher_suite_from_name(std::string_view name);
std::string_view delete_sources_name(DeleteSources mode);

}  // namespace kovra
