/*
 * Wraps an archive's master key for one recipient and, on the other side, finds and opens the
 * entry made for an identity. Wrapping draws an ephemeral X25519 key and ML-KEM randomness,
 * opening recomputes the same two shared secrets from the identity's private parts, and both feed
 * recipient_wrap_key, whose result keys AES-256-GCM over the master key. Both directions must
 * therefore pass the same fingerprint, ephemeral key, ciphertext and salt, or the final
 * authentication fails.
 */
#include "core/kvip/recipients.hpp"

#include <algorithm>

#include "core/base/le_bytes.hpp"
#include "core/crypto/crypto.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/labels.hpp"
#include "core/crypto/random.hpp"

namespace kovra {
namespace {

// The header writes the master label's length as the literal 15 in kRecipientMasterLabelSize; a
// label of another length would overrun or underfill the array built from it.
static_assert(labels::kRecipient.size() == 18 && labels::kMaster.size() == 15);
// The four fields must fill the entry exactly: 32 + 32 + 1,088 + 80 = 1,232 bytes.
static_assert(kRecipientSealedOffset + kRecipientSealedSize == kRecipientEntrySize);

constexpr std::size_t kSharedSecretSize = 32;
constexpr std::size_t kWrapKeySize = kAeadKeySize;
// Every entry has a wrap key of its own (fresh ephemeral key and encapsulation), so one fixed
// nonce is never used twice with a key.
constexpr std::array<std::byte, kAeadNonceSize> kMasterNonce{};

// Offset and size are template arguments, so a field reaching past the entry fails to compile
// rather than at run time.
template <std::size_t Offset, std::size_t Size>
std::span<const std::byte, Size> field(std::span<const std::byte, kRecipientEntrySize> entry) {
  return entry.template subspan<Offset, Size>();
}

// A shared secret of X25519 straight into protected memory; none when it is all zero.
std::optional<SecretBuffer> x25519_shared_secret(const SecretBuffer& private_key,
                                                 std::span<const std::byte, kX25519KeySize> peer) {
  std::optional<X25519Key> shared;
  {
    const ExposedSecret plain(private_key);
    shared = x25519(plain.bytes().first<kX25519KeySize>(), peer);
  }
  if (!shared) return std::nullopt;
  return secret_take_bytes(*shared);
}

Result<SecretBuffer> open_entry(const IdentityKeys& identity, std::span<const std::byte, kRecipientEntrySize> entry,
                                WrapHkdfSalt hkdf_salt) {
  const auto fingerprint = field<0, kFingerprintSize>(entry);
  const auto ephemeral = field<kRecipientEphemeralOffset, kX25519KeySize>(entry);
  const auto ciphertext = field<kRecipientCiphertextOffset, kMlkem768CiphertextSize>(entry);
  const auto sealed = field<kRecipientSealedOffset, kRecipientSealedSize>(entry);

  auto x25519_shared = x25519_shared_secret(identity.x25519, ephemeral);
  if (!x25519_shared) return fail(CoreError::tampered("niepoprawny klucz w nagłówku archiwum"));
  SecretBuffer mlkem_shared = secret_new_zeroed(kSharedSecretSize);
  {
    // The decapsulation key is rebuilt from the seed and used only within this block.
    const MlkemKeyPair pair = mlkem_keypair_from_seed(identity.mlkem_seed);
    const ExposedSecret dk(pair.decapsulation_key);
    UnprotectedSecret out(mlkem_shared);
    if (auto decapsulated = mlkem768_decaps(dk.bytes(), ciphertext, out.bytes().first<kSharedSecretSize>());
        !decapsulated) {
      return fail(decapsulated.error());
    }
  }
  auto wrap_key = recipient_wrap_key(*x25519_shared, mlkem_shared, fingerprint, ephemeral, ciphertext, hkdf_salt);
  if (!wrap_key) return fail(wrap_key.error());
  auto master = aes_gcm_open(*wrap_key, kMasterNonce, sealed, recipient_master_label(fingerprint));
  scrub_stack();
  // Each failure to open the seal gives this one error, whatever aes_gcm_open reported.
  if (!master) return fail(recipient_key_auth_error());
  return std::move(*master);
}

}  // namespace

CoreError recipient_key_auth_error() {
  return CoreError::tampered("klucz archiwum dla tej tożsamości nie przechodzi uwierzytelnienia");
}

std::array<std::byte, kRecipientMasterLabelSize> recipient_master_label(
    std::span<const std::byte, kFingerprintSize> fingerprint) {
  // 15 label bytes followed by the 32 of the fingerprint, 47 in all. As associated data it ties
  // the seal to this recipient, so a sealed key moved into an entry with another fingerprint does
  // not open.
  std::array<std::byte, kRecipientMasterLabelSize> label{};
  std::ranges::copy(bytes_of(labels::kMaster), label.begin());
  std::ranges::copy(fingerprint, label.begin() + labels::kMaster.size());
  return label;
}

Result<SecretBuffer> recipient_wrap_key(const SecretBuffer& x25519_shared, const SecretBuffer& mlkem_shared,
                                        std::span<const std::byte, kFingerprintSize> fingerprint,
                                        std::span<const std::byte, kX25519KeySize> ephemeral_public,
                                        std::span<const std::byte, kMlkem768CiphertextSize> ciphertext,
                                        WrapHkdfSalt hkdf_salt) {
  // X25519 secret in bytes 0 to 31, ML-KEM secret in 32 to 63. Swapping them would yield another
  // key, and existing entries would no longer open.
  SecretBuffer input = secret_new_zeroed(2 * kSharedSecretSize);
  {
    UnprotectedSecret fill(input);
    const ExposedSecret first(x25519_shared);
    const ExposedSecret second(mlkem_shared);
    std::ranges::copy(first.bytes(), fill.bytes().begin());
    std::ranges::copy(second.bytes(), fill.bytes().begin() + kSharedSecretSize);
  }
  Sha512Digest prk{};
  {
    const ExposedSecret plain(input);
    prk = hkdf_sha512_extract(hkdf_salt, plain.bytes());
  }
  // The info binds the key to the whole public part of the entry: altering the fingerprint,
  // ephemeral key or ciphertext changes the wrap key. 18 + 32 + 32 + 1,088 = 1,170 bytes.
  std::vector<std::byte> info;
  info.reserve(labels::kRecipient.size() + kFingerprintSize + kX25519KeySize + kMlkem768CiphertextSize);
  append_bytes(info, labels::kRecipient);
  append_bytes(info, fingerprint);
  append_bytes(info, ephemeral_public);
  append_bytes(info, ciphertext);

  auto key = hkdf_expand_secret(prk, info, kWrapKeySize);
  // Wiped before returning, also when the expansion failed, since the wrap key can be derived from
  // it.
  wipe(prk);
  return key;
}

Result<RecipientEntry> wrap_key_for_recipients(const PublicKey& recipient, const SecretBuffer& master,
                                               WrapHkdfSalt hkdf_salt) {
  const Fingerprint fingerprint = public_key_fingerprint(recipient);
  SecretBuffer ephemeral_private = secret_new_zeroed(kX25519KeySize);
  X25519Key ephemeral_public{};
  {
    UnprotectedSecret fill(ephemeral_private);
    if (auto drawn = secret_random_bytes(fill.bytes()); !drawn) return fail(drawn.error());
    ephemeral_public = x25519_public_key(fill.bytes().first<kX25519KeySize>());
  }
  auto x25519_shared = x25519_shared_secret(ephemeral_private, recipient.x25519);
  if (!x25519_shared) return fail(CoreError::invalid_input("niepoprawny klucz X25519 odbiorcy"));

  Wiped<std::array<std::byte, kMlkem768MessageSize>> randomness;
  if (auto drawn = secret_random_bytes(*randomness); !drawn) return fail(drawn.error());
  // Checked before encapsulation, so a malformed recipient key gives its own error and no
  // ciphertext.
  if (auto checked = check_mlkem_public_key(recipient.mlkem); !checked) return fail(checked.error());
  std::array<std::byte, kMlkem768CiphertextSize> ciphertext{};
  SecretBuffer mlkem_shared = secret_new_zeroed(kSharedSecretSize);
  {
    UnprotectedSecret out(mlkem_shared);
    if (auto encapsulated = mlkem768_encaps(recipient.mlkem, *randomness, ciphertext, out.bytes().first<kSharedSecretSize>());
        !encapsulated) {
      return fail(encapsulated.error());
    }
  }
  auto wrap_key = recipient_wrap_key(*x25519_shared, mlkem_shared, fingerprint, ephemeral_public, ciphertext, hkdf_salt);
  if (!wrap_key) return fail(wrap_key.error());
  // The sealed field has room for a master key of exactly this size plus the tag, so another
  // length is refused before anything is sealed.
  if (master.size() != kMasterKeySize) return fail(CoreError::invalid_input("szyfrowanie klucza archiwum"));

  RecipientEntry entry{};
  auto out = std::span(entry);
  std::ranges::copy(fingerprint, out.begin());
  std::ranges::copy(ephemeral_public, out.begin() + kRecipientEphemeralOffset);
  std::ranges::copy(ciphertext, out.begin() + kRecipientCiphertextOffset);
  {
    const ExposedSecret plain_key(*wrap_key);
    const ExposedSecret plain_master(master);
    AeadCipher cipher(AeadAlgorithm::aes256_gcm, plain_key.bytes().first<kAeadKeySize>());
    cipher.seal(kMasterNonce, recipient_master_label(fingerprint), plain_master.bytes(),
                out.subspan(kRecipientSealedOffset, kRecipientSealedSize));
  }
  scrub_stack();
  return entry;
}

Result<SecretBuffer> unwrap_master_key(const IdentityKeys& identity,
                                       std::span<const std::span<const std::byte>> entries, WrapHkdfSalt hkdf_salt) {
  const Fingerprint own = public_key_fingerprint(identity.public_key);
  for (const auto entry : entries) {
    // Sizes are checked as the loop reaches them: a malformed entry ahead of the match fails the
    // whole call, one behind it is never seen.
    if (entry.size() != kRecipientEntrySize) return fail(CoreError::corrupted("uszkodzony wpis odbiorcy w nagłówku"));
    if (!std::ranges::equal(entry.first(kFingerprintSize), own)) continue;
    // The result stands even if it is an error; a second entry with the same fingerprint is not
    // tried.
    return open_entry(identity, entry.first<kRecipientEntrySize>(), hkdf_salt);
  }
  return fail(CoreError::identity_required("tożsamość " + describe_signer(identity.public_key) +
                                           " nie jest odbiorcą tego archiwum"));
}

}  // namespace kovra
