/*
 * Encrypts and authenticates messages through one libgcrypt handle that is opened and keyed once
 * per object, then reused. Sealing and opening share one fixed order: start sets the nonce and
 * feeds the associated data, the payload follows, and the tag is written or checked last. The
 * handle carries the state of the message in progress, so calls on one object must not overlap. A
 * tag mismatch is the one failure reported through a return value.
 */
#include "core/crypto/crypto.hpp"

#include <gcrypt.h>

#include <cstdlib>
#include <utility>

#include "core/crypto/gcry.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/secret.hpp"

namespace kovra {
namespace {

// Failures here come only from arguments our types rule out or from exhausted memory.
void require(bool condition) {
  if (!condition) std::abort();
}

struct CipherMode {
  int cipher;
  int mode;
};

CipherMode cipher_mode(AeadAlgorithm algorithm) {
  switch (algorithm) {
    case AeadAlgorithm::aes256_gcm: return {GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM};
    case AeadAlgorithm::chacha20_poly1305: return {GCRY_CIPHER_CHACHA20, GCRY_CIPHER_MODE_POLY1305};
    case AeadAlgorithm::twofish256_gcm: return {GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_GCM};
    case AeadAlgorithm::serpent256_gcm: return {GCRY_CIPHER_SERPENT256, GCRY_CIPHER_MODE_GCM};
  }
  // Reached only by a value outside the four enumerators, such as a byte 4 cast to the enum.
  // Without a default case, the compiler can warn when a new enumerator is not handled.
  std::abort();
}

}  // namespace

AeadCipher::AeadCipher(AeadAlgorithm algorithm, std::span<const std::byte, kAeadKeySize> key)
    : algorithm_(algorithm) {
  gcrypt_init();
  const CipherMode mode = cipher_mode(algorithm);
  require_gcry_ok(gcry_cipher_open(&handle_, mode.cipher, mode.mode, 0));
  require_gcry_ok(gcry_cipher_setkey(handle_, key.data(), key.size()));
}

// The source is left with a null handle, which gcry_cipher_close ignores, so it may only be
// destroyed or assigned to.
AeadCipher::AeadCipher(AeadCipher&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), algorithm_(other.algorithm_) {}

// Swapping hands the old handle to `other`, whose destructor closes it; self-assignment changes
// nothing.
AeadCipher& AeadCipher::operator=(AeadCipher&& other) noexcept {
  std::swap(handle_, other.handle_);
  std::swap(algorithm_, other.algorithm_);
  return *this;
}

// gcry_cipher_close wipes the key schedule and the GHASH or Poly1305 state.
AeadCipher::~AeadCipher() { gcry_cipher_close(handle_); }

void AeadCipher::start(AeadNonce nonce, std::span<const std::byte> associated) {
  // setiv also resets the authentication state left by the previous message.
  require_gcry_ok(gcry_cipher_setiv(handle_, nonce.data(), nonce.size()));
  // Associated data must go in after the nonce and before any payload.
  require_gcry_ok(gcry_cipher_authenticate(handle_, associated.data(), associated.size()));
}

void AeadCipher::seal_in_place(AeadNonce nonce, std::span<const std::byte> associated,
                               std::span<std::byte> data, std::span<std::byte, kAeadTagSize> tag) {
  start(nonce, associated);
  // A null input of length 0 tells libgcrypt to work in place on the output buffer.
  require_gcry_ok(gcry_cipher_encrypt(handle_, data.data(), data.size(), nullptr, 0));
  require_gcry_ok(gcry_cipher_gettag(handle_, tag.data(), tag.size()));
}

void AeadCipher::seal(AeadNonce nonce, std::span<const std::byte> associated,
                      std::span<const std::byte> plaintext, std::span<std::byte> out) {
  require(out.size() == plaintext.size() + kAeadTagSize);
  start(nonce, associated);
  require_gcry_ok(gcry_cipher_encrypt(handle_, out.data(), plaintext.size(), plaintext.data(),
                                 plaintext.size()));
  require_gcry_ok(gcry_cipher_gettag(handle_, out.data() + plaintext.size(), kAeadTagSize));
}

bool AeadCipher::open_in_place(AeadNonce nonce, std::span<const std::byte> associated,
                               std::span<std::byte> data,
                               std::span<const std::byte, kAeadTagSize> tag) {
  start(nonce, associated);
  require_gcry_ok(gcry_cipher_decrypt(handle_, data.data(), data.size(), nullptr, 0));
  // checktag compares in constant time.
  if (gcry_cipher_checktag(handle_, tag.data(), tag.size()) == 0) return true;
  wipe(data);
  return false;
}

bool AeadCipher::open(AeadNonce nonce, std::span<const std::byte> associated,
                      std::span<const std::byte> sealed, std::span<std::byte> out) {
  // The length test comes first because the subtraction would wrap for a short input. With 116
  // sealed bytes, `out` must hold 100 and the tag starts at offset 100.
  require(sealed.size() >= kAeadTagSize && out.size() == sealed.size() - kAeadTagSize);
  start(nonce, associated);
  require_gcry_ok(gcry_cipher_decrypt(handle_, out.data(), out.size(), sealed.data(), out.size()));
  if (gcry_cipher_checktag(handle_, sealed.data() + out.size(), kAeadTagSize) == 0) return true;
  wipe(out);
  return false;
}

// Not inlined, so the area lies below the caller's frame, where the dead frames of the calls
// it made before were.
[[gnu::noinline]] void scrub_stack() {
  constexpr std::size_t kScrubSize = 65536;
  std::byte area[kScrubSize];
  wipe(area);
}

}  // namespace kovra
