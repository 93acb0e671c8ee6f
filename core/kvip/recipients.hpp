// Recipient key wrapping. An archive for recipients has no password: its random 64-byte master
// key travels in the header once per recipient, wrapped under a key that only the holder of
// that recipient's identity can rebuild. The wrap key mixes an X25519 and an ML-KEM-768 shared
// secret, so breaking a wrap needs both.
//
// Entry: recipient fingerprint (32) ‖ ephemeral X25519 key (32) ‖ ML-KEM-768 ciphertext (1,088)
// ‖ master key sealed with AES-256-GCM (64 + 16).
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "core/base/error.hpp"
#include "core/crypto/identity.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/pubkey.hpp"
#include "core/crypto/secret.hpp"
#include "core/kvip/header.hpp"

namespace kovra {

inline constexpr std::size_t kRecipientEphemeralOffset = kFingerprintSize;
inline constexpr std::size_t kRecipientCiphertextOffset = kRecipientEphemeralOffset + kX25519KeySize;
inline constexpr std::size_t kRecipientSealedOffset = kRecipientCiphertextOffset + kMlkem768CiphertextSize;
inline constexpr std::size_t kRecipientSealedSize = kMasterKeySize + kAeadTagSize;
// The master label followed by the recipient fingerprint.
inline constexpr std::size_t kRecipientMasterLabelSize = 15 + kFingerprintSize;

using RecipientEntry = std::array<std::byte, kRecipientEntrySize>;
using WrapHkdfSalt = std::span<const std::byte, kHkdfSaltSize>;

// One entry for one recipient, with a fresh ephemeral key and encapsulation every time.
// Failures: InvalidInput "niepoprawny klucz X25519 odbiorcy", the ML-KEM key check's Corrupted
// texts, the random generator's error, InvalidInput "szyfrowanie klucza archiwum".
Result<RecipientEntry> wrap_key_for_recipients(const PublicKey& recipient, const SecretBuffer& master,
                                               WrapHkdfSalt hkdf_salt);

// The 32-byte key that seals the master key in one entry; both sides compute it.
Result<SecretBuffer> recipient_wrap_key(const SecretBuffer& x25519_shared, const SecretBuffer& mlkem_shared,
                                        std::span<const std::byte, kFingerprintSize> fingerprint,
                                        std::span<const std::byte, kX25519KeySize> ephemeral_public,
                                        std::span<const std::byte, kMlkem768CiphertextSize> ciphertext,
                                        WrapHkdfSalt hkdf_salt);

// The associated data of the sealed master key.
std::array<std::byte, kRecipientMasterLabelSize> recipient_master_label(
    std::span<const std::byte, kFingerprintSize> fingerprint);

// Tampered "klucz archiwum dla tej tożsamości nie przechodzi uwierzytelnienia".
CoreError recipient_key_auth_error();

// Finds the identity's entry among the header's entries (in order; the first match decides)
// and returns the master key. Failures: Corrupted "uszkodzony wpis odbiorcy w nagłówku" (an
// entry of the wrong size), Tampered "niepoprawny klucz w nagłówku archiwum" (all-zero X25519
// secret), recipient_key_auth_error, IdentityRequired "tożsamość <name (fingerprint)> nie jest
// odbiorcą tego archiwum".
Result<SecretBuffer> unwrap_master_key(const IdentityKeys& identity,
                                       std::span<const std::span<const std::byte>> entries, WrapHkdfSalt hkdf_salt);

}  // namespace kovra
