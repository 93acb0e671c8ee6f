// The sender's signature on an own archive: Ed25519 over a SHA-512 digest of the signer's
// fingerprint, the header context hash and every manifest field that describes the content, so
// neither the file list, the sums, the frame layout nor the header can change without breaking
// it. It travels in the manifest as two hex strings (the signer's `.kvpub` image and the
// signature); the manifest's "tool" text and the signature itself are not covered.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/crypto/identity.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/pubkey.hpp"
#include "core/kvip/manifest.hpp"

namespace kovra {

// SHA-256 of the serialised header and its tag (kvip_header_context_hash).
using HeaderContextHash = std::span<const std::byte, kSha256Size>;

Sha512Digest signature_digest(const PublicKey& signer, HeaderContextHash context_hash, const Manifest& manifest);

// Signs a manifest whose "signature" member is still absent (it is not covered either way).
ManifestSignature sign_manifest(const IdentityKeys& signer, HeaderContextHash context_hash, const Manifest& manifest);

// Checks a manifest's signature against the archive it was read from and returns the signer's
// public key (show it with describe_signer). Every failure is signature_mismatch_error.
Result<PublicKey> verify_manifest_signature(const ManifestSignature& signature, HeaderContextHash context_hash,
                                            const Manifest& manifest);

// Tampered "podpis nadawcy nie zgadza się z archiwum".
CoreError signature_mismatch_error();

// Two hex digits a byte, either case; none for an odd length or any other character.
std::optional<std::vector<std::byte>> hex_decode(std::string_view text);

}  // namespace kovra
