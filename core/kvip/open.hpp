// Opening own archives, which is also their full structural verification, and listing them.
//
// Opening checks every byte except the data frames: the header and its tag (which proves the
// keys), footer and length, the manifest frame, the padding frames and the sender's signature.
// The data frames are read by the extraction (core/kvip/extract.hpp).
//
//   auto opened = kvip_open_archive(path, password, factors);
//   if (!opened) return fail(opened.error());
//   for (const Entry& entry : opened->manifest.entries) ...
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/crypto/fido2.hpp"
#include "core/crypto/identity.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/pubkey.hpp"
#include "core/crypto/secret.hpp"
#include "core/kvip/header.hpp"
#include "core/kvip/manifest.hpp"
#include "core/kvip/volumes.hpp"
#include "core/system/file.hpp"

namespace kovra {

// The longest manifest frame payload: the manifest limit plus room for the tags.
inline constexpr std::uint64_t kManifestFrameLimit = kManifestJsonLimit + 64;

// What a caller supplies besides the password to open an own archive.
struct OpenFactors {
  std::optional<std::filesystem::path> key_file{};
  std::optional<std::filesystem::path> identity_file{};
  ParentWindow window = nullptr;  // parent of the FIDO2 prompt and the identity unlock
  // An identity the caller has already unlocked; preferred to identity_file.
  std::shared_ptr<const UnlockedIdentity> identity{};
  // Read only by packing: opening asks for a FIDO2 key exactly when the header names one.
  bool fido2 = false;
};

// An opened and fully verified archive. It holds no open file: readers open the archive again
// from `path`. Dropping it wipes the keys.
struct OpenedArchive {
  std::filesystem::path path;
  Header header;
  SharedArchiveKeys keys;
  Manifest manifest;
  Sha256Digest context_hash{};
  std::optional<PublicKey> signer;  // present when the manifest's signature verified
  std::uint64_t manifest_offset = 0;
};

// The first failure ends it, in this order: the volume stream, the header, the keys (asked for
// before the length is looked at, so a cut archive still asks for its password), the length,
// the footer, the manifest frame and its content, the padding, the signature. The password
// counts as absent when it is empty.
Result<OpenedArchive> kvip_open_archive(const std::filesystem::path& path, const SecretBuffer& password,
                                        const OpenFactors& factors);
// The same over a stream the caller opened (repair opens a split archive with its gaps); `path`
// is what the result names.
Result<OpenedArchive> kvip_open_stream(const std::filesystem::path& path, VolumeReader stream,
                                       const SecretBuffer& password, const OpenFactors& factors);

// Derives the archive's keys from what the header asks for (password with its second factors,
// nothing for keyless and unprotected archives, the identity for recipient archives) and proves
// them with the header's tag.
Result<SharedArchiveKeys> kvip_unlock_key(const Header& header, const SecretBuffer& password,
                                          const OpenFactors& factors);

// None for an unsigned manifest; otherwise the signer, or Tampered "podpis nadawcy nie zgadza
// się z archiwum".
Result<std::optional<PublicKey>> verify_sender_signature(std::span<const std::byte, kSha256Size> context_hash,
                                                         const Manifest& manifest);

// Corrupted "nie mozna rozpakowac spisu plikow".
CoreError manifest_decompress_error();

// ---- Listing ----

// The own-format case of an archive listing: the opened archive on the heap, so the listing
// moves between threads and callers without touching the keys. Its entries are the manifest's.
struct OwnListing {
  std::unique_ptr<OpenedArchive> archive;

  std::span<const Entry> entries() const { return archive->manifest.entries; }
  // The sizes of the file entries, stopping at the largest value instead of overflowing.
  std::uint64_t total_size() const;
};

// kvip_open_archive, with its errors.
Result<OwnListing> list_own_archive(const std::filesystem::path& path, const SecretBuffer& password,
                                    const OpenFactors& factors);

}  // namespace kovra
