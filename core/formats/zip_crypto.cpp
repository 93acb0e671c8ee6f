/*
 * Decrypts ZIP entry data stored with WinZip AES or ZipCrypto, and derives the AES keys. Each open
 * function checks the stored size, reads the header at the start of the stream, tests the password
 * against it and hands the rest of the stream to a reader that decrypts in the caller's buffer.
 * The AES reader also runs a MAC over the encrypted bytes and compares it with the stored code
 * after the last data byte, so the data is confirmed only once a read returns 0. AES salt and keys
 * can be prepared ahead as a seed.
 */
#include "core/formats/zip_crypto.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/base/cancel.hpp"
#include "core/crypto/random.hpp"

namespace kovra {
namespace {

// One refill makes 256 blocks of 16 bytes, 4096 bytes of keystream.
constexpr std::size_t kKeystreamBlocks = 256;

// Lets ZIP failures travel as std::error_code through the ByteReader interface, next to system
// errors.
class ZipReadCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "zip-read"; }
  std::string message(int code) const override {
    switch (static_cast<ZipReadFailure>(code)) {
      case ZipReadFailure::authentication: return "ZIP: authentication code mismatch";
      case ZipReadFailure::checksum: return "ZIP: CRC-32 checksum mismatch";
      case ZipReadFailure::cut: return "ZIP: dane pozycji urywaja sie przed koncem";
      case ZipReadFailure::overlong: return "ZIP: dane pozycji sa dluzsze niz deklaruje archiwum";
    }
    return "ZIP: blad odczytu";
  }
};

// Reads exactly buffer.size() bytes; a shorter source is the cut error.
IoResult<void> read_exact_or_cut(ByteReader& source, std::span<std::byte> buffer) {
  // One read may deliver fewer bytes than asked for, so it repeats until the buffer is full.
  while (!buffer.empty()) {
    const auto got = read_retrying(source, buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return std::unexpected(zip_read_error(ZipReadFailure::cut));
    buffer = buffer.subspan(*got);
  }
  return {};
}

// Expects `stored` just past the salt and verifier. `data_size` covers the encrypted data alone;
// the authentication code follows it.
class ZipAesReader final : public ByteReader {
 public:
  ZipAesReader(std::unique_ptr<ByteReader> stored, std::uint64_t data_size, const ZipAesKeys& keys)
      : stored_(std::move(stored)), left_(data_size), ctr_(keys.encryption_key()), mac_(HashFunction::sha1, keys.mac_key()) {}

  IoResult<std::size_t> read(std::span<std::byte> out) override {
    if (left_ == 0) return finish();
    // Capping at left_ keeps the authentication code behind the data from being handed out as
    // content.
    const auto piece = out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_)));
    const auto got = read_retrying(*stored_, piece);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return std::unexpected(zip_read_error(ZipReadFailure::cut));
    const auto data = piece.first(*got);
    // The MAC covers the encrypted bytes, so it must see them before apply overwrites them in
    // place.
    mac_.update(data);
    ctr_.apply(data);
    left_ -= *got;
    return *got;
  }

 private:
  IoResult<std::size_t> finish() {
    // Once the code has matched, later reads report the end again without touching the stream or
    // the finished MAC.
    if (checked_) return 0;
    std::array<std::byte, kZipAesMacBytes> stored_mac{};
    if (auto read = read_exact_or_cut(*stored_, stored_mac); !read) return std::unexpected(read.error());
    std::array<std::byte, kSha1Size> mac{};
    mac_.finish(mac);
    // SHA-1 gives 20 bytes, of which the archive stores only the first kZipAesMacBytes.
    if (!constant_time_equal(std::span(mac).first(kZipAesMacBytes), stored_mac)) {
      return std::unexpected(zip_read_error(ZipReadFailure::authentication));
    }
    checked_ = true;
    return 0;
  }

  std::unique_ptr<ByteReader> stored_;
  std::uint64_t left_;
  ZipAesCtr ctr_;
  Hmac mac_;
  bool checked_ = false;
};

// ---- ZipCrypto ----

constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // One step per bit of the index, lowest first. Index 128 is shifted down to 1 in seven steps,
    // and the eighth turns it into 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr auto kCrcTable = make_crc_table();

// The state depends on every plain byte so far, so data must be decrypted in order from the first
// header byte, with no skipping. Copying is disabled, which leaves one state to advance and to
// wipe.
class ZipCryptoKeys {
 public:
  explicit ZipCryptoKeys(std::span<const std::byte> password) {
    for (const std::byte b : password) update(std::to_integer<std::uint8_t>(b));
  }
  ~ZipCryptoKeys() { wipe(std::as_writable_bytes(std::span(keys_))); }
  ZipCryptoKeys(const ZipCryptoKeys&) = delete;
  ZipCryptoKeys& operator=(const ZipCryptoKeys&) = delete;

  void decrypt(std::span<std::byte> data) {
    for (std::byte& b : data) {
      const auto plain = static_cast<std::uint8_t>(std::to_integer<std::uint8_t>(b) ^ stream_byte());
      b = std::byte{plain};
      // The plain byte, not the encrypted one, drives the state; feeding the wrong one would
      // garble everything after this byte.
      update(plain);
    }
  }

 private:
  static std::uint32_t crc_step(std::uint32_t crc, std::uint8_t byte) { return kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8); }
  std::uint8_t stream_byte() const {
    // Masking to 16 bits keeps the product below within 32 bits: at most 0xFFFF * 0xFFFE.
    const std::uint32_t temp = (keys_[2] | 2) & 0xFFFF;
    return static_cast<std::uint8_t>((temp * (temp ^ 1)) >> 8);
  }
  void update(std::uint8_t plain) {
    // The order is fixed: each key is computed from the new value of the one before it. The
    // multiplication is meant to wrap modulo 2^32.
    keys_[0] = crc_step(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = crc_step(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
  }

  std::array<std::uint32_t, 3> keys_{0x12345678u, 0x23456789u, 0x34567890u};
};

// Takes over keys that have already decrypted the header. No code follows the data, so the end is
// a plain 0.
class ZipCryptoReader final : public ByteReader {
 public:
  ZipCryptoReader(std::unique_ptr<ByteReader> stored, std::unique_ptr<ZipCryptoKeys> keys, std::uint64_t data_size)
      : stored_(std::move(stored)), keys_(std::move(keys)), left_(data_size) {}

  IoResult<std::size_t> read(std::span<std::byte> out) override {
    if (left_ == 0) return 0;
    const auto piece = out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_)));
    const auto got = read_retrying(*stored_, piece);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return std::unexpected(zip_read_error(ZipReadFailure::cut));
    keys_->decrypt(piece.first(*got));
    left_ -= *got;
    return *got;
  }

 private:
  std::unique_ptr<ByteReader> stored_;
  std::unique_ptr<ZipCryptoKeys> keys_;
  std::uint64_t left_;
};

CoreError too_short() { return CoreError::corrupted("ZIP: zaszyfrowane dane sa krotsze niz ich naglowek"); }

}  // namespace

// Strengths 1, 2 and 3 give salts of 8, 12 and 16 bytes; 0 marks an unknown strength, which
// callers test for.
std::size_t zip_aes_salt_size(std::uint8_t strength) {
  return strength >= 1 && strength <= 3 ? 4 + 4 * std::size_t{strength} : 0;
}

// Strengths 1, 2 and 3 give 16, 24 and 32 bytes, the AES-128, AES-192 and AES-256 keys.
std::size_t zip_aes_key_size(std::uint8_t strength) {
  return strength >= 1 && strength <= 3 ? 8 + 8 * std::size_t{strength} : 0;
}

std::size_t zip_aes_overhead(std::uint8_t strength) {
  const std::size_t salt = zip_aes_salt_size(strength);
  return salt == 0 ? 0 : salt + kZipAesVerifierBytes + kZipAesMacBytes;
}

const std::error_category& zip_read_category() {
  // Error categories are compared by address, so there must be exactly one object.
  static const ZipReadCategory category;
  return category;
}

std::error_code zip_read_error(ZipReadFailure failure) { return {static_cast<int>(failure), zip_read_category()}; }

// used_ starts at the end of the buffer, so the first apply fills it before taking a byte.
ZipAesCtr::ZipAesCtr(std::span<const std::byte> key)
    : cipher_(key), keystream_(std::in_place, kKeystreamBlocks * kAesBlockSize), used_(kKeystreamBlocks * kAesBlockSize) {}

// The WinZip counter is little-endian and starts at 1, unlike the big-endian counter of the
// standard mode, so the counter blocks are made here and encrypted in bulk.
void ZipAesCtr::refill() {
  auto& stream = *keystream_;
  // The buffer still holds the previous keystream, and the upper 8 bytes of each counter block
  // must be zero.
  std::fill(stream.begin(), stream.end(), std::byte{0});
  for (std::size_t block = 0; block < kKeystreamBlocks; ++block) {
    // The count runs on across refills: the first ends at block 256, the second starts at 257.
    const std::uint64_t value = ++counter_;
    for (std::size_t i = 0; i < 8; ++i) stream[block * kAesBlockSize + i] = std::byte(value >> (8 * i));
  }
  cipher_.encrypt_blocks(stream);
  used_ = 0;
}

// Calls may split the data anywhere, as used_ remembers the position. A first call with 5000 bytes
// uses 4096, refills and takes 904 more. XOR makes the same call encrypt and decrypt.
void ZipAesCtr::apply(std::span<std::byte> data) {
  while (!data.empty()) {
    if (used_ == keystream_->size()) refill();
    const std::size_t take = std::min(data.size(), keystream_->size() - used_);
    const std::byte* key = keystream_->data() + used_;
    for (std::size_t i = 0; i < take; ++i) data[i] ^= key[i];
    used_ += take;
    data = data.subspan(take);
  }
}

ZipAesKeys derive_zip_aes_keys(std::span<const std::byte> password, std::span<const std::byte> salt,
                               std::size_t key_size) {
  // A single derivation yields two keys of key_size bytes and the verifier, so 32-byte keys need
  // 64 bytes plus the verifier.
  ZipAesKeys keys{Wiped<std::vector<std::byte>>(std::in_place, 2 * key_size + kZipAesVerifierBytes), key_size};
  pbkdf2_sha1(password, salt, kZipAesIterations, *keys.material);
  return keys;
}

Result<ZipAesSeed> new_zip_aes_seed(std::span<const std::byte> password) {
  std::vector<std::byte> salt(zip_aes_salt_size(kZipAes256Strength));
  // A fresh salt for each seed gives different keys even for the same password.
  if (auto random = secret_random_bytes(salt); !random) return fail(random.error());
  auto keys = derive_zip_aes_keys(password, salt, zip_aes_key_size(kZipAes256Strength));
  return ZipAesSeed{std::move(salt), std::move(keys)};
}

// An unknown strength and a failed read both just mean no seed. The stream is left past the salt,
// so open_zip_aes_reader needs one that is at its start again.
std::optional<ZipAesSeed> read_zip_aes_seed(ByteReader& stored, std::uint8_t strength,
                                            std::span<const std::byte> password) {
  std::vector<std::byte> salt(zip_aes_salt_size(strength));
  if (salt.empty() || !read_exact_or_cut(stored, salt)) return std::nullopt;
  auto keys = derive_zip_aes_keys(password, salt, zip_aes_key_size(strength));
  return ZipAesSeed{std::move(salt), std::move(keys)};
}

Result<std::unique_ptr<ByteReader>> open_zip_aes_reader(std::unique_ptr<ByteReader> stored, std::uint64_t stored_size,
                                                        std::uint8_t strength, std::span<const std::byte> password,
                                                        const ZipAesSeed* ahead) {
  const std::size_t salt_size = zip_aes_salt_size(strength);
  if (salt_size == 0) return fail(CoreError::unsupported("ZIP: nieznana dlugosc klucza AES " + std::to_string(strength)));
  // Also guarantees that the subtraction for data_size further down cannot wrap.
  if (stored_size < zip_aes_overhead(strength)) return fail(too_short());
  // 16 bytes is the longest salt, that of strength 3.
  std::array<std::byte, 16 + kZipAesVerifierBytes> head{};
  const auto header = std::span(head).first(salt_size + kZipAesVerifierBytes);
  if (auto read = read_exact_or_cut(*stored, header); !read) return fail(too_short());
  const auto salt = header.first(salt_size);
  // A matching seed saves the costly derivation. Only salt and key size are compared, so the
  // caller must have made the seed from the same password.
  const bool usable = ahead != nullptr && std::ranges::equal(ahead->salt, salt) &&
                      ahead->keys.key_size == zip_aes_key_size(strength);
  std::optional<ZipAesKeys> derived;
  if (!usable) derived.emplace(derive_zip_aes_keys(password, salt, zip_aes_key_size(strength)));
  const ZipAesKeys& keys = usable ? ahead->keys : *derived;
  // Rejects most wrong passwords before any data is read. A match is not proof; the authentication
  // code at the end decides.
  if (!constant_time_equal(keys.verifier(), header.subspan(salt_size))) return fail(CoreError::wrong_password());
  const std::uint64_t data_size = stored_size - zip_aes_overhead(strength);
  return std::unique_ptr<ByteReader>(std::make_unique<ZipAesReader>(std::move(stored), data_size, keys));
}

Result<std::unique_ptr<ByteReader>> open_zip_crypto_reader(std::unique_ptr<ByteReader> stored, std::uint64_t stored_size,
                                                           std::uint8_t check, std::span<const std::byte> password) {
  if (stored_size < kZipCryptoHeaderBytes) return fail(too_short());
  std::array<std::byte, kZipCryptoHeaderBytes> header{};
  if (auto read = read_exact_or_cut(*stored, header); !read) return fail(too_short());
  auto keys = std::make_unique<ZipCryptoKeys>(password);
  // Besides revealing the check byte, this advances the keys to where the data begins, so the
  // reader must get this same object.
  keys->decrypt(header);
  // A single byte is compared, so about one wrong password in 256 gets past this point.
  if (std::to_integer<std::uint8_t>(header.back()) != check) return fail(CoreError::wrong_password());
  return std::unique_ptr<ByteReader>(
      std::make_unique<ZipCryptoReader>(std::move(stored), std::move(keys), stored_size - kZipCryptoHeaderBytes));
}

}  // namespace kovra
