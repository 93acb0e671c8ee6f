// The two encryptions of ZIP entries: WinZip AES (AE-1 and AE-2; AES-128, -192 and -256 in
// counter mode with the WinZip little-endian counter from 1, keys from PBKDF2-HMAC-SHA1 with
// 1,000 iterations, HMAC-SHA1 cut to 10 bytes over the stored data) and the old ZipCrypto
// stream cipher, which is only ever read.
//
// An AES entry's stored data are: salt (8, 12 or 16 bytes), the 2-byte password verifier, the
// encrypted data, the 10-byte authentication code.
//
//   auto plain = open_zip_aes_reader(std::move(stored), stored_size, strength, password);
//   plain->read(buffer);  // the authentication code is compared at the end of the data
//
// A verifier or check byte that does not match is WrongPassword when the reader is opened; an
// authentication code that does not match is the read error zip_failure::authentication, whose
// text names the "authentication code" (the sink turns it into Tampered).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/io.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/secret.hpp"

namespace kovra {

inline constexpr std::uint32_t kZipAesIterations = 1000;
inline constexpr std::size_t kZipAesVerifierBytes = 2;
inline constexpr std::size_t kZipAesMacBytes = 10;
inline constexpr std::uint16_t kZipAesVendorAe1 = 1;
inline constexpr std::uint16_t kZipAesVendorAe2 = 2;
inline constexpr std::uint8_t kZipAes256Strength = 3;
inline constexpr std::size_t kZipCryptoHeaderBytes = 12;

// The salt and key sizes of key strengths 1, 2 and 3; 0 for any other strength.
std::size_t zip_aes_salt_size(std::uint8_t strength);
std::size_t zip_aes_key_size(std::uint8_t strength);
// Salt, verifier and authentication code together; 0 for an unknown strength.
std::size_t zip_aes_overhead(std::uint8_t strength);

// The read errors of ZIP entries; their texts carry the words the sink sorts errors by.
enum class ZipReadFailure : int {
  authentication = 1,  // the AES authentication code differs
  checksum = 2,        // the CRC-32 of the data differs
  cut = 3,             // the data end before their stated size
  overlong = 4,        // the data go on past their stated size
};
const std::error_category& zip_read_category();
std::error_code zip_read_error(ZipReadFailure failure);

// The WinZip AES counter-mode keystream, applied in place; the counter runs on across calls.
class ZipAesCtr {
 public:
  explicit ZipAesCtr(std::span<const std::byte> key);
  void apply(std::span<std::byte> data);

 private:
  void refill();

  AesBlockCipher cipher_;
  std::uint64_t counter_ = 0;
  Wiped<std::vector<std::byte>> keystream_;
  std::size_t used_ = 0;
};

// The derived encryption key, authentication key and verifier of a password and salt.
struct ZipAesKeys {
  Wiped<std::vector<std::byte>> material;
  std::size_t key_size = 0;

  std::span<const std::byte> encryption_key() const { return std::span(*material).first(key_size); }
  std::span<const std::byte> mac_key() const { return std::span(*material).subspan(key_size, key_size); }
  std::span<const std::byte> verifier() const { return std::span(*material).subspan(2 * key_size, kZipAesVerifierBytes); }
};
ZipAesKeys derive_zip_aes_keys(std::span<const std::byte> password, std::span<const std::byte> salt,
                               std::size_t key_size);

// An entry's salt with the keys derived from it. Deriving (a thousand rounds of PBKDF2) costs far
// more than encrypting a small file, so the pack job makes the seeds of new entries on its worker
// threads, and extraction derives them on the threads that decode the entries.
struct ZipAesSeed {
  std::vector<std::byte> salt;
  ZipAesKeys keys;
};
// A fresh random salt for an AES-256 entry and its keys.
Result<ZipAesSeed> new_zip_aes_seed(std::span<const std::byte> password);
// The keys of the salt at the start of an AES entry's stored data (`strength` from its extra
// field); none when the salt cannot be read or the strength is unknown -- opening the entry
// then reports why.
std::optional<ZipAesSeed> read_zip_aes_seed(ByteReader& stored, std::uint8_t strength,
                                            std::span<const std::byte> password);

// The plain data of an AES entry whose stored data (stored_size bytes, salt to authentication
// code) the source gives; keys derived `ahead` for the same salt are used instead of deriving
// them again. Failure: Corrupted when the stored data are too short for the strength,
// WrongPassword when the verifier differs, Unsupported for an unknown strength.
Result<std::unique_ptr<ByteReader>> open_zip_aes_reader(std::unique_ptr<ByteReader> stored, std::uint64_t stored_size,
                                                        std::uint8_t strength, std::span<const std::byte> password,
                                                        const ZipAesSeed* ahead = nullptr);

// The plain data of a ZipCrypto entry (the 12-byte header, then the data). `check` is the byte
// the header's last byte must decrypt to: the CRC's high byte, or the DOS time's high byte for an
// entry with a data descriptor. Failure: WrongPassword, Corrupted when the data are too short.
Result<std::unique_ptr<ByteReader>> open_zip_crypto_reader(std::unique_ptr<ByteReader> stored, std::uint64_t stored_size,
                                                           std::uint8_t check, std::span<const std::byte> password);

}  // namespace kovra
