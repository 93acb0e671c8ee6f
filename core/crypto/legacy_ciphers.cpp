/*
 * Runs MD5, RC4 and AES-128-CBC through libgcrypt as one-shot calls: each opens a fresh handle,
 * processes the whole input and closes it, so no cipher or hash state carries over between calls.
 * Both ciphers get their handle from open_cipher, and the caller must close it.
 */
#include "core/crypto/legacy_ciphers.hpp"

#include <gcrypt.h>

#include <algorithm>
#include <cstdlib>

#include "core/crypto/gcry.hpp"

namespace kovra {

namespace {

// A cipher handle with its key (and IV, when given) set; gcry_cipher_close wipes the key.
gcry_cipher_hd_t open_cipher(int algorithm, int mode, std::span<const std::byte> key, std::span<const std::byte> iv) {
  gcrypt_init();
  gcry_cipher_hd_t handle = nullptr;
  require_gcry_ok(gcry_cipher_open(&handle, algorithm, mode, 0));
  require_gcry_ok(gcry_cipher_setkey(handle, key.data(), key.size()));
  // RC4 passes an empty IV and skips this step; CBC needs it set before the first block.
  if (!iv.empty()) require_gcry_ok(gcry_cipher_setiv(handle, iv.data(), iv.size()));
  return handle;
}

}  // namespace

void md5(std::initializer_list<std::span<const std::byte>> pieces, std::span<std::byte, kMd5Size> out) {
  gcrypt_init();
  gcry_md_hd_t handle = nullptr;
  require_gcry_ok(gcry_md_open(&handle, GCRY_MD_MD5, 0));
  for (const auto piece : pieces) gcry_md_write(handle, piece.data(), piece.size());
  // The digest lies in memory owned by the handle, so it must be copied out before gcry_md_close.
  const auto* digest = static_cast<const std::byte*>(static_cast<const void*>(gcry_md_read(handle, GCRY_MD_MD5)));
  if (digest == nullptr) std::abort();
  std::copy_n(digest, kMd5Size, out.begin());
  gcry_md_close(handle);
}

void rc4_crypt(std::span<const std::byte> key, std::span<std::byte> data) {
  gcry_cipher_hd_t handle = open_cipher(GCRY_CIPHER_ARCFOUR, GCRY_CIPHER_MODE_STREAM, key, {});
  // A null input of length 0 makes libgcrypt work in place on data.
  require_gcry_ok(gcry_cipher_encrypt(handle, data.data(), data.size(), nullptr, 0));
  gcry_cipher_close(handle);
}

void aes128_cbc_decrypt(std::span<const std::byte, kAes128KeySize> key, std::span<const std::byte, kAesBlockSize> iv,
                        std::span<std::byte> data) {
  // A partial block ends the process: 32 bytes pass, 33 abort, so callers must check the length
  // first.
  if (data.size() % kAesBlockSize != 0) std::abort();
  gcry_cipher_hd_t handle = open_cipher(GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CBC, key, iv);
  require_gcry_ok(gcry_cipher_decrypt(handle, data.data(), data.size(), nullptr, 0));
  gcry_cipher_close(handle);
}

}  // namespace kovra
