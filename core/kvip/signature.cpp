/*
 * Hashes a manifest into a SHA-512 digest with a fixed byte layout, then signs that digest or
 * checks a signature on it. sign_manifest and verify_manifest_signature both go through
 * signature_digest, so any change to its field order, widths or prefixes invalidates signatures
 * already made. Verification takes the signer's key from the signature itself, so success ties the
 * archive to that key and leaves the caller to decide whose key it is.
 */
#include "core/kvip/signature.hpp"

#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/crypto/crypto.hpp"
#include "core/crypto/labels.hpp"

namespace kovra {
namespace {

// The label enters the digest without a length prefix, so its size is part of the layout.
static_assert(labels::kSignature.size() == 19);

// The digest has its own kind values, so renumbering EntryKind cannot alter existing digests.
constexpr std::uint8_t kEntryKindFile = 1;
constexpr std::uint8_t kEntryKindDir = 2;

// A text as the digest takes it: its 32-bit byte length, then its bytes.
void append_text(std::vector<std::byte>& out, std::string_view text) {
  // Without the length, the end of a path could pass for the start of the size that follows it.
  append_le(out, static_cast<std::uint32_t>(text.size()));
  append_bytes(out, text);
}

void append_entry(std::vector<std::byte>& out, const Entry& entry) {
  append_le(out, entry.kind == EntryKind::File ? kEntryKindFile : kEntryKindDir);
  append_text(out, entry.path);
  append_le(out, entry.size);
  append_le(out, entry.attributes);
  append_le(out, entry.created);
  append_le(out, entry.modified);
  // The presence byte keeps an entry without a checksum distinct from one with it.
  append_le(out, static_cast<std::uint8_t>(entry.sha256 ? 1 : 0));
  if (entry.sha256) append_text(out, sha256_text(*entry.sha256));
  append_le(out, entry.first_frame);
  append_le(out, entry.frames);
  append_le(out, entry.offset);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Sha512Digest signature_digest(const PublicKey& signer, HeaderContextHash context_hash, const Manifest& manifest) {
  // Fed to the hash one entry at a time: a manifest may list millions of files.
  std::vector<std::byte> part;
  append_bytes(part, labels::kSignature);
  append_bytes(part, public_key_fingerprint(signer));
  append_bytes(part, context_hash);
  append_text(part, manifest.format);
  append_le(part, manifest.version);
  append_le(part, static_cast<std::uint64_t>(manifest.created_unix));
  append_le(part, manifest.data_frames);
  append_le(part, manifest.total_size);
  append_le(part, static_cast<std::uint64_t>(manifest.entries.size()));
  Hasher hash(HashFunction::sha512);
  hash.update(part);
  for (const Entry& entry : manifest.entries) {
    part.clear();
    append_entry(part, entry);
    hash.update(part);
  }
  return hash.finish<kSha512Size>();
}

ManifestSignature sign_manifest(const IdentityKeys& signer, HeaderContextHash context_hash, const Manifest& manifest) {
  const Sha512Digest digest = signature_digest(signer.public_key, context_hash, manifest);
  Ed25519Signature signature{};
  {
    // The seed is exposed just for this block, which ends before scrub_stack runs.
    const ExposedSecret seed(signer.ed25519_seed);
    signature = ed25519_sign(seed.bytes().first<kEd25519SeedSize>(), digest);
  }
  scrub_stack();
  const auto image = encode_public_key_file(signer.public_key);
  return {hex_lower(bytes_text(image)), hex_lower(bytes_text(signature))};
}

Result<PublicKey> verify_manifest_signature(const ManifestSignature& signature, HeaderContextHash context_hash,
                                            const Manifest& manifest) {
  const auto image = hex_decode(signature.signer);
  const auto bytes = hex_decode(signature.signature);
  // The size is checked here because first<kEd25519SignatureSize>() below is undefined on a
  // shorter span.
  if (!image || !bytes || bytes->size() != kEd25519SignatureSize) return fail(signature_mismatch_error());
  auto signer = parse_public_key_file(*image);
  if (!signer || !ed25519_public_key_valid(signer->ed25519)) return fail(signature_mismatch_error());
  const Sha512Digest digest = signature_digest(*signer, context_hash, manifest);
  if (!ed25519_verify(signer->ed25519, digest, std::span(*bytes).first<kEd25519SignatureSize>())) {
    return fail(signature_mismatch_error());
  }
  return std::move(*signer);
}

CoreError signature_mismatch_error() { return CoreError::tampered("podpis nadawcy nie zgadza się z archiwum"); }

std::optional<std::vector<std::byte>> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::byte> out;
  out.reserve(text.size() / 2);
  // The even length keeps i + 1 in range; "1f" gives 1 * 16 + 15 = 31. Empty text yields an empty
  // vector, not nullopt.
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_value(text[i]);
    const int low = hex_value(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<std::byte>(high * 16 + low));
  }
  return out;
}

}  // namespace kovra
