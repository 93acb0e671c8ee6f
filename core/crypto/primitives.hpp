// Hashes, HMAC, HKDF, X25519 and Ed25519 over libgcrypt, and Argon2id (over the library that
// core/crypto/argon2.hpp names), with fixed-size outputs.
//
// Secret outputs are the caller's to wipe (wipe, core/crypto/secret.hpp); every temporary these
// functions make themselves is wiped before they return. Sizes that a primitive fixes are named
// constants.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/base/error.hpp"
#include "core/crypto/secret.hpp"

// libgcrypt's handle types, so that includers need not see its header.
struct gcry_md_handle;
struct gcry_mac_handle;
struct gcry_cipher_handle;

namespace kovra {

inline constexpr std::size_t kSha1Size = 20;
inline constexpr std::size_t kSha256Size = 32;
inline constexpr std::size_t kSha384Size = 48;
inline constexpr std::size_t kSha512Size = 64;
inline constexpr std::size_t kSha3_256Size = 32;
inline constexpr std::size_t kX25519KeySize = 32;
inline constexpr std::size_t kEd25519SeedSize = 32;
inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

using Sha256Digest = std::array<std::byte, kSha256Size>;
using Sha512Digest = std::array<std::byte, kSha512Size>;
using X25519Key = std::array<std::byte, kX25519KeySize>;
using Ed25519PublicKey = std::array<std::byte, kEd25519PublicKeySize>;
using Ed25519Signature = std::array<std::byte, kEd25519SignatureSize>;

// Compares every byte, with no early exit, so the time taken says nothing about where two
// secrets differ. Spans of different lengths compare unequal.
bool constant_time_equal(std::span<const std::byte> a, std::span<const std::byte> b);

// ---- AES-256-CBC -------------------------------------------------------------------------

inline constexpr std::size_t kAes256KeySize = 32;
inline constexpr std::size_t kAesBlockSize = 16;

// Decrypts AES-256 in CBC mode without padding, piece by piece: the chaining value carries over
// from one call to the next, so a stream can be decrypted in pieces of whole blocks. The key
// schedule is wiped when the decryptor goes.
class Aes256CbcDecryptor {
 public:
  Aes256CbcDecryptor(std::span<const std::byte, kAes256KeySize> key, std::span<const std::byte, kAesBlockSize> iv);
  Aes256CbcDecryptor(const Aes256CbcDecryptor&) = delete;
  Aes256CbcDecryptor& operator=(const Aes256CbcDecryptor&) = delete;
  ~Aes256CbcDecryptor();

  // `data` must be a whole number of blocks.
  void decrypt(std::span<std::byte> data);

 private:
  gcry_cipher_handle* handle_ = nullptr;
};

// Encrypts AES-256 in CBC mode without padding, piece by piece, the counterpart of
// Aes256CbcDecryptor: the caller pads the last block.
class Aes256CbcEncryptor {
 public:
  Aes256CbcEncryptor(std::span<const std::byte, kAes256KeySize> key, std::span<const std::byte, kAesBlockSize> iv);
  Aes256CbcEncryptor(const Aes256CbcEncryptor&) = delete;
  Aes256CbcEncryptor& operator=(const Aes256CbcEncryptor&) = delete;
  ~Aes256CbcEncryptor();

  // `data` must be a whole number of blocks.
  void encrypt(std::span<std::byte> data);

 private:
  gcry_cipher_handle* handle_ = nullptr;
};

inline constexpr std::size_t kAes128KeySize = 16;

// AES-128 in CBC mode without padding over whole blocks, in place, in one call: only where an
// outside format fixes it (the PDF security handler's password hash).
void aes128_cbc_encrypt(std::span<const std::byte, kAes128KeySize> key, std::span<const std::byte, kAesBlockSize> iv,
                        std::span<std::byte> data);

// ---- Hashes -------------------------------------------------------------------------------

// SHA-1 only where an outside format fixes it (WinZip AES); never for new designs.
enum class HashFunction : std::uint8_t { sha256, sha512, sha3_256, shake128, shake256, sha1, sha384 };

// The digest length of a fixed-length hash; 0 for the extendable-output functions.
std::size_t digest_size(HashFunction function);

// An incremental hash. finish() ends the message and leaves the hasher ready for the next one;
// reset() drops what was fed so far.
class Hasher {
 public:
  explicit Hasher(HashFunction function);
  Hasher(Hasher&& other) noexcept;
  Hasher& operator=(Hasher&& other) noexcept;
  ~Hasher();

  Hasher& update(std::span<const std::byte> data);
  // A fixed-length hash fills exactly digest_size() bytes; SHAKE fills any length.
  void finish(std::span<std::byte> out);
  template <std::size_t N>
  std::array<std::byte, N> finish() {
    std::array<std::byte, N> out;
    finish(out);
    return out;
  }
  void reset();

 private:
  gcry_md_handle* handle_ = nullptr;
  HashFunction function_;
};

Sha256Digest sha256(std::span<const std::byte> data);
Sha512Digest sha512(std::span<const std::byte> data);
Sha256Digest sha3_256(std::span<const std::byte> data);
void shake128(std::span<const std::byte> data, std::span<std::byte> out);
void shake256(std::span<const std::byte> data, std::span<std::byte> out);

// ---- HMAC and HKDF ------------------------------------------------------------------------

// An incremental HMAC over SHA-256, SHA-512 or SHA3-256 (SHAKE is refused: programming error).
// The key is copied into libgcrypt's state, which is wiped when the object goes.
class Hmac {
 public:
  Hmac(HashFunction function, std::span<const std::byte> key);
  Hmac(Hmac&& other) noexcept;
  Hmac& operator=(Hmac&& other) noexcept;
  ~Hmac();

  Hmac& update(std::span<const std::byte> data);
  // Fills exactly digest_size() bytes and makes the object ready for a new message, same key.
  void finish(std::span<std::byte> out);

 private:
  gcry_mac_handle* handle_ = nullptr;
  HashFunction function_;
};

Sha512Digest hmac_sha512(std::span<const std::byte> key, std::span<const std::byte> data);
Sha256Digest hmac_sha256(std::span<const std::byte> key, std::span<const std::byte> data);

// HKDF (RFC 5869). Extract writes digest_size() bytes of pseudo-random key; Expand fills `out`,
// which must be 1 to 255 × digest_size() bytes long, else InvalidInput "HKDF: zla dlugosc klucza".
void hkdf_extract(HashFunction function, std::span<const std::byte> salt,
                  std::span<const std::byte> input_key, std::span<std::byte> prk);
Status hkdf_expand(HashFunction function, std::span<const std::byte> prk,
                   std::span<const std::byte> info, std::span<std::byte> out);

inline constexpr std::size_t kHkdfSha512MaxOutput = 255 * kSha512Size;

Sha512Digest hkdf_sha512_extract(std::span<const std::byte> salt,
                                 std::span<const std::byte> input_key);
Status hkdf_sha512_expand(std::span<const std::byte> prk, std::span<const std::byte> info,
                          std::span<std::byte> out);

// PBKDF2 (RFC 8018) over HMAC-SHA-1, as the WinZip AES format fixes it: fills `out` (1 byte or
// more) from the password bytes, the salt and the iteration count (1 or more).
void pbkdf2_sha1(std::span<const std::byte> password, std::span<const std::byte> salt,
                 std::uint32_t iterations, std::span<std::byte> out);

// ---- AES block cipher ---------------------------------------------------------------------

// AES with a 128-, 192- or 256-bit key (16, 24 or 32 bytes; any other length is a programming
// error), encrypting whole blocks independently (ECB). It is the building block of counter modes
// that an outside format defines its own way (the WinZip little-endian counter); the key
// schedule lives in libgcrypt's state and is wiped with the object.
class AesBlockCipher {
 public:
  explicit AesBlockCipher(std::span<const std::byte> key);
  AesBlockCipher(AesBlockCipher&& other) noexcept;
  AesBlockCipher& operator=(AesBlockCipher&& other) noexcept;
  ~AesBlockCipher();

  // Encrypts in place; the length is a multiple of kAesBlockSize.
  void encrypt_blocks(std::span<std::byte> blocks);

 private:
  gcry_cipher_handle* handle_ = nullptr;
};

// ---- Argon2id -----------------------------------------------------------------------------

// Stored as is in archive headers and identity files.
struct Argon2Params {
  std::uint32_t memory_kib = 0;
  std::uint32_t passes = 0;
  std::uint32_t lanes = 0;
  bool operator==(const Argon2Params&) const = default;
};

// How the lanes of one pass slice are computed. `parallel` runs them on threads (at most one
// per lane and per processor); `sequential` on one thread.
enum class Argon2Threading : std::uint8_t { parallel, sequential };

// The most 1 KiB blocks Argon2id may use: the Windows build once derived through libgcrypt,
// which sizes the block array with 32-bit arithmetic, so 4 GiB (the largest memory a stored
// parameter set may ask for) wrapped to a tiny buffer that the derivation then wrote far past.
// Every build keeps to it, so an archive made by any of them opens on every other.
inline constexpr std::uint64_t kArgon2LibraryMaxBlocks = (std::uint64_t{1} << 22) - 1;

// Whether the library can derive with this memory size. It uses memory_kib rounded down to a
// multiple of 4 x lanes (at least 8 x lanes): that count of blocks must not pass
// kArgon2LibraryMaxBlocks, else Unsupported "ochrona hasła wymaga {n} MiB pamięci Argon2id, a ten
// program obsługuje najwyżej 4095 MiB". Asks for no memory; lanes 0 is left to argon2id.
Status argon2id_memory_supported(const Argon2Params& params);

// Argon2id version 0x13 (RFC 9106) into `out` (4 bytes or more). The optional secret and
// associated data are the algorithm's K and X inputs. Failure: argon2id_memory_supported's,
// else InvalidInput "Argon2id: Invalid value" for parameters the algorithm does not define, an
// empty password or a salt under 8 bytes, else "Argon2id: " and the library's description
// (memory exhausted).
Status argon2id(std::span<const std::byte> password, std::span<const std::byte> salt,
                const Argon2Params& params, std::span<std::byte> out,
                std::span<const std::byte> secret = {}, std::span<const std::byte> associated = {},
                Argon2Threading threading = Argon2Threading::parallel);

// ---- X25519 (RFC 7748) --------------------------------------------------------------------

// Turns 32 random bytes into a private key in place (RFC 7748 clamping). X25519 clamps its
// scalar anyway; stored keys are clamped so that every copy of a key has the same bytes.
void x25519_clamp(std::span<std::byte, kX25519KeySize> private_key);
X25519Key x25519_public_key(std::span<const std::byte, kX25519KeySize> private_key);
// The shared secret; none when it is all zero (a low-order peer key), which callers refuse.
std::optional<X25519Key> x25519(std::span<const std::byte, kX25519KeySize> private_key,
                                std::span<const std::byte, kX25519KeySize> peer_public_key);

// ---- Ed25519 (RFC 8032, pure) -------------------------------------------------------------

Ed25519PublicKey ed25519_public_key(std::span<const std::byte, kEd25519SeedSize> seed);
Ed25519Signature ed25519_sign(std::span<const std::byte, kEd25519SeedSize> seed,
                              std::span<const std::byte> message);
// False for a wrong signature, a key that is not a curve point, and a non-canonical S.
bool ed25519_verify(std::span<const std::byte, kEd25519PublicKeySize> public_key,
                    std::span<const std::byte> message,
                    std::span<const std::byte, kEd25519SignatureSize> signature);
// True when the 32 bytes decompress to a point of the curve.
bool ed25519_public_key_valid(std::span<const std::byte, kEd25519PublicKeySize> public_key);

}  // namespace kovra
