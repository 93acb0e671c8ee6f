// The file list of an own archive: one compact JSON document naming every file and folder, where
// each file's data lies (which data frames, at which offset), its size, attributes, times and
// SHA-256, the archive's frame count, the total data size, the writing tool and optionally the
// sender's signature. It travels in the manifest frame, which follows the last data frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/base/product.hpp"
#include "core/crypto/primitives.hpp"

namespace kovra {

// The only format word a manifest may carry.
inline constexpr std::string_view kManifestFormat = "kovra";
inline constexpr std::uint16_t kManifestVersion = 1;
// The tool text every manifest this program writes carries.
inline constexpr std::string_view kManifestTool = "Kovra " KOVRA_VERSION;
// The longest manifest JSON text, written or read (512 MiB).
inline constexpr std::size_t kManifestJsonLimit = 536'870'912;

enum class EntryKind : std::uint8_t { File, Dir };

// An archive may list millions of entries: the digest is kept as its bytes, and the fields are in
// the order that leaves no padding between them (120 bytes where names fit the string itself).
struct Entry {
  std::string path;  // relative archive name, components joined with "/"
  EntryKind kind = EntryKind::File;
  std::optional<Sha256Digest> sha256;  // every file has one; the text writes it as 64 lower-case hex digits
  std::uint32_t attributes = 0;  // Windows file attributes of the source
  std::uint64_t size = 0;
  std::uint64_t created = 0;     // Windows file time
  std::uint64_t modified = 0;    // Windows file time
  std::uint64_t first_frame = 0;
  std::uint64_t frames = 0;
  std::uint64_t offset = 0;  // archive offset of data frame first_frame's frame header

  bool operator==(const Entry&) const = default;
};

struct ManifestSignature {
  std::string signer;     // lower-case hex of the signer's public-key file image
  std::string signature;  // lower-case hex of the 64-byte Ed25519 signature

  bool operator==(const ManifestSignature&) const = default;
};

struct Manifest {
  std::string format{kManifestFormat};
  std::uint16_t version = kManifestVersion;
  std::int64_t created_unix = 0;
  std::string tool;
  std::uint64_t data_frames = 0;  // equals the manifest frame's own index
  std::uint64_t total_size = 0;
  std::vector<Entry> entries;
  std::optional<ManifestSignature> signature;

  bool operator==(const Manifest&) const = default;
};

// The digest as the manifest writes it: 64 lower-case hex digits.
std::string sha256_text(const Sha256Digest& digest);

// The sizes of the file entries, stopping at the largest value instead of overflowing.
std::uint64_t total_file_size(std::span<const Entry> entries);
// One more entry added to such a total: its size when it is a file.
std::uint64_t add_file_size(std::uint64_t total, const Entry& entry);

// The manifest as compact JSON: no white space, keys in their fixed order, optional keys left
// out when absent. A text longer than the limit is refused with
// InvalidInput "Za duzo plikow w jednym archiwum.".
Result<std::string> serialize_manifest_json(const Manifest& manifest,
                                            std::size_t limit = kManifestJsonLimit);

// Reads a manifest from standard JSON (RFC 8259). Records may be objects (keys in any order,
// unknown keys skipped, a key given twice refused) or arrays of their values in key order.
// Every failure is Corrupted "spis plikow: " followed by what was wrong and where (line and
// column); nothing of a partly read manifest is returned.
// A sha256 other than 64 lower-case hex digits is refused so too.
Result<Manifest> parse_manifest_json(std::string_view json);
// The same read from a stream as it goes, never holding the whole text; `length`, the text's
// length as far as it is known, only sizes the entry list. A failed read of the stream ends
// the text there, so it fails as a cut text does.
Result<Manifest> parse_manifest_json(ByteReader& json, std::size_t length);
inline Result<Manifest> parse_manifest_json(std::span<const std::byte> json) {
  return parse_manifest_json(std::string_view(reinterpret_cast<const char*>(json.data()), json.size()));
}

// Corrupted "spis plikow: " + the JSON reader's description.
CoreError manifest_json_error(std::string_view description);
// Tampered "spis plikow nie pasuje do archiwum".
CoreError manifest_mismatch_error();

// The consistency checks an opener applies to a manifest read from the frame with the given
// index, in an archive with the given block size: the format word, data_frames against the
// frame's index, then check_frame_count.
Status check_manifest(const Manifest& manifest, std::uint64_t frame_index, std::uint32_t block_size);

// Walks the file entries: each must start at the running frame count, fit its frames, have a
// frame when not empty and carry a hash; the frames must add up to data_frames.
Status check_frame_count(std::span<const Entry> entries, std::uint32_t block_size,
                         std::uint64_t data_frames);

}  // namespace kovra
