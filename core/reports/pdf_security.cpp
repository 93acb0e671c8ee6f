/*
 * Creates and opens the password entries of the PDF standard security handler, revision 6, and
 * encrypts data with the file key. pdf_r6_hash serves two purposes: with the validation salt it
 * gives the value that confirms a password, with the key salt the key that wraps the file key. U
 * and O each hold a 32-byte hash, the 8-byte validation salt and the 8-byte key salt. The owner
 * hashes also take in the 48 bytes of U, so U must be complete before O and OE are made, and any
 * change to it invalidates both.
 */
#include "core/reports/pdf_security.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/crypto/primitives.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

constexpr std::size_t kSaltSize = 8;
constexpr std::size_t kHashSize = 32;
// 32 + 2 * 8 = 48 bytes: the hash and its two salts.
constexpr std::size_t kUserValueSize = kHashSize + 2 * kSaltSize;
constexpr std::size_t kMaxRoundDigest = kSha512Size;
constexpr int kMinRounds = 64;
constexpr std::size_t kRepeats = 64;

std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text.data(), text.size())); }

std::string text_of(std::span<const std::byte> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The format takes the first 16 bytes as one big-endian number modulo 3. Since 256 leaves
// remainder 1, the sum of the bytes gives the same result: 01 00 is 256, remainder 1, and its byte
// sum is 1.
HashFunction round_hash(std::span<const std::byte> encrypted) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < kAesBlockSize; ++i) sum += std::to_integer<unsigned>(encrypted[i]);
  switch (sum % 3) {
    case 0: return HashFunction::sha256;
    case 1: return HashFunction::sha384;
    default: return HashFunction::sha512;
  }
}

// AES-256 of one 32-byte value with a zero IV and no padding, as OE and UE are made.
std::array<std::byte, kPdfFileKeySize> aes256_zero_iv(std::span<const std::byte, kHashSize> key,
                                                      std::span<const std::byte> value, bool encrypt) {
  std::array<std::byte, kPdfFileKeySize> out;
  // Copies 32 bytes whatever the length of value, so callers must pass at least that many.
  std::copy_n(value.begin(), kPdfFileKeySize, out.begin());
  const std::array<std::byte, kAesBlockSize> iv{};
  if (encrypt) {
    Aes256CbcEncryptor(key, iv).encrypt(out);
  } else {
    Aes256CbcDecryptor(key, iv).decrypt(out);
  }
  return out;
}

// The permissions go in little-endian order, so -4 gives FC FF FF FF; bytes 4 to 7 stay FF, and
// the last four come from tail, which must hold at least 4 bytes.
std::string perms_block(std::int32_t permissions, bool encrypt_metadata, std::span<const std::byte> tail) {
  std::string block(16, '\xFF');
  for (std::size_t i = 0; i < 4; ++i) block[i] = static_cast<char>((static_cast<std::uint32_t>(permissions) >> (8 * i)) & 0xFF);
  block[8] = encrypt_metadata ? 'T' : 'F';
  block.replace(9, 3, "adb");
  std::memcpy(block.data() + 12, tail.data(), 4);
  return block;
}

// The pointer leads into the dictionary and lives only as long as it does.
const std::string* string_entry(const PdfDictionary& dictionary, std::string_view key) {
  const PdfObject* value = dictionary.find(key);
  if (value == nullptr) return nullptr;
  if (const auto* literal = std::get_if<PdfLiteralString>(&value->value)) return &literal->bytes;
  if (const auto* hex = std::get_if<PdfHexString>(&value->value)) return &hex->bytes;
  return nullptr;
}

// A missing or non-integer entry gives -1, which matches neither version number the caller
// compares with.
std::int64_t integer_entry(const PdfDictionary& dictionary, std::string_view key) {
  const PdfObject* value = dictionary.find(key);
  const auto* integer = value != nullptr ? std::get_if<std::int64_t>(&value->value) : nullptr;
  return integer != nullptr ? *integer : -1;
}

// Reads the validation salt at bytes 32 to 39. user_value is empty for the user password and the
// 48 bytes of U for the owner password.
bool hash_matches(std::span<const std::byte> password, std::string_view value, std::span<const std::byte> user_value) {
  const auto bytes = bytes_of(value);
  auto hash = pdf_r6_hash(password, bytes.subspan(kHashSize, kSaltSize), user_value);
  const bool equal = constant_time_equal(hash, bytes.first(kHashSize));
  wipe(hash);
  return equal;
}

// Uses the key salt at bytes 40 to 47. A wrong password would yield a wrong key without any error,
// so hash_matches must have succeeded first.
SecretBuffer unwrap_key(std::span<const std::byte> password, std::string_view value, std::span<const std::byte> user_value,
                        std::string_view wrapped) {
  auto hash = pdf_r6_hash(password, bytes_of(value).subspan(kHashSize + kSaltSize, kSaltSize), user_value);
  auto key = aes256_zero_iv(hash, bytes_of(wrapped), false);
  wipe(hash);
  return secret_take_bytes(key);
}

}  // namespace

std::array<std::byte, 32> pdf_r6_hash(std::span<const std::byte> password, std::span<const std::byte> salt,
                                      std::span<const std::byte> user_value) {
  // Longer passwords are cut the same way when the entries are made and when they are opened, so
  // both sides agree.
  password = password.first(std::min(password.size(), kPdfPasswordMaxBytes));
  Wiped<std::array<std::byte, kMaxRoundDigest>> digest;
  Hasher first(HashFunction::sha256);
  first.update(password).update(salt).update(user_value).finish(digest.bytes().first(kSha256Size));
  std::size_t digest_size_now = kSha256Size;
  // The buffer is sized once for the longest digest, so no round reallocates it and the wiping
  // covers all its copies of the password. For 10 password bytes and 48 of U it takes 122 * 64 =
  // 7808 bytes, of which the first round uses 90 * 64 = 5760.
  const std::size_t piece_max = password.size() + kMaxRoundDigest + user_value.size();
  Wiped<std::vector<std::byte>> repeated(std::in_place, piece_max * kRepeats);
  for (int round = 1;; ++round) {
    const std::size_t piece = password.size() + digest_size_now + user_value.size();
    // 64 copies of a piece are a multiple of 16 bytes for any piece length, so the encryption
    // needs no padding.
    std::span<std::byte> data(repeated->data(), piece * kRepeats);
    for (std::size_t copy = 0; copy < kRepeats; ++copy) {
      std::byte* at = data.data() + copy * piece;
      std::copy(password.begin(), password.end(), at);
      std::copy_n(digest->begin(), digest_size_now, at + password.size());
      std::copy(user_value.begin(), user_value.end(), at + password.size() + digest_size_now);
    }
    // The key is the first half of the digest's leading 32 bytes and the IV the second, which even
    // the shortest digest fills.
    aes128_cbc_encrypt(std::span<const std::byte, kAes128KeySize>(digest->data(), kAes128KeySize),
                       std::span<const std::byte, kAesBlockSize>(digest->data() + kAes128KeySize, kAesBlockSize), data);
    // The choice depends on the encrypted data, so it has to follow the encryption.
    const HashFunction function = round_hash(data);
    digest_size_now = digest_size(function);
    Hasher(function).update(data).finish(digest.bytes().first(digest_size_now));
    // Round 64 is the first that can end the loop, if the last encrypted byte is at most 32. The
    // bound grows by one each round, so round 287 ends it even for 255.
    if (round >= kMinRounds && std::to_integer<int>(data.back()) <= round - 32) break;
  }
  std::array<std::byte, 32> out;
  std::copy_n(digest->begin(), out.size(), out.begin());
  return out;
}

Result<PdfSecurityValues> make_aes256_security(std::span<const std::byte> user_password,
                                               std::span<const std::byte> owner_password,
                                               std::span<const std::byte, kPdfFileKeySize> file_key,
                                               std::int32_t permissions, bool encrypt_metadata) {
  // 36 random bytes: the user's validation and key salts at 0 and 8, the owner's at 16 and 24, and
  // the tail of the permissions block at 32.
  std::array<std::byte, 4 * kSaltSize + 4> salts;
  if (auto filled = fill_random(salts); !filled) return std::unexpected(filled.error());
  const std::span<const std::byte> salt_bytes(salts);
  PdfSecurityValues values;
  auto user_hash = pdf_r6_hash(user_password, salt_bytes.subspan(0, kSaltSize), {});
  values.user = text_of(user_hash) + text_of(salt_bytes.subspan(0, 2 * kSaltSize));
  auto user_key_hash = pdf_r6_hash(user_password, salt_bytes.subspan(kSaltSize, kSaltSize), {});
  values.user_key = text_of(aes256_zero_iv(user_key_hash, file_key, true));
  // A view into values.user, which must not change until the owner hashes are done.
  const auto user_value = bytes_of(values.user);
  auto owner_hash = pdf_r6_hash(owner_password, salt_bytes.subspan(2 * kSaltSize, kSaltSize), user_value);
  values.owner = text_of(owner_hash) + text_of(salt_bytes.subspan(2 * kSaltSize, 2 * kSaltSize));
  auto owner_key_hash = pdf_r6_hash(owner_password, salt_bytes.subspan(3 * kSaltSize, kSaltSize), user_value);
  values.owner_key = text_of(aes256_zero_iv(owner_key_hash, file_key, true));
  std::string perms = perms_block(permissions, encrypt_metadata, salt_bytes.subspan(4 * kSaltSize, 4));
  const std::array<std::byte, kAesBlockSize> iv{};
  std::span<std::byte> perms_bytes(reinterpret_cast<std::byte*>(perms.data()), perms.size());
  // The block is exactly 16 bytes, so CBC with a zero IV equals the ECB encryption the format asks
  // for.
  Aes256CbcEncryptor(file_key, iv).encrypt(perms_bytes);
  values.permissions = std::move(perms);
  // These two hashes unwrap the file key; the other two are stored openly in U and O.
  wipe(user_key_hash);
  wipe(owner_key_hash);
  return values;
}

Result<SecretBuffer> unlock_aes256_security(const PdfDictionary& encrypt, std::span<const std::byte> password) {
  const PdfObject* filter = encrypt.find("Filter");
  const auto* filter_name = filter != nullptr ? std::get_if<PdfName>(&filter->value) : nullptr;
  if (filter_name == nullptr || filter_name->text != "Standard" || integer_entry(encrypt, "V") != 5 ||
      integer_entry(encrypt, "R") != 6) {
    return std::unexpected(CoreError::unsupported("only the AES-256 standard security handler (revision 6) is supported"));
  }
  const std::string* owner = string_entry(encrypt, "O");
  const std::string* user = string_entry(encrypt, "U");
  const std::string* owner_key = string_entry(encrypt, "OE");
  const std::string* user_key = string_entry(encrypt, "UE");
  // U and O may be longer than 48 bytes and only their first 48 are used, but the wrapped keys
  // must be exactly 32.
  if (owner == nullptr || user == nullptr || owner_key == nullptr || user_key == nullptr || owner->size() < kUserValueSize ||
      user->size() < kUserValueSize || owner_key->size() != kPdfFileKeySize || user_key->size() != kPdfFileKeySize) {
    return std::unexpected(CoreError::corrupted("malformed encryption dictionary"));
  }
  const auto user_value = bytes_of(*user).first(kUserValueSize);
  // The password is tried as the user's and then as the owner's; both ways lead to the same file
  // key.
  if (hash_matches(password, *user, {})) return unwrap_key(password, *user, {}, *user_key);
  if (hash_matches(password, *owner, user_value)) return unwrap_key(password, *owner, user_value, *owner_key);
  return std::unexpected(CoreError::wrong_password());
}

// The result is the random IV followed by the encrypted data. Padding is always added and each of
// its bytes holds its length: 20 bytes get 12, while 16 get a full block of 16.
Result<std::string> pdf_aes256_encrypt(std::span<const std::byte, kPdfFileKeySize> key, std::string_view data) {
  std::array<std::byte, kAesBlockSize> iv;
  if (auto filled = fill_random(iv); !filled) return std::unexpected(filled.error());
  const std::size_t padding = kAesBlockSize - data.size() % kAesBlockSize;
  std::string out = text_of(iv);
  out += data;
  out.append(padding, static_cast<char>(padding));
  // Taken after the last append, which may move the string's memory.
  std::span<std::byte> body(reinterpret_cast<std::byte*>(out.data()) + kAesBlockSize, out.size() - kAesBlockSize);
  Aes256CbcEncryptor(key, iv).encrypt(body);
  return out;
}

Result<std::string> pdf_aes256_decrypt(std::span<const std::byte, kPdfFileKeySize> key, std::string_view data) {
  // The shortest valid input is the IV and one block, since even empty data is padded to 16 bytes.
  if (data.size() < 2 * kAesBlockSize || data.size() % kAesBlockSize != 0) {
    return std::unexpected(CoreError::corrupted("encrypted data of a wrong length"));
  }
  std::array<std::byte, kAesBlockSize> iv;
  std::copy_n(bytes_of(data).begin(), kAesBlockSize, iv.begin());
  std::string out(data.substr(kAesBlockSize));
  Aes256CbcDecryptor(key, iv).decrypt(std::span(reinterpret_cast<std::byte*>(out.data()), out.size()));
  const auto padding = static_cast<unsigned char>(out.back());
  // The range must be checked before the loop, whose start is computed by subtracting the padding
  // from the size.
  if (padding == 0 || padding > kAesBlockSize) return std::unexpected(CoreError::corrupted("bad padding of encrypted data"));
  for (std::size_t i = out.size() - padding; i < out.size(); ++i) {
    if (static_cast<unsigned char>(out[i]) != padding) return std::unexpected(CoreError::corrupted("bad padding of encrypted data"));
  }
  out.erase(out.size() - padding);
  return out;
}

}  // namespace kovra
