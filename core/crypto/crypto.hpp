// The archive-level crypto: the AEAD layers of the cipher stack and the stack scrub that ends
// every key and cipher operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct gcry_cipher_handle;

namespace kovra {

inline constexpr std::size_t kAeadKeySize = 32;
inline constexpr std::size_t kAeadNonceSize = 12;
inline constexpr std::size_t kAeadTagSize = 16;

// The layer codes as stored inside a cipher stack.
enum class AeadAlgorithm : std::uint8_t {
  aes256_gcm = 0,
  chacha20_poly1305 = 1,
  twofish256_gcm = 2,
  serpent256_gcm = 3,
};

using AeadNonce = std::span<const std::byte, kAeadNonceSize>;

// One AEAD layer with its key expanded once: GCM (NIST SP 800-38D) over AES-256, Twofish-256 or
// Serpent-256, or ChaCha20-Poly1305 (RFC 8439); 96-bit nonces and 128-bit tags throughout.
// Every call sets its own nonce, so one object serves any number of messages, but only one
// thread at a time. The key schedule lives in libgcrypt's state and is wiped with the object.
class AeadCipher {
 public:
  AeadCipher(AeadAlgorithm algorithm, std::span<const std::byte, kAeadKeySize> key);
  AeadCipher(AeadCipher&& other) noexcept;
  AeadCipher& operator=(AeadCipher&& other) noexcept;
  ~AeadCipher();

  AeadAlgorithm algorithm() const { return algorithm_; }

  // Encrypts `data` in place and writes its tag.
  void seal_in_place(AeadNonce nonce, std::span<const std::byte> associated,
                     std::span<std::byte> data, std::span<std::byte, kAeadTagSize> tag);
  // Writes the ciphertext followed by the tag; `out` is plaintext.size() + kAeadTagSize long.
  void seal(AeadNonce nonce, std::span<const std::byte> associated,
            std::span<const std::byte> plaintext, std::span<std::byte> out);

  // Decrypts `data` in place and checks the tag in constant time. On a mismatch `data` is
  // zeroed and false returned: no byte of unauthenticated plaintext ever reaches the caller.
  [[nodiscard]] bool open_in_place(AeadNonce nonce, std::span<const std::byte> associated,
                                   std::span<std::byte> data,
                                   std::span<const std::byte, kAeadTagSize> tag);
  // `sealed` is ciphertext followed by its tag (at least kAeadTagSize bytes); `out` is
  // sealed.size() - kAeadTagSize long and is zeroed on failure.
  [[nodiscard]] bool open(AeadNonce nonce, std::span<const std::byte> associated,
                          std::span<const std::byte> sealed, std::span<std::byte> out);

 private:
  void start(AeadNonce nonce, std::span<const std::byte> associated);

  gcry_cipher_handle* handle_ = nullptr;
  AeadAlgorithm algorithm_;
};

// Overwrites the next 64 KiB of the calling thread's stack with zero, so key material left in
// the dead frames of a finished key derivation, unwrap, signature or cipher call is gone.
void scrub_stack();

}  // namespace kovra
