#include "core/kvip/open.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core/base/json_reader.hpp"
#include "core/codecs/zstd_codec.hpp"
#include "core/crypto/crypto.hpp"
#include "core/kvip/frame.hpp"
#include "core/kvip/keyfile.hpp"
#include "core/kvip/kvip.hpp"
#include "core/kvip/recipients.hpp"
#include "core/kvip/signature.hpp"
#include "core/kvip/volumes.hpp"

namespace kovra {
namespace {

// Room for at least one frame header and the footer after the archive's header.
constexpr std::uint64_t kMinBodyAndFooter = kFrameHeaderSize + kFooterSize;

CoreError header_damaged_error() { return CoreError::corrupted("naglowek archiwum jest uszkodzony"); }

std::uint8_t suite_byte(const Header& header) { return static_cast<std::uint8_t>(header.suite); }

// ---- Unlocking ----------------------------------------------------------------------------------

// Whether the stored tag proves the keys and the header. A header whose bytes in the file differ
// from the fields' canonical form (non-zero reserved bytes, a KDF byte other than 0 or 1) fails
// like any other change: the tag covers the canonical form, so such bytes would pass unseen.
bool tag_holds(const ArchiveKeys& keys, const Header& header, bool canonical) {
  return canonical && verify_header_mac(keys.header_mac, kvip_serialize_header(header), header.tag);
}

Result<SharedArchiveKeys> unlock_recipient_archive(const Header& header, const SecretBuffer& password,
                                                   const OpenFactors& factors, bool canonical) {
  std::optional<UnlockedIdentity> unlocked;
  const UnlockedIdentity* identity = factors.identity.get();
  if (identity == nullptr) {
    if (!factors.identity_file) return fail(CoreError::identity_required("wskaż swój plik tożsamości (.kvid)"));
    if (password.empty()) return fail(CoreError::password_required());
    auto opened = unlock_identity_file(*factors.identity_file, password, factors.window);
    if (!opened) return fail(opened.error());
    identity = &unlocked.emplace(std::move(*opened));
  }
  auto entries = kvip_parse_recipient_list(header.extension);
  if (!entries) return fail(entries.error());
  auto master = unwrap_master_key(identity->keys, *entries, header.hkdf_salt);
  if (!master) return fail(master.error());
  auto keys = derive_suite_keys(*master, header.hkdf_salt);
  if (!keys) return fail(keys.error());
  if (!tag_holds(*keys, header, canonical)) {
    return fail(CoreError::tampered("nagłówek archiwum został zmieniony"));
  }
  return clone_archive_keys(suite_byte(header), *keys);
}

Result<SharedArchiveKeys> unlock_keyless_archive(const Header& header, bool canonical) {
  auto keys = keyless_archive_keys(header.salt, header.hkdf_salt);
  if (!keys) return fail(keys.error());
  // Anyone can make these keys, so a wrong tag means damage, not tampering.
  if (!tag_holds(*keys, header, canonical)) return fail(header_damaged_error());
  return clone_archive_keys(suite_byte(header), *keys);
}

// The factor bytes of a password archive: the key file's digest and the FIDO2 key's secret,
// each only when the header asks for it.
Result<SecretBuffer> gather_factor_bytes(const HeaderFactors& wanted, const OpenFactors& factors) {
  std::optional<SecretBuffer> digest;
  if (wanted.key_file_required) {
    if (!factors.key_file) return fail(CoreError::factor_required("plik-klucz"));
    auto read = read_key_file_digest(*factors.key_file);
    if (!read) return fail(read.error());
    digest = std::move(*read);
  }
  if (!wanted.fido2) return encode_extra_factors(std::move(digest), std::nullopt);
  const CredentialId only[] = {wanted.fido2->credential_id};
  auto answer = fido2_get_hmac_secret(factors.window, wanted.fido2->rp_id, only, wanted.fido2->hmac_salt);
  if (!answer) return fail(answer.error());
  const ExposedSecret output(answer->output);
  return encode_extra_factors(std::move(digest), output.bytes().first<kHmacSecretSize>());
}

Result<SharedArchiveKeys> unlock_password_archive(const Header& header, const SecretBuffer& password,
                                                  const OpenFactors& factors, bool canonical) {
  if (password.empty()) return fail(CoreError::password_required());
  auto wanted = kvip_parse_header_extension(header);
  if (!wanted) return fail(wanted.error());
  // The header reader refuses a keyed header without Argon2id parameters.
  if (!header.kdf) return fail(CoreError::corrupted("sprzeczne flagi szyfrowania w naglowku"));
  auto factor_bytes = gather_factor_bytes(*wanted, factors);
  if (!factor_bytes) return fail(factor_bytes.error());
  auto keys = [&] {
    const ExposedSecret typed(password);
    return password_archive_keys(typed.bytes(), header.salt, header.hkdf_salt, *header.kdf, *factor_bytes);
  }();
  scrub_stack();
  if (!keys) return fail(keys.error());
  if (!tag_holds(*keys, header, canonical)) {
    if (wanted->key_file_required || wanted->fido2) {
      return fail(CoreError::factor_required("nieprawidłowe hasło albo inny plik-klucz / klucz FIDO2"));
    }
    return fail(CoreError::wrong_password());
  }
  return clone_archive_keys(suite_byte(header), *keys);
}

Result<SharedArchiveKeys> unlock_key(const Header& header, const SecretBuffer& password, const OpenFactors& factors,
                                     bool canonical) {
  if (header.version == kHeaderVersionRecipients) return unlock_recipient_archive(header, password, factors, canonical);
  if (header.version == kHeaderVersionKeyless) return unlock_keyless_archive(header, canonical);
  if (header.keyed()) return unlock_password_archive(header, password, factors, canonical);
  // An unprotected header's SHA-512 tag was checked when it was read; bytes outside its
  // canonical form are the same damage.
  if (!canonical) return fail(header_damaged_error());
  return SharedArchiveKeys(static_cast<std::uint8_t>(CipherSuite::None), std::nullopt);
}

// ---- Opening ------------------------------------------------------------------------------------

// Whether the header's bytes in the stream are exactly those its fields serialise to.
Result<bool> header_is_canonical(VolumeReader& stream, const Header& header) {
  const std::vector<std::byte> canonical = kvip_encode_header(header);
  std::vector<std::byte> stored(canonical.size());
  stream.seek(0);
  if (!read_exact(stream, stored)) return fail(CoreError::corrupted("naglowek jest uciety"));
  return stored == canonical;
}

Result<Footer> read_footer(VolumeReader& stream, std::uint64_t length) {
  std::array<std::byte, kFooterSize> bytes{};
  stream.seek(length - kFooterSize);
  if (auto read = read_exact(stream, bytes); !read) return fail(CoreError::io(read.error()));
  return kvip_parse_footer(bytes);
}

// The manifest frame at `at`. Its length is looked at before the payload is allocated: a
// payload that would run past the end of the stream is refused as the read itself would refuse
// it, so a forged length costs no memory.
Result<RawFrame> read_manifest_frame(VolumeReader& stream, std::uint64_t at, std::uint64_t length) {
  FrameHeaderBytes bytes{};
  stream.seek(at);
  if (!read_exact(stream, bytes)) return fail(truncated_archive_error());
  const FrameHeader peeked = kvip_parse_frame_header(bytes);
  if (peeked.stored_len <= kManifestFrameLimit && length - at - kFrameHeaderSize < peeked.stored_len) {
    return fail(truncated_archive_error());
  }
  stream.seek(at);
  return kvip_read_frame(stream, kManifestFrameLimit);
}

CoreError manifest_length_error() { return CoreError::corrupted("spis plikow ma zla dlugosc"); }

// Reads the stream to its end: whether it ends without a failure.
bool read_to_end(ByteReader& in) {
  std::vector<std::byte> buffer(JsonReader::kStreamChunk);
  for (;;) {
    const auto read = in.read(buffer);
    if (!read) return false;
    if (*read == 0) return true;
  }
}

// The manifest from the decrypted payload. A compressed text is parsed as it is decoded: the
// text of millions of entries takes hundreds of megabytes, the entries made from it as much
// again. A text that does not decode, or not to its stated length, fails as that whatever its
// JSON holds, as when it was decoded whole before being read.
Result<Manifest> parse_manifest_frame(const RawFrame& frame) {
  const std::uint64_t length = frame.header.plain_len;
  if (frame.header.stored()) {
    if (frame.payload.size() != length) return fail(manifest_length_error());
    return parse_manifest_json(std::span<const std::byte>(frame.payload));
  }
  auto decompressor = ZstdDecompressor::create();
  if (!decompressor) return fail(decompressor.error());
  const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(length, kManifestJsonLimit));
  auto text = ZstdFrameReader::open(*decompressor, frame.payload, limit);
  if (!text) return fail(manifest_decompress_error());
  auto manifest = parse_manifest_json(*text, limit);
  if (!read_to_end(*text)) return fail(manifest_decompress_error());
  if (text->decoded() != length) return fail(manifest_length_error());
  return manifest;
}

struct ManifestRead {
  Manifest manifest;
  std::uint64_t index = 0;  // the manifest frame's index
  std::uint64_t end = 0;    // where the manifest frame ends
};

Result<ManifestRead> read_manifest(VolumeReader& stream, const Header& header, const SharedArchiveKeys& keys,
                                   const Sha256Digest& context_hash, std::uint64_t at, std::uint64_t length) {
  auto frame = read_manifest_frame(stream, at, length);
  if (!frame) return fail(frame.error());
  const FrameHeader frame_header = frame->header;
  const std::uint64_t end = at + kFrameHeaderSize + frame_header.stored_len;
  if (frame_header.kind != kFrameKindManifest || end + kFooterSize > length) {
    return fail(CoreError::corrupted("spis plikow jest uszkodzony"));
  }
  if (frame_crc32c(frame_header, frame->payload) != frame_header.crc32c) {
    return fail(CoreError::corrupted("suma kontrolna spisu plikow sie nie zgadza"));
  }
  if (auto opened = decrypt_frame_payload(keys, context_hash, frame_header, frame->payload); !opened) {
    return fail(opened.error());
  }
  auto manifest = parse_manifest_frame(*frame);
  if (!manifest) return fail(manifest.error());
  if (auto checked = check_manifest(*manifest, frame_header.index, header.block_size); !checked) {
    return fail(checked.error());
  }
  return ManifestRead{std::move(*manifest), frame_header.index, end};
}

}  // namespace

CoreError manifest_decompress_error() { return CoreError::corrupted("nie mozna rozpakowac spisu plikow"); }

Result<SharedArchiveKeys> kvip_unlock_key(const Header& header, const SecretBuffer& password,
                                          const OpenFactors& factors) {
  return unlock_key(header, password, factors, true);
}

Result<std::optional<PublicKey>> verify_sender_signature(std::span<const std::byte, kSha256Size> context_hash,
                                                         const Manifest& manifest) {
  if (!manifest.signature) return std::optional<PublicKey>{};
  auto signer = verify_manifest_signature(*manifest.signature, context_hash, manifest);
  if (!signer) return fail(signer.error());
  return std::optional<PublicKey>(std::move(*signer));
}

Result<OpenedArchive> kvip_open_archive(const std::filesystem::path& path, const SecretBuffer& password,
                                        const OpenFactors& factors) {
  auto stream = open_volume_stream(path);
  if (!stream) return fail(stream.error());
  return kvip_open_stream(path, std::move(*stream), password, factors);
}

Result<OpenedArchive> kvip_open_stream(const std::filesystem::path& path, VolumeReader stream,
                                       const SecretBuffer& password, const OpenFactors& factors) {
  const std::uint64_t length = stream.length();
  auto header = kvip_read_header(stream);
  if (!header) return fail(header.error());
  const auto canonical = header_is_canonical(stream, *header);
  if (!canonical) return fail(canonical.error());
  auto keys = unlock_key(*header, password, factors, *canonical);
  if (!keys) return fail(keys.error());

  const std::uint64_t header_size = kvip_header_size(*header);
  if (length < header_size + kMinBodyAndFooter) return fail(truncated_archive_error());
  auto footer = read_footer(stream, length);
  if (!footer) return fail(footer.error());
  if (footer->total_len != length) {
    return fail(CoreError::corrupted("rozmiar pliku (" + std::to_string(length) + " B) nie zgadza sie z zapisanym (" +
                                     std::to_string(footer->total_len) + " B) - plik uciety albo dopisany"));
  }
  const std::uint64_t manifest_offset = footer->manifest_offset;
  if (manifest_offset < header_size || manifest_offset > length - kMinBodyAndFooter) {
    return fail(CoreError::corrupted("niedozwolone polozenie spisu plikow"));
  }

  const Sha256Digest context_hash = kvip_header_context_hash(*header);
  auto manifest = read_manifest(stream, *header, *keys, context_hash, manifest_offset, length);
  if (!manifest) return fail(manifest.error());
  const std::uint64_t padding_end = length - kFooterSize;
  if (manifest->end < padding_end) {
    stream.seek(manifest->end);
    if (auto padded = kvip_check_padding(stream, manifest->end, padding_end, *keys, context_hash, manifest->index + 1);
        !padded) {
      return fail(padded.error());
    }
  }
  auto signer = verify_sender_signature(context_hash, manifest->manifest);
  if (!signer) return fail(signer.error());
  stream.close();
  return OpenedArchive{path,          std::move(*header),  std::move(*keys), std::move(manifest->manifest),
                       context_hash,  std::move(*signer),  manifest_offset};
}

std::uint64_t OwnListing::total_size() const { return total_file_size(entries()); }

Result<OwnListing> list_own_archive(const std::filesystem::path& path, const SecretBuffer& password,
                                    const OpenFactors& factors) {
  auto opened = kvip_open_archive(path, password, factors);
  if (!opened) return fail(opened.error());
  return OwnListing{std::make_unique<OpenedArchive>(std::move(*opened))};
}

}  // namespace kovra
