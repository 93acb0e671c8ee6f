/*
 * Maps the small enumerations to their stored names, display labels and zstd levels, and reads
 * them back from code bytes, text and JSON. Going out, a lookup indexes a constant table by the
 * enumerator's number, so those tables have to keep the enum's order. Coming in, formats and
 * hashes go through alias pairs, while the other name parsers take the position of the match as
 * the code. A failed parse is an empty optional or an error text.
 */
#include "core/base/names.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <span>
#include <utility>

#include "core/base/text.hpp"

namespace kovra {

namespace {

struct FormatNames {
  std::string_view name;
  std::string_view extension;
  std::string_view label;
};

// Indexed by code.
constexpr std::array<FormatNames, kArchiveFormatCount> kFormats = {{
    {"kovra", "kvip", "Kovra"},
    {"zip", "zip", "ZIP"},
    {"seven_z", "7z", "7z"},
    {"tar", "tar", "TAR"},
    {"tar_gz", "tar.gz", "TAR.GZ"},
    {"tar_bz2", "tar.bz2", "TAR.BZ2"},
    {"tar_xz", "tar.xz", "TAR.XZ"},
    {"tar_zst", "tar.zst", "TAR.ZST"},
    {"gz", "gz", "GZIP"},
    {"bz2", "bz2", "BZIP2"},
    {"xz", "xz", "XZ"},
    {"zst", "zst", "ZSTD"},
    {"rar", "rar", "RAR"},
    {"iso", "iso", "ISO"},
    {"cab", "cab", "CAB"},
    {"other", "", "archiwum"},
}};

// Keys have to be lower case and without a leading dot, because the text is stripped and folded
// before the comparison. Codes 8 and up have no row, so gz or rar is refused.
constexpr std::pair<std::string_view, ArchiveFormat> kFormatAliases[] = {
    {"kovra", ArchiveFormat::Kovra},    {"kvip", ArchiveFormat::Kovra},
    {"zip", ArchiveFormat::Zip},        {"7z", ArchiveFormat::SevenZ},
    {"7zip", ArchiveFormat::SevenZ},    {"tar", ArchiveFormat::Tar},
    {"tgz", ArchiveFormat::TarGz},      {"targz", ArchiveFormat::TarGz},
    {"tar.gz", ArchiveFormat::TarGz},   {"tbz2", ArchiveFormat::TarBz2},
    {"tarbz2", ArchiveFormat::TarBz2},  {"tar.bz2", ArchiveFormat::TarBz2},
    {"txz", ArchiveFormat::TarXz},      {"tarxz", ArchiveFormat::TarXz},
    {"tar.xz", ArchiveFormat::TarXz},   {"tzst", ArchiveFormat::TarZst},
    {"tarzst", ArchiveFormat::TarZst},  {"tar.zst", ArchiveFormat::TarZst},
};

// The one alias that is matched on the untouched text.
constexpr std::string_view kSevenZName = "seven_z";

// The first accepted word is a digit of its own scale, not the code: 6 gives Normal, whose code is
// 2. Data and manifest levels are separate fields because store keeps its manifest at 6 while its
// data level is 0.
struct LevelNames {
  std::string_view name;
  std::array<std::string_view, 3> accepted;
  int data_zstd_level;
  int manifest_zstd_level;
};

// Indexed by code.
constexpr std::array<LevelNames, 4> kLevels = {{
    {"store", {"0", "store", "brak"}, 0, 6},
    {"fast", {"1", "fast", "szybka"}, 1, 6},
    {"normal", {"6", "normal", "normalna"}, 6, 6},
    {"max", {"9", "max", "maksymalna"}, 19, 19},
}};

constexpr std::string_view kHashLabels[] = {"SHA-256", "SHA-512", "SHA3-256", "BLAKE3"};

constexpr std::pair<std::string_view, HashAlgorithm> kHashAliases[] = {
    {"sha256", HashAlgorithm::Sha256}, {"sha512", HashAlgorithm::Sha512},
    {"sha3", HashAlgorithm::Sha3_256}, {"sha3256", HashAlgorithm::Sha3_256},
    {"blake3", HashAlgorithm::Blake3}, {"b3", HashAlgorithm::Blake3},
};

// Order is the contract in both directions: the name functions index by the enumerator, and the
// JSON readers cast the found position back.
constexpr std::string_view kUpdatesModeNames[] = {"auto", "manual", "off"};
constexpr std::string_view kProxyModeNames[] = {"auto", "direct"};

template <class T, std::size_t N>
std::optional<T> find_alias(const std::pair<std::string_view, T> (&aliases)[N], std::string_view text) {
  for (const auto& [name, value] : aliases) {
    if (name == text) return value;
  }
  return std::nullopt;
}

// The name a JSON value gives, if it has the shape of a named value at all.
std::optional<std::string> named_value_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  // The size test has to come before begin() is dereferenced, as an empty object has no first
  // member. {"off": null} gives off; {"off": 1} gives nothing.
  if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) return value.begin().key();
  return std::nullopt;
}

// Index of the name in names; on failure the JSON reader's message for an unknown variant.
std::expected<std::size_t, std::string> read_named_value(const nlohmann::json& value,
                                                         std::span<const std::string_view> names) {
  const auto text = named_value_text(value);
  if (text) {
    const auto found = std::find(names.begin(), names.end(), *text);
    if (found != names.end()) return static_cast<std::size_t>(found - names.begin());
  }
  std::string message = "unknown variant `";
  // The replace handler substitutes invalid UTF-8, where the default strict one would throw
  // instead of letting this function return its error. A text is quoted bare, a number such as 3
  // in its JSON form.
  message += text ? *text : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  message += "`, expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) message += ", ";
    message += '`';
    message += names[i];
    message += '`';
  }
  return std::unexpected(std::move(message));
}

// Unchecked indexing: the value has to be a declared enumerator, which archive_format_from_code
// ensures for a raw byte.
const FormatNames& format_names(ArchiveFormat format) { return kFormats[static_cast<std::size_t>(format)]; }
const LevelNames& level_names(CompressionLevel level) { return kLevels[static_cast<std::size_t>(level)]; }

}  // namespace

std::optional<ArchiveFormat> archive_format_from_code(std::uint8_t code) {
  if (code >= kArchiveFormatCount) return std::nullopt;
  return static_cast<ArchiveFormat>(code);
}

std::string_view archive_format_name(ArchiveFormat format) { return format_names(format).name; }
std::string_view archive_format_extension(ArchiveFormat format) { return format_names(format).extension; }
std::string_view archive_format_label(ArchiveFormat format) { return format_names(format).label; }

bool is_writable_format(ArchiveFormat format) {
  // Relies on the numbering: TarZst is 7, so TarGz (4) passes and Gz (8) does not. A writable
  // format added above 7 needs this test changed.
  return static_cast<std::uint8_t>(format) <= static_cast<std::uint8_t>(ArchiveFormat::TarZst);
}

std::optional<ArchiveFormat> archive_format_from_name(std::string_view text) {
  // Tested before dots are stripped and case is folded, so .seven_z and SEVEN_Z fall through to
  // the aliases and match nothing.
  if (text == kSevenZName) return ArchiveFormat::SevenZ;
  const std::size_t first = text.find_first_not_of('.');
  if (first == std::string_view::npos) return std::nullopt;
  // ..TAR.GZ is cut to TAR.GZ, folded to tar.gz and found as TarGz; inner dots stay.
  return find_alias(kFormatAliases, ascii_lower(text.substr(first)));
}

std::expected<ArchiveFormat, std::string> read_archive_format(std::string_view text) {
  std::string dotted(text);
  // Turns tar_gz into the alias tar.gz. A leading underscore becomes a dot that is then skipped,
  // so _zip reads as Zip.
  std::replace(dotted.begin(), dotted.end(), '_', '.');
  if (const auto format = archive_format_from_name(dotted)) return *format;
  // The replacement has made seven_z into seven.z, which is no alias, so the untouched text is
  // tested here.
  if (text == kSevenZName) return ArchiveFormat::SevenZ;
  return std::unexpected("nieznany format " + std::string(text));
}

std::optional<CompressionLevel> compression_level_from_code(std::uint8_t code) {
  if (code >= kLevels.size()) return std::nullopt;
  return static_cast<CompressionLevel>(code);
}

std::string_view compression_level_name(CompressionLevel level) { return level_names(level).name; }

std::optional<CompressionLevel> parse_level_name(std::string_view text) {
  const std::string lower = ascii_lower(text);
  for (std::size_t code = 0; code < kLevels.size(); ++code) {
    const auto& accepted = kLevels[code].accepted;
    if (std::find(accepted.begin(), accepted.end(), lower) != accepted.end()) {
      return static_cast<CompressionLevel>(code);
    }
  }
  return std::nullopt;
}

std::string unknown_level_message(std::string_view text) { return "nieznany poziom " + std::string(text); }

int kovra_data_zstd_level(CompressionLevel level) { return level_names(level).data_zstd_level; }
int kovra_manifest_zstd_level(CompressionLevel level) { return level_names(level).manifest_zstd_level; }

std::string_view hash_algorithm_label(HashAlgorithm algorithm) {
  return kHashLabels[static_cast<std::size_t>(algorithm)];
}

std::optional<HashAlgorithm> parse_hash_algorithm(std::string_view text) {
  std::string folded = ascii_lower(text);
  // SHA3-256 folds to sha3256 and finds Sha3_256. Separators go wherever they stand, so sha-2-56
  // also reads as Sha256.
  std::erase_if(folded, [](char c) { return c == '-' || c == '_'; });
  return find_alias(kHashAliases, folded);
}

std::string_view updates_mode_name(UpdatesMode mode) { return kUpdatesModeNames[static_cast<std::size_t>(mode)]; }
std::string_view proxy_mode_name(ProxyMode mode) { return kProxyModeNames[static_cast<std::size_t>(mode)]; }

std::expected<UpdatesMode, std::string> read_updates_mode(const nlohmann::json& value) {
  auto index = read_named_value(value, kUpdatesModeNames);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<UpdatesMode>(*index);
}

std::expected<ProxyMode, std::string> read_proxy_mode(const nlohmann::json& value) {
  auto index = read_named_value(value, kProxyModeNames);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<ProxyMode>(*index);
}

constexpr std::array<std::string_view, 6> kSuiteNames = {"none",    "aes256",  "cascade",
                                                         "twofish", "serpent", "cascade3"};
constexpr std::array<std::string_view, 3> kDeleteSourcesNames = {"keep", "delete", "wipe"};

std::string_view cipher_suite_name(CipherSuite suite) {
  // at() throws std::out_of_range for a number past the last suite, where plain indexing would
  // read beyond the table.
  return kSuiteNames.at(static_cast<std::size_t>(suite));
}

// Compares exactly, without folding case: aes256 is found at position 1 and gives Aes256, while
// AES256 gives none.
std::optional<CipherSuite> cipher_suite_from_name(std::string_view name) {
  const auto found = std::find(kSuiteNames.begin(), kSuiteNames.end(), name);
  if (found == kSuiteNames.end()) return std::nullopt;
  return static_cast<CipherSuite>(found - kSuiteNames.begin());
}

std::string_view delete_sources_name(DeleteSources mode) {
  return kDeleteSourcesNames.at(static_cast<std::size_t>(mode));
}

}  // namespace kovra
