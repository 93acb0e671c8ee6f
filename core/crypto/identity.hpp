// Identities: one person's key set (X25519 and ML-KEM-768 for receiving, Ed25519 for signing)
// under a display name, kept in an identity file (`.kvid`) that is protected by a password
// (version 1) or by a password together with any one of up to four registered FIDO2 keys
// (version 2). The file carries the public key in `.kvpub` form, so it can be given to others
// or read without unlocking.
//
// Creating: new_identity, optionally add_identity_fido2_key, then write_password_identity.
// Adding a FIDO2 key later: unlock_identity_file, add_identity_fido2_key, write_password_identity.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/crypto/crypto.hpp"
#include "core/crypto/fido2.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/pubkey.hpp"
#include "core/crypto/secret.hpp"
#include "core/system/atomic_file.hpp"

namespace kovra {

// "KVID" followed by 1A 0D 0A 00.
inline constexpr std::string_view kIdentityMagic{"KVID\x1a\r\n\0", 8};
inline constexpr std::uint16_t kIdentityVersionPassword = 1;
inline constexpr std::uint16_t kIdentityVersionFido2 = 2;
inline constexpr std::size_t kIdentityFileMaxSize = 16'384;
inline constexpr std::size_t kIdentitySaltSize = 32;
// X25519 private key, ML-KEM-768 seed (d then z), Ed25519 seed.
inline constexpr std::size_t kIdentitySecretSize = kX25519KeySize + kMlkem768SeedSize + kEd25519SeedSize;
inline constexpr std::size_t kIdentitySealedSize = kIdentitySecretSize + kAeadTagSize;  // 144
inline constexpr std::size_t kIdentityMaxFido2Keys = 4;
inline constexpr std::size_t kCredentialIdMaxSize = 1'023;
inline constexpr std::size_t kFido2FactorKeySize = 32;
inline constexpr std::size_t kWrappedFactorKeySize = kFido2FactorKeySize + kAeadTagSize;  // 48
inline constexpr std::size_t kIdentityPasswordMinChars = 12;
// What both programs write; a reader accepts any parameters within the Argon2id bounds.
inline constexpr Argon2Params kIdentityArgon2Params{1'048'576, 3, 4};
// The user entity of every credential registered for an identity.
inline constexpr std::string_view kIdentityFido2UserName = "tozsamosc-kovra";
inline constexpr std::string_view kIdentityFido2DisplayName = "Tożsamość Kovra";

using IdentitySalt = std::array<std::byte, kIdentitySaltSize>;
using AeadNonceBytes = std::array<std::byte, kAeadNonceSize>;

// The identity's public key and its three private keys, each in protected memory.
struct IdentityKeys {
  PublicKey public_key;
  SecretBuffer x25519;        // 32-byte private key
  SecretBuffer mlkem_seed;    // 64 bytes: d then z
  SecretBuffer ed25519_seed;  // 32 bytes
};

// One registered FIDO2 key: its credential and the identity's FIDO2 factor key wrapped under
// the key's hmac-secret output.
struct FidoSlot {
  CredentialId credential_id;  // 1 to 1,023 bytes
  AeadNonceBytes nonce{};
  std::array<std::byte, kWrappedFactorKeySize> wrapped_key{};

  bool operator==(const FidoSlot&) const = default;
};

// The FIDO2 part of a version-2 identity. The factor key is present once unlocked (or freshly
// made) and absent in a parsed file.
struct IdentityFido2 {
  std::string rp_id;
  HmacSecretSalt hmac_salt{};
  std::vector<FidoSlot> slots;
  SecretBuffer factor_key;
};

struct ByteRange {
  std::size_t offset = 0;
  std::size_t size = 0;
};

// A parsed identity file; the ranges point into the bytes it was parsed from.
struct IdentityFile {
  std::uint16_t version = 0;
  Argon2Params argon2;
  IdentitySalt salt{};
  AeadNonceBytes nonce{};
  std::optional<IdentityFido2> fido2;
  ByteRange public_key_image;
  ByteRange sealed_secret;  // the last 144 bytes
};

struct UnlockedIdentity {
  IdentityKeys keys;
  std::optional<IdentityFido2> fido2;
};

// Reads the layout only (no key is checked). Failures: public_key_given_for_identity_error() for
// a `.kvpub` image, UnsupportedVersion, Corrupted "niedozwolone parametry Argon2id w naglowku",
// else Corrupted "to nie jest plik tożsamości Kovra (.kvid) albo jest uszkodzony".
Result<IdentityFile> parse_identity_file(std::span<const std::byte> bytes);
CoreError identity_file_error();
// A public-key file given where the private identity is needed (to unlock, sign or change it).
// Corrupted like any other file that is no identity; unlock_identity_file names the file, which
// makes it an input error: the user picked the wrong one of their two files.
CoreError public_key_given_for_identity_error();

// Unlocks an identity file with its password and, for version 2, one of its FIDO2 keys.
// Failures: the parsers' errors, the FIDO2 call's errors, FactorRequired "ten klucz FIDO2 nie
// należy do tej tożsamości", Tampered "klucz FIDO2 nie pasuje do zapisu w pliku tożsamości",
// WrongPassword, Tampered "klucz publiczny w pliku tożsamości nie pasuje do kluczy prywatnych".
// The file version names the file (name_key_file_error, label "Plik tożsamości").
Result<UnlockedIdentity> unlock_identity_file(const std::filesystem::path& path, const SecretBuffer& password,
                                              ParentWindow parent);
Result<UnlockedIdentity> unlock_identity(std::span<const std::byte> file, const SecretBuffer& password,
                                         ParentWindow parent);

// A new identity with fresh random keys. Failures: the name rule, the random generator's error.
Result<UnlockedIdentity> new_identity(std::string_view name);

// Rebuilds the keys from the 128-byte identity secret.
IdentityKeys derive_identity_keys(std::string_view name, const SecretBuffer& secret);

struct MlkemKeyPair {
  SecretBuffer decapsulation_key;  // 2,400 bytes
  MlkemPublicKey encapsulation_key{};
};
// ML-KEM-768 key generation from the 64-byte seed d ‖ z.
MlkemKeyPair mlkem_keypair_from_seed(const SecretBuffer& seed);

// True when the name and all three public keys equal.
bool identity_keys_match(const IdentityKeys& keys, const PublicKey& key);

// The key that seals the identity secret: Argon2id of the password, bound to the FIDO2 factor
// key when there is one.
Result<SecretBuffer> identity_wrap_key(const SecretBuffer& password, std::span<const std::byte, kIdentitySaltSize> salt,
                                       const Argon2Params& params, const SecretBuffer* factor_key);

// The key one FIDO2 slot wraps the factor key under.
Result<SecretBuffer> fido_slot_key(std::span<const std::byte, kHmacSecretSaltSize> hmac_salt,
                                   std::span<const std::byte> credential_id, const SecretBuffer& hmac_output);

// Registers one more FIDO2 key (the first one turns the identity into version 2). Failures:
// InvalidInput "Tożsamość może mieć najwyżej 4 klucze FIDO2." (before any prompt), "Ten klucz
// FIDO2 jest już dodany.", FactorRequired "klucz FIDO2 zwrócił niepoprawny identyfikator" or
// "odpowiedział inny klucz FIDO2 niż zarejestrowany", the FIDO2 calls' errors. On failure the
// identity is left as it was.
Status add_identity_fido2_key(UnlockedIdentity& identity, ParentWindow parent);

// The identity file image under a fresh salt and nonce. Failures: InvalidInput "Haslo nie moze
// byc puste.", "Hasło tożsamości musi mieć co najmniej 12 znaków." (translated), Corrupted
// "niedozwolone parametry Argon2id w naglowku", "tożsamość z FIDO2 musi mieć od 1 do 4
// kluczy", "plik tożsamości byłby za duży", the derivation's errors.
Result<std::vector<std::byte>> encode_password_identity(const UnlockedIdentity& identity, const SecretBuffer& password,
                                                        const Argon2Params& params);
// The same, written with write_file_atomic as a file only its owner may open (also when it
// replaces one that others could read); with RenameFlags::none a file that exists at the
// moment of writing is left alone and the write fails.
Status write_password_identity(const UnlockedIdentity& identity, const std::filesystem::path& path,
                               const SecretBuffer& password, const Argon2Params& params,
                               RenameFlags flags = RenameFlags::replace_existing);

// A recipient's public key from a `.kvpub` or a `.kvid` (whose embedded key is read without
// unlocking). Failures: Io, Corrupted "to nie jest plik klucza Kovra" (over 16 KiB), the parsers'.
Result<PublicKey> load_public_key_file(const std::filesystem::path& path);

// AES-256-GCM under a 32-byte key held in protected memory: ciphertext followed by the tag.
std::vector<std::byte> aes_gcm_seal(const SecretBuffer& key, AeadNonce nonce, std::span<const std::byte> plaintext,
                                    std::span<const std::byte> associated);
// The plaintext straight into protected memory; none when the tag does not verify.
std::optional<SecretBuffer> aes_gcm_open(const SecretBuffer& key, AeadNonce nonce, std::span<const std::byte> sealed,
                                         std::span<const std::byte> associated);

}  // namespace kovra
