// The hash and ciphers that only formats from before our time fix: the older PDF encryption is
// read with MD5, RC4 and AES-128-CBC. Nothing we write uses them.
//
//   std::array<std::byte, kMd5Size> digest;
//   md5({password, salt}, digest);
//   rc4_crypt(key, data);
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>

#include "core/crypto/primitives.hpp"

namespace kovra {

inline constexpr std::size_t kMd5Size = 16;

// MD5 of the pieces one after the other.
void md5(std::initializer_list<std::span<const std::byte>> pieces, std::span<std::byte, kMd5Size> out);

// The RC4 stream cipher in place (its own inverse), with a key of 5 to 256 bytes (libgcrypt
// refuses shorter keys, and a PDF key is never shorter).
void rc4_crypt(std::span<const std::byte> key, std::span<std::byte> data);

// AES-128 in CBC mode without padding over whole blocks, in place: the counterpart of
// aes128_cbc_encrypt.
void aes128_cbc_decrypt(std::span<const std::byte, kAes128KeySize> key, std::span<const std::byte, kAesBlockSize> iv,
                        std::span<std::byte> data);

}  // namespace kovra
