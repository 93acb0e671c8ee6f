// The key schedule of an own archive. Everything comes from one 64-byte master secret: Argon2id
// of the password (optionally bound to a key file and a FIDO2 hmac-secret), a hash of the
// header's salt for keyless archives, or a random master unwrapped by a recipient. HKDF-SHA-512
// then turns the master into the header-MAC key and one key per cipher layer.
//
// Every derived value lives in a SecretBuffer; plain temporaries are wiped and the calling
// thread's stack is scrubbed before these functions return.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "core/base/error.hpp"
#include "core/crypto/crypto.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/secret.hpp"

namespace kovra {

inline constexpr std::size_t kArchiveSaltSize = 32;
inline constexpr std::size_t kHkdfSaltSize = 16;
inline constexpr std::size_t kMasterKeySize = 64;
inline constexpr std::size_t kHeaderMacKeySize = 64;
inline constexpr std::size_t kHeaderTagSize = 64;
inline constexpr std::size_t kKeyFileDigestSize = 64;
inline constexpr std::size_t kHmacSecretSize = 32;

// The bounds every stored Argon2id parameter set must keep.
inline constexpr std::uint32_t kArgon2MaxLanes = 64;
inline constexpr std::uint32_t kArgon2MaxPasses = 64;
inline constexpr std::uint32_t kArgon2MaxMemoryKib = 4'194'304;  // 4 GiB
inline constexpr std::uint32_t kArgon2MinMemoryPerLane = 8;

// Records of the factor bytes: a tag byte, then the key file's SHA-512 or the hmac-secret output.
inline constexpr std::byte kFactorKeyFile{0x01};
inline constexpr std::byte kFactorFido2{0x02};
inline constexpr std::size_t kMaxFactorBytes = 2 + kKeyFileDigestSize + kHmacSecretSize;

using ArchiveSalt = std::array<std::byte, kArchiveSaltSize>;
using HkdfSalt = std::array<std::byte, kHkdfSaltSize>;
using HeaderTag = std::array<std::byte, kHeaderTagSize>;

// The five keys of one archive, always all five whatever the suite. Dropping it wipes them.
struct ArchiveKeys {
  SecretBuffer header_mac;  // 64 bytes
  SecretBuffer aes256_gcm;  // 32 bytes each from here on
  SecretBuffer chacha20_poly1305;
  SecretBuffer twofish256_gcm;
  SecretBuffer serpent256_gcm;

  const SecretBuffer& layer_key(AeadAlgorithm algorithm) const;
};

// Failure: Corrupted "niedozwolone parametry Argon2id w naglowku".
Status check_argon2_params(const Argon2Params& params);

// Argon2id (64-byte output) of the password as typed, after checking the parameters and that
// the library can handle their memory size (argon2id_memory_supported), refusing an empty
// password and making sure the memory it needs can be had at all.
Result<SecretBuffer> argon2id_derive(std::span<const std::byte> password,
                                     std::span<const std::byte, kArchiveSaltSize> salt,
                                     const Argon2Params& params);

// The translated "not enough memory" error for a parameter set of memory_kib.
CoreError argon2_memory_error(std::uint32_t memory_kib);

// Password archives: Argon2id, bound to the factor bytes (when there are any) by HMAC-SHA-512,
// then the suite keys.
Result<ArchiveKeys> password_archive_keys(std::span<const std::byte> password,
                                          std::span<const std::byte, kArchiveSaltSize> salt,
                                          std::span<const std::byte, kHkdfSaltSize> hkdf_salt,
                                          const Argon2Params& params,
                                          const SecretBuffer& factor_bytes);

// The factor bytes: the key-file record first, then the FIDO2 record, each only when given;
// empty, 65, 33 or 98 bytes. The digest buffer is taken over and wiped.
SecretBuffer encode_extra_factors(
    std::optional<SecretBuffer> key_file_digest,
    std::optional<std::span<const std::byte, kHmacSecretSize>> hmac_secret);

// Keyless archives: the master is SHA-512(keyless label || salt), so anyone holding the archive
// can derive the keys.
Result<ArchiveKeys> keyless_archive_keys(std::span<const std::byte, kArchiveSaltSize> salt,
                                         std::span<const std::byte, kHkdfSaltSize> hkdf_salt);

// HKDF-SHA-512 of the 64-byte master into the five keys.
Result<ArchiveKeys> derive_suite_keys(const SecretBuffer& master,
                                      std::span<const std::byte, kHkdfSaltSize> hkdf_salt);

// HMAC-SHA-512 of the serialised header under the header-MAC key.
HeaderTag compute_header_tag(const SecretBuffer& header_mac_key,
                             std::span<const std::byte> serialized_header);

// Compares all 64 bytes in constant time.
bool verify_header_mac(const SecretBuffer& header_mac_key,
                       std::span<const std::byte> serialized_header,
                       std::span<const std::byte, kHeaderTagSize> stored_tag);

class CipherStack;

// The keys a job's threads share: the suite, the keys (absent for suite none), and the cache of
// the cipher stack that cipher_stack_acquire fills and cipher_stack_release empties. Threads
// share it by const reference; only the cache changes, under its own lock.
class SharedArchiveKeys {
 public:
  struct StackCache {
    std::mutex mutex;
    std::uint64_t uses = 0;
    std::shared_ptr<const CipherStack> stack;
  };

  SharedArchiveKeys(std::uint8_t suite, std::optional<ArchiveKeys> keys);

  std::uint8_t suite() const { return suite_; }
  // Null for suite none.
  const ArchiveKeys* keys() const { return keys_ ? &*keys_ : nullptr; }
  StackCache& stack_cache() const { return *cache_; }

 private:
  std::uint8_t suite_;
  std::optional<ArchiveKeys> keys_;
  std::unique_ptr<StackCache> cache_;
};

// Copies the five keys (none for suite 0) into a new SharedArchiveKeys with an empty cache;
// the caller then drops its own ArchiveKeys.
SharedArchiveKeys clone_archive_keys(std::uint8_t suite, const ArchiveKeys& keys);

// HKDF-SHA-512 expand of `prk` straight into a new secret of `size` bytes, never through a
// plain copy.
Result<SecretBuffer> hkdf_expand_secret(std::span<const std::byte> prk, std::span<const std::byte> info,
                                        std::size_t size);

}  // namespace kovra
