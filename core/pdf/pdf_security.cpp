/*
 * Turns a password and a PDF encryption dictionary into a file key, builds the password-dependent
 * entries of a new AES-256 dictionary, and encrypts or decrypts single strings and streams.
 * Unlocking checks the handler, resolves the ciphers of strings and streams, then takes one of two
 * paths by revision: MD5 and RC4 for 2 to 4, salted SHA-2 hashes for 5 and 6. Both paths try the
 * password as the user's first and then as the owner's, and both end in the same file key. The
 * ciphers and the key length are compared last, because the dictionary states them separately. No
 * state is kept between calls; helpers pass views into the dictionaries, which must stay alive and
 * unchanged while a call runs.
 */
#include "core/pdf/pdf_security.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "core/base/code_page.hpp"
#include "core/crypto/legacy_ciphers.hpp"
#include "core/crypto/primitives.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

constexpr std::size_t kSaltSize = 8;
constexpr std::size_t kHashSize = 32;
// U and O share one layout in revisions 5 and 6: bytes 0-31 the hash, 32-39 the salt for checking
// the password, 40-47 the salt for unwrapping the file key, so 32 + 2 * 8 = 48.
constexpr std::size_t kUserValueSize = kHashSize + 2 * kSaltSize;
// Buffers are sized for the longest digest, since a round of the revision 6 hash may yield 32, 48
// or 64 bytes.
constexpr std::size_t kMaxRoundDigest = kSha512Size;
constexpr int kMinRounds = 64;
constexpr std::size_t kRepeats = 64;

// Revisions 2 to 4: passwords are padded to 32 bytes with this string, O and U are 32 bytes,
// and revisions 3 and 4 check only the first 16 bytes of U.
constexpr std::size_t kPaddedPasswordSize = 32;
constexpr std::array<unsigned char, kPaddedPasswordSize> kPasswordPadding = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
constexpr std::size_t kLegacyValueSize = 32;
constexpr std::string_view kPdfDocPasswordText =
    "Hasło zawiera znaki, których starsze szyfrowanie PDF (RC4, AES-128) nie obsługuje (np. ą, ć, ę, ń, ś, ź, ż).";
constexpr std::size_t kLegacyCheckSize = 16;
constexpr std::size_t kRevision2KeySize = 5;
// The file key is a prefix of an MD5 digest, so it cannot be longer than 16 bytes.
constexpr std::size_t kLegacyMaxKeySize = kMd5Size;
constexpr int kRehashRounds = 50;
constexpr unsigned kRc4Passes = 20;

using PaddedPassword = Wiped<std::array<std::byte, kPaddedPasswordSize>>;
using Md5Digest = Wiped<std::array<std::byte, kMd5Size>>;

// The result borrows the text's memory, so the string behind it must outlive the span and keep its
// buffer.
std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text.data(), text.size())); }

std::string text_of(std::span<const std::byte> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Picks the next hash from the first 16 encrypted bytes taken as one big number modulo 3. As 256
// leaves remainder 1 when divided by 3, the sum of the bytes has the same remainder as that
// number: a sum of 100 gives 1 and so SHA-384. The sum is at most 16 * 255 = 4080, so it cannot
// overflow.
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
  // The ciphers work in place, so the value is copied first. It must hold at least 32 bytes;
  // unlock_aes256_security checks that for OE and UE, and a new file key has that size by its
  // type.
  std::copy_n(value.begin(), kPdfFileKeySize, out.begin());
  const std::array<std::byte, kAesBlockSize> iv{};
  if (encrypt) {
    Aes256CbcEncryptor(key, iv).encrypt(out);
  } else {
    Aes256CbcDecryptor(key, iv).decrypt(out);
  }
  return out;
}

// Lays out the 16 bytes of Perms before encryption: 0-3 the permissions with the low byte first,
// 4-7 left at 0xFF, 8 the metadata flag, 9-11 "adb", 12-15 random bytes from `tail`, which must
// hold at least four. Permissions of -4 become FC FF FF FF.
std::string perms_block(std::int32_t permissions, bool encrypt_metadata, std::span<const std::byte> tail) {
  std::string block(16, '\xFF');
  for (std::size_t i = 0; i < 4; ++i) block[i] = static_cast<char>((static_cast<std::uint32_t>(permissions) >> (8 * i)) & 0xFF);
  block[8] = encrypt_metadata ? 'T' : 'F';
  block.replace(9, 3, "adb");
  std::memcpy(block.data() + 12, tail.data(), 4);
  return block;
}

// An entry of another type counts as missing. The pointer leads into the dictionary, so it lives
// no longer than that does.
const std::string* string_entry(const PdfDictionary& dictionary, std::string_view key) {
  const PdfObject* value = dictionary.find(key);
  if (value == nullptr) return nullptr;
  if (const auto* literal = std::get_if<PdfLiteralString>(&value->value)) return &literal->bytes;
  if (const auto* hex = std::get_if<PdfHexString>(&value->value)) return &hex->bytes;
  return nullptr;
}

// Returns -1 both for a missing or non-integer entry and for a stored -1. A caller for whom -1 is
// a real value must look the entry up itself, as unlock_legacy_security does for P.
std::int64_t integer_entry(const PdfDictionary& dictionary, std::string_view key) {
  const PdfObject* value = dictionary.find(key);
  const auto* integer = value != nullptr ? std::get_if<std::int64_t>(&value->value) : nullptr;
  return integer != nullptr ? *integer : -1;
}

const PdfName* name_entry(const PdfDictionary& dictionary, std::string_view key) {
  const PdfObject* value = dictionary.find(key);
  return value != nullptr ? std::get_if<PdfName>(&value->value) : nullptr;
}

const PdfDictionary* dictionary_entry(const PdfDictionary& dictionary, std::string_view key) {
  const PdfObject* value = dictionary.find(key);
  return value != nullptr ? std::get_if<PdfDictionary>(&value->value) : nullptr;
}

bool encrypts_metadata(const PdfDictionary& encrypt) {
  const PdfObject* value = encrypt.find("EncryptMetadata");
  const auto* flag = value != nullptr ? std::get_if<PdfBoolean>(&value->value) : nullptr;
  // A missing or non-boolean entry means true, which is the default of the format.
  return flag == nullptr || flag->value;
}

// Revision 5 hashes once with SHA-256; revision 6 hardened it into many rounds.
std::array<std::byte, kHashSize> password_hash(int revision, std::span<const std::byte> password,
                                              std::span<const std::byte> salt, std::span<const std::byte> user_value) {
  if (revision == 6) return pdf_r6_hash(password, salt, user_value);
  std::array<std::byte, kHashSize> out;
  // Cuts the password to 127 bytes as pdf_r6_hash does for itself, so both revisions ignore
  // anything longer. For user values `user_value` is empty and adds nothing to the hash.
  Hasher(HashFunction::sha256)
      .update(password.first(std::min(password.size(), kPdfPasswordMaxBytes)))
      .update(salt)
      .update(user_value)
      .finish(out);
  return out;
}

// Checks a password against U, or against O with `user_value` set to the 48 bytes of U. It reads
// the hash and the first salt, so the caller must have made sure of the length of `value`. The
// comparison takes constant time so that its duration does not tell how many bytes agreed.
bool hash_matches(int revision, std::span<const std::byte> password, std::string_view value,
                  std::span<const std::byte> user_value) {
  const auto bytes = bytes_of(value);
  auto hash = password_hash(revision, password, bytes.subspan(kHashSize, kSaltSize), user_value);
  const bool equal = constant_time_equal(hash, bytes.first(kHashSize));
  wipe(hash);
  return equal;
}

// Call it after hash_matches has accepted the password: it checks nothing, and a wrong password
// would give a wrong key without an error. It hashes with the second salt, so the result differs
// from the hash that stands readable in the file.
SecretBuffer unwrap_key(int revision, std::span<const std::byte> password, std::string_view value,
                        std::span<const std::byte> user_value, std::string_view wrapped) {
  auto hash = password_hash(revision, password, bytes_of(value).subspan(kHashSize + kSaltSize, kSaltSize), user_value);
  auto key = aes256_zero_iv(hash, bytes_of(wrapped), false);
  wipe(hash);
  return secret_take_bytes(key);
}


// ---- revisions 2 to 4 ----

struct LegacyHandler {
  int revision = 0;
  // In bytes, 5 to 16, as legacy_key_size returns it.
  std::size_t key_size = 0;
  // This view, `user` and `file_id` point into the encryption dictionary and the trailer, so a
  // handler must not outlive them.
  std::string_view owner;
  std::string_view user;
  std::int32_t permissions = 0;
  std::string_view file_id;
  bool encrypt_metadata = true;
};

// Fills up with the padding string from its start, whatever the password's length: 6 password
// bytes are followed by the first 26 padding bytes, an empty password becomes the whole padding
// string, and 32 bytes or more leave no room for padding.
PaddedPassword padded_password(std::span<const std::byte> password) {
  PaddedPassword out;
  const std::size_t taken = std::min(password.size(), kPaddedPasswordSize);
  std::copy_n(password.begin(), taken, out->begin());
  for (std::size_t i = taken; i < kPaddedPasswordSize; ++i) (*out)[i] = std::byte{kPasswordPadding[i - taken]};
  return out;
}

std::span<const std::byte> padding_bytes() { return std::as_bytes(std::span(kPasswordPadding)); }

// Revision 3 and later run RC4 twenty times, each pass with the key's bytes XORed with the pass
// number: upwards to make U and O, downwards to undo O.
void rc4_passes(std::span<const std::byte> key, std::span<std::byte> data, bool upwards) {
  Wiped<std::array<std::byte, kLegacyMaxKeySize>> pass_key;
  for (unsigned pass = 0; pass < kRc4Passes; ++pass) {
    // Upwards the numbers run 0 to 19, downwards 19 to 0. Number 0 leaves the key as it is, and
    // each pass works in place on the output of the one before.
    const unsigned number = upwards ? pass : kRc4Passes - 1 - pass;
    for (std::size_t i = 0; i < key.size(); ++i) (*pass_key)[i] = key[i] ^ static_cast<std::byte>(number);
    rc4_crypt(pass_key.bytes().first(key.size()), data);
  }
}

// Revision 3 and later hash the digest's first `size` bytes again fifty times.
void rehash(Md5Digest& digest, std::size_t size) {
  // The input is a view of the same digest that receives the result, so every round hashes the
  // start of the previous one. With `size` 5 just five bytes are carried from round to round.
  for (int round = 0; round < kRehashRounds; ++round) md5({digest.bytes().first(size)}, *digest);
}

// Hashes the padded user password, O, P with its low byte first, the file identifier and the
// optional metadata mark, in that order; another order gives another key. It returns the whole
// digest, and the caller takes the first key_size bytes as the key.
Md5Digest legacy_file_key(const LegacyHandler& handler, std::span<const std::byte> padded_user) {
  std::array<std::byte, 4> permissions;
  for (std::size_t i = 0; i < permissions.size(); ++i) {
    permissions[i] = static_cast<std::byte>((static_cast<std::uint32_t>(handler.permissions) >> (8 * i)) & 0xFF);
  }
  // Revision 4 marks a file whose metadata stays plain with four 0xFF bytes.
  const std::array<std::byte, 4> plain_metadata{~std::byte{}, ~std::byte{}, ~std::byte{}, ~std::byte{}};
  // When the mark does not apply, an empty span goes into the hash and changes nothing, which
  // keeps the key of revisions 2 and 3 independent of the metadata flag.
  const bool mark = handler.revision >= 4 && !handler.encrypt_metadata;
  Md5Digest digest;
  md5({padded_user, bytes_of(handler.owner.substr(0, kLegacyValueSize)), permissions, bytes_of(handler.file_id),
       mark ? std::span<const std::byte>(plain_metadata) : std::span<const std::byte>()},
      *digest);
  if (handler.revision >= 3) rehash(digest, handler.key_size);
  return digest;
}

// Rebuilds U from a candidate key and compares it with the stored one. Revision 2 encrypts the
// padding string once and compares all 32 bytes; later revisions hash the padding string with the
// file identifier, run the twenty passes and compare 16 bytes.
bool user_value_matches(const LegacyHandler& handler, std::span<const std::byte> key) {
  Wiped<std::array<std::byte, kLegacyValueSize>> check;
  if (handler.revision == 2) {
    std::copy(padding_bytes().begin(), padding_bytes().end(), check->begin());
    rc4_crypt(key, check.bytes());
    return constant_time_equal(check.bytes(), bytes_of(handler.user).first(kLegacyValueSize));
  }
  const auto first = check.bytes().first<kLegacyCheckSize>();
  md5({padding_bytes(), bytes_of(handler.file_id)}, first);
  rc4_passes(key, first, true);
  return constant_time_equal(first, bytes_of(handler.user).first(kLegacyCheckSize));
}

// None means the password is wrong, not that the file is malformed. The key is a view into the
// local digest, so it goes into a buffer of its own before the digest is gone.
std::optional<SecretBuffer> legacy_key_for(const LegacyHandler& handler, std::span<const std::byte> padded_user) {
  auto digest = legacy_file_key(handler, padded_user);
  const auto key = digest.bytes().first(handler.key_size);
  if (!user_value_matches(handler, key)) return std::nullopt;
  return secret_from_slice(key);
}

// O holds the padded user password encrypted under a key made from the owner password.
PaddedPassword user_password_in_owner_value(const LegacyHandler& handler, PaddedPassword& owner_password) {
  Md5Digest digest;
  md5({owner_password.bytes()}, *digest);
  // All 16 bytes are hashed again here whatever the key size, unlike in legacy_file_key; the cut
  // to key_size comes afterwards, when the RC4 key is taken.
  if (handler.revision >= 3) rehash(digest, kMd5Size);
  PaddedPassword user;
  std::copy_n(bytes_of(handler.owner).begin(), kLegacyValueSize, user->begin());
  if (handler.revision == 2) {
    rc4_crypt(digest.bytes().first(kRevision2KeySize), user.bytes());
  } else {
    rc4_passes(digest.bytes().first(handler.key_size), user.bytes(), false);
  }
  return user;
}

// There is no separate check for the owner password. It decrypts O into a padded user password,
// which then goes the user's way; a wrong owner password yields garbage there and fails against U.
// The second attempt needs `padded` unchanged by the first.
std::optional<SecretBuffer> legacy_key_for_user_or_owner(const LegacyHandler& handler, PaddedPassword padded) {
  if (auto key = legacy_key_for(handler, padded.bytes())) return key;
  return legacy_key_for(handler, user_password_in_owner_value(handler, padded).bytes());
}

// Revisions 2 to 4 take the password in PDFDocEncoding, ours comes as UTF-8; only its first
// kPaddedPasswordSize bytes count. None when the password is not UTF-8 or holds a character the
// encoding lacks.
std::optional<PaddedPassword> pdf_doc_padded_password(std::span<const std::byte> utf8) {
  Wiped<std::array<char, kPaddedPasswordSize>> encoded;
  const auto length = encode_pdf_doc(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()), *encoded);
  if (!length) return std::nullopt;
  // The reported length is capped at the buffer size, so the view never reaches past the 32 bytes
  // that `encoded` has.
  return padded_password(encoded.bytes().first(std::min(*length, kPaddedPasswordSize)));
}

// Without a usable ID the result is empty and adds nothing to the hashes, so such a file can still
// be unlocked.
std::string_view first_file_id(const PdfDictionary& trailer) {
  const PdfObject* id = trailer.find("ID");
  const auto* array = id != nullptr ? std::get_if<PdfArray>(&id->value) : nullptr;
  if (array == nullptr || array->items.empty()) return {};
  const PdfObject& first = array->items.front();
  if (const auto* literal = std::get_if<PdfLiteralString>(&first.value)) return literal->bytes;
  if (const auto* hex = std::get_if<PdfHexString>(&first.value)) return hex->bytes;
  return {};
}

// Length is in bits: 40 to 128 in steps of 8; revision 2 always uses 40, and a crypt-filter
// handler without Length uses 128.
Result<std::size_t> legacy_key_size(const PdfDictionary& encrypt, int revision) {
  if (revision == 2) return kRevision2KeySize;
  std::int64_t bits = integer_entry(encrypt, "Length");
  // A negative value stands for a missing Length, which integer_entry reports as -1.
  if (bits < 0) bits = revision == 4 ? 128 : 40;
  // 128 passes and gives 16 bytes, 40 gives 5; 100 fails because it is not a whole number of
  // bytes, and 136 because the key would outgrow an MD5 digest.
  if (bits % 8 != 0 || bits < 40 || bits > 128) return std::unexpected(CoreError::corrupted("bad key length of the encryption dictionary"));
  return static_cast<std::size_t>(bits / 8);
}

Result<SecretBuffer> unlock_legacy_security(const PdfDictionary& encrypt, const PdfDictionary& trailer, int revision,
                                            std::span<const std::byte> password) {
  const auto key_size = legacy_key_size(encrypt, revision);
  if (!key_size) return std::unexpected(key_size.error());
  const std::string* owner = string_entry(encrypt, "O");
  const std::string* user = string_entry(encrypt, "U");
  const std::int64_t permissions = integer_entry(encrypt, "P");
  // P is looked up a second time because the -1 from integer_entry may be a stored value as well
  // as a missing one; the type check below tells them apart.
  const PdfObject* stated_permissions = encrypt.find("P");
  if (owner == nullptr || user == nullptr || owner->size() < kLegacyValueSize || user->size() < kLegacyValueSize ||
      stated_permissions == nullptr || !std::holds_alternative<std::int64_t>(stated_permissions->value)) {
    return std::unexpected(CoreError::corrupted("malformed encryption dictionary"));
  }
  // The cast keeps the low 32 bits, so a P written as the unsigned 4294967292 gives the same key
  // as -4.
  const LegacyHandler handler{revision, *key_size, *owner, *user, static_cast<std::int32_t>(permissions),
                              first_file_id(trailer), encrypts_metadata(encrypt)};
  auto encoded = pdf_doc_padded_password(password);
  if (encoded) {
    // Moving the password out leaves the optional itself engaged, so the test of `encoded` further
    // down still tells whether the conversion worked.
    if (auto key = legacy_key_for_user_or_owner(handler, std::move(*encoded))) return std::move(*key);
  }
  // Some writers took a UTF-8 password's bytes as they stood: only those bytes open their files.
  if (auto key = legacy_key_for_user_or_owner(handler, padded_password(password))) return std::move(*key);
  // Reached when neither form of the password opened the file. If it could not be converted, the
  // user learns that its characters are the obstacle instead of just that it is wrong.
  if (!encoded) return std::unexpected(CoreError::invalid_input(std::string(kPdfDocPasswordText)));
  return std::unexpected(CoreError::wrong_password());
}

// ---- which cipher strings and streams use ----

CoreError unsupported_encryption(std::string_view what, std::string_view which) {
  // Joins the parts into one Polish message, such as "nieobsługiwana rewizja szyfrowania PDF 7";
  // `what` must therefore fit grammatically before "szyfrowania".
  return CoreError::unsupported(std::string(what) + " szyfrowania PDF " + std::string(which));
}

// Handler version 1 and 2 encrypt everything with RC4; 4 and 5 name a crypt filter for strings
// (StrF) and one for streams (StmF), Identity when the entry is missing.
Result<PdfCipher> cipher_of(const PdfDictionary& encrypt, std::int64_t version, std::string_view entry) {
  if (version == 1 || version == 2) return PdfCipher::rc4;
  const PdfName* filter = name_entry(encrypt, entry);
  // Identity is a reserved name that needs no definition, so it is settled before CF is searched;
  // any other name must be defined there.
  if (filter == nullptr || filter->text == "Identity") return PdfCipher::identity;
  const PdfDictionary* filters = dictionary_entry(encrypt, "CF");
  const PdfDictionary* chosen = filters != nullptr ? dictionary_entry(*filters, filter->text) : nullptr;
  if (chosen == nullptr) return std::unexpected(CoreError::corrupted("crypt filter /" + filter->text + " is not defined"));
  const PdfName* method = name_entry(*chosen, "CFM");
  if (method == nullptr || method->text == "None") return PdfCipher::identity;
  if (method->text == "V2") return PdfCipher::rc4;
  if (method->text == "AESV2") return PdfCipher::aes128;
  if (method->text == "AESV3") return PdfCipher::aes256;
  return std::unexpected(unsupported_encryption("nieobsługiwana metoda", "/" + method->text));
}

// AES-128 needs a whole 16-byte file key, AES-256 the 32 bytes of revisions 5 and 6.
bool cipher_fits_key(PdfCipher cipher, std::size_t key_size) {
  // Refuses dictionaries whose parts disagree, for instance AESV2 with a Length of 40, which gives
  // a 5-byte key, or V2 with the 32-byte key of revision 6. Identity uses no key and fits any
  // length.
  switch (cipher) {
    case PdfCipher::identity: return true;
    case PdfCipher::rc4: return key_size <= kLegacyMaxKeySize;
    case PdfCipher::aes128: return key_size == kAes128KeySize;
    case PdfCipher::aes256: return key_size == kPdfFileKeySize;
  }
  return false;
}

// Comes before any other entry is read, because another handler may give O, U and the rest a
// different meaning. A missing Filter is malformed data, a different one merely unsupported.
Status check_standard_handler(const PdfDictionary& encrypt) {
  const PdfName* filter = name_entry(encrypt, "Filter");
  if (filter == nullptr) return std::unexpected(CoreError::corrupted("encryption dictionary without Filter"));
  if (filter->text != "Standard") return std::unexpected(unsupported_encryption("nieobsługiwany moduł", "/" + filter->text));
  return {};
}

}  // namespace

// Each round repeats password, digest and user value 64 times, encrypts that with AES-128 under
// the digest itself, and hashes the ciphertext into the next digest. The ciphertext also chooses
// the next hash function and decides when to stop, so the number of rounds is not known
// beforehand.
std::array<std::byte, 32> pdf_r6_hash(std::span<const std::byte> password, std::span<const std::byte> salt,
                                      std::span<const std::byte> user_value) {
  password = password.first(std::min(password.size(), kPdfPasswordMaxBytes));
  Wiped<std::array<std::byte, kMaxRoundDigest>> digest;
  Hasher first(HashFunction::sha256);
  first.update(password).update(salt).update(user_value).finish(digest.bytes().first(kSha256Size));
  std::size_t digest_size_now = kSha256Size;
  const std::size_t piece_max = password.size() + kMaxRoundDigest + user_value.size();
  // One buffer for the longest possible piece serves all rounds: at most 127 + 64 + 48 = 239
  // bytes, times 64 makes 15296. A vector that grew in the loop would leave copies of the password
  // in freed memory.
  Wiped<std::vector<std::byte>> repeated(std::in_place, piece_max * kRepeats);
  for (int round = 1;; ++round) {
    const std::size_t piece = password.size() + digest_size_now + user_value.size();
    // The 64 copies make the length a multiple of 16 for any piece size, so the encryption below
    // needs no padding. The span is rebuilt every round because the digest length changes.
    std::span<std::byte> data(repeated->data(), piece * kRepeats);
    for (std::size_t copy = 0; copy < kRepeats; ++copy) {
      std::byte* at = data.data() + copy * piece;
      std::copy(password.begin(), password.end(), at);
      std::copy_n(digest->begin(), digest_size_now, at + password.size());
      std::copy(user_value.begin(), user_value.end(), at + password.size() + digest_size_now);
    }
    // Bytes 0-15 of the digest are the key and 16-31 the IV; even the shortest digest, 32 bytes,
    // covers both. The data is encrypted in place.
    aes128_cbc_encrypt(std::span<const std::byte, kAes128KeySize>(digest->data(), kAes128KeySize),
                       std::span<const std::byte, kAesBlockSize>(digest->data() + kAes128KeySize, kAesBlockSize), data);
    // Must follow the encryption, since the choice depends on the ciphertext and not on the
    // repeated input.
    const HashFunction function = round_hash(data);
    digest_size_now = digest_size(function);
    Hasher(function).update(data).finish(digest.bytes().first(digest_size_now));
    // At round 64 a last byte of up to 32 ends the loop, and the limit rises by one with each
    // round. At round 287 it is 255, which every byte meets, so the loop always ends.
    if (round >= kMinRounds && std::to_integer<int>(data.back()) <= round - 32) break;
  }
  std::array<std::byte, 32> out;
  // The last digest may have 48 or 64 bytes; the first 32 are the result.
  std::copy_n(digest->begin(), out.size(), out.begin());
  return out;
}

// The order matters: U must be complete before O and OE are made, because both owner hashes
// include its 48 bytes. The file key is wrapped once under each password, so either of them
// recovers the same key.
Result<PdfSecurityValues> make_aes256_security(std::span<const std::byte> user_password,
                                               std::span<const std::byte> owner_password,
                                               std::span<const std::byte, kPdfFileKeySize> file_key,
                                               std::int32_t permissions, bool encrypt_metadata) {
  // 36 random bytes, in order: the user's check salt and key salt, the owner's check salt and key
  // salt, 8 bytes each, and 4 bytes for the end of Perms.
  std::array<std::byte, 4 * kSaltSize + 4> salts;
  if (auto filled = fill_random(salts); !filled) return std::unexpected(filled.error());
  const std::span<const std::byte> salt_bytes(salts);
  PdfSecurityValues values;
  auto user_hash = pdf_r6_hash(user_password, salt_bytes.subspan(0, kSaltSize), {});
  values.user = text_of(user_hash) + text_of(salt_bytes.subspan(0, 2 * kSaltSize));
  auto user_key_hash = pdf_r6_hash(user_password, salt_bytes.subspan(kSaltSize, kSaltSize), {});
  values.user_key = text_of(aes256_zero_iv(user_key_hash, file_key, true));
  // A view into values.user, so that string must not change until both owner hashes are done.
  const auto user_value = bytes_of(values.user);
  auto owner_hash = pdf_r6_hash(owner_password, salt_bytes.subspan(2 * kSaltSize, kSaltSize), user_value);
  values.owner = text_of(owner_hash) + text_of(salt_bytes.subspan(2 * kSaltSize, 2 * kSaltSize));
  auto owner_key_hash = pdf_r6_hash(owner_password, salt_bytes.subspan(3 * kSaltSize, kSaltSize), user_value);
  values.owner_key = text_of(aes256_zero_iv(owner_key_hash, file_key, true));
  std::string perms = perms_block(permissions, encrypt_metadata, salt_bytes.subspan(4 * kSaltSize, 4));
  const std::array<std::byte, kAesBlockSize> iv{};
  std::span<std::byte> perms_bytes(reinterpret_cast<std::byte*>(perms.data()), perms.size());
  // Perms is a single block, and CBC with a zero IV on one block gives the same result as the ECB
  // mode that the format asks for.
  Aes256CbcEncryptor(file_key, iv).encrypt(perms_bytes);
  values.permissions = std::move(perms);
  // These two hashes would unwrap the file key. The other two need no wiping, as they stand
  // readable in U and O.
  wipe(user_key_hash);
  wipe(owner_key_hash);
  return values;
}

Result<SecretBuffer> unlock_aes256_security(const PdfDictionary& encrypt, std::span<const std::byte> password) {
  if (auto standard = check_standard_handler(encrypt); !standard) return std::unexpected(standard.error());
  const std::int64_t revision = integer_entry(encrypt, "R");
  if (integer_entry(encrypt, "V") != 5 || (revision != 5 && revision != 6)) {
    return std::unexpected(unsupported_encryption("nieobsługiwana rewizja", std::to_string(revision)));
  }
  const std::string* owner = string_entry(encrypt, "O");
  const std::string* user = string_entry(encrypt, "U");
  const std::string* owner_key = string_entry(encrypt, "OE");
  const std::string* user_key = string_entry(encrypt, "UE");
  // O and U may be longer than 48 bytes, and the surplus is ignored; OE and UE must be exactly 32.
  // These checks are what lets the helpers below slice without checking again.
  if (owner == nullptr || user == nullptr || owner_key == nullptr || user_key == nullptr || owner->size() < kUserValueSize ||
      user->size() < kUserValueSize || owner_key->size() != kPdfFileKeySize || user_key->size() != kPdfFileKeySize) {
    return std::unexpected(CoreError::corrupted("malformed encryption dictionary"));
  }
  const int r = static_cast<int>(revision);
  // The owner hash covers exactly 48 bytes of U, so surplus bytes must be cut off or the owner
  // password would not match.
  const auto user_value = bytes_of(*user).first(kUserValueSize);
  // The user value is empty for the user's hashes and the 48 bytes of U for the owner's. Both
  // calls of a pair must get the same one, or the check passes and the unwrapped key is wrong.
  if (hash_matches(r, password, *user, {})) return unwrap_key(r, password, *user, {}, *user_key);
  if (hash_matches(r, password, *owner, user_value)) return unwrap_key(r, password, *owner, user_value, *owner_key);
  return std::unexpected(CoreError::wrong_password());
}

Result<PdfFileKey> unlock_pdf_security(const PdfDictionary& encrypt, const PdfDictionary& trailer,
                                       std::span<const std::byte> password) {
  if (auto standard = check_standard_handler(encrypt); !standard) return std::unexpected(standard.error());
  const std::int64_t version = integer_entry(encrypt, "V");
  const std::int64_t revision = integer_entry(encrypt, "R");
  if (revision < 2 || revision > 6) return std::unexpected(unsupported_encryption("nieobsługiwana rewizja", std::to_string(revision)));
  if (version != 1 && version != 2 && version != 4 && version != 5) {
    return std::unexpected(unsupported_encryption("nieobsługiwana wersja", std::to_string(version)));
  }
  PdfFileKey unlocked;
  unlocked.encrypt_metadata = encrypts_metadata(encrypt);
  // The ciphers are resolved before the key, so an unsupported method or undefined filter is
  // reported without hashing the password, and whether or not the password is right.
  auto strings = cipher_of(encrypt, version, "StrF");
  if (!strings) return std::unexpected(strings.error());
  auto streams = cipher_of(encrypt, version, "StmF");
  if (!streams) return std::unexpected(streams.error());
  unlocked.strings = *strings;
  unlocked.streams = *streams;
  // The revision decides how the key is made, the version how the ciphers are found.
  // unlock_aes256_security insists on version 5 itself; for the older revisions the length check
  // below catches AESV3 with a key of at most 16 bytes.
  auto key = revision >= 5 ? unlock_aes256_security(encrypt, password)
                           : unlock_legacy_security(encrypt, trailer, static_cast<int>(revision), password);
  if (!key) return std::unexpected(key.error());
  if (!cipher_fits_key(unlocked.strings, key->size()) || !cipher_fits_key(unlocked.streams, key->size())) {
    return std::unexpected(CoreError::corrupted("the key length does not suit the cipher of the encryption dictionary"));
  }
  unlocked.key = std::move(*key);
  return unlocked;
}

Result<std::string> pdf_aes256_encrypt(std::span<const std::byte, kPdfFileKeySize> key, std::string_view data) {
  std::array<std::byte, kAesBlockSize> iv;
  if (auto filled = fill_random(iv); !filled) return std::unexpected(filled.error());
  // Between 1 and 16, never 0: 20 bytes of data get 12, while 16 bytes get a whole block of 16.
  // That way the last byte always tells how much to remove.
  const std::size_t padding = kAesBlockSize - data.size() % kAesBlockSize;
  std::string out = text_of(iv);
  out += data;
  out.append(padding, static_cast<char>(padding));
  // Taken after the last append, which may move the string's buffer. It skips the IV, which is
  // stored unencrypted for the reader.
  std::span<std::byte> body(reinterpret_cast<std::byte*>(out.data()) + kAesBlockSize, out.size() - kAesBlockSize);
  Aes256CbcEncryptor(key, iv).encrypt(body);
  return out;
}

namespace {

// The IV, then whole blocks that `decrypt` turns back into the data and its PKCS#7 padding.
template <class Decrypt>
Result<std::string> decrypt_padded(std::string_view data, const Decrypt& decrypt) {
  // The least valid input is 32 bytes, the IV and one block, since even empty data is padded to a
  // full block. Empty input is therefore an error and not an empty string.
  if (data.size() < 2 * kAesBlockSize || data.size() % kAesBlockSize != 0) {
    return std::unexpected(CoreError::corrupted("encrypted data of a wrong length"));
  }
  std::array<std::byte, kAesBlockSize> iv;
  std::copy_n(bytes_of(data).begin(), kAesBlockSize, iv.begin());
  // A copy without the IV, because the input is read-only and decryption works in place.
  std::string out(data.substr(kAesBlockSize));
  decrypt(std::span<const std::byte, kAesBlockSize>(iv), std::span(reinterpret_cast<std::byte*>(out.data()), out.size()));
  const auto padding = static_cast<unsigned char>(out.back());
  // With the value held to 1 to 16 and at least one block present, the subtraction in the loop
  // below cannot wrap around.
  if (padding == 0 || padding > kAesBlockSize) return std::unexpected(CoreError::corrupted("bad padding of encrypted data"));
  for (std::size_t i = out.size() - padding; i < out.size(); ++i) {
    if (static_cast<unsigned char>(out[i]) != padding) return std::unexpected(CoreError::corrupted("bad padding of encrypted data"));
  }
  // Padding of 16 on a single block removes everything, which gives back the empty string that was
  // encrypted.
  out.erase(out.size() - padding);
  return out;
}

}  // namespace

Result<std::string> pdf_aes256_decrypt(std::span<const std::byte, kPdfFileKeySize> key, std::string_view data) {
  // Supplies just the cipher; the length and padding checks are shared with AES-128. The lambda
  // holds a view of the key, which is enough because it runs before this function returns.
  return decrypt_padded(data, [key](std::span<const std::byte, kAesBlockSize> iv, std::span<std::byte> body) {
    Aes256CbcDecryptor(key, iv).decrypt(body);
  });
}

Result<std::string> pdf_aes128_decrypt(std::span<const std::byte, kAes128KeySize> key, std::string_view data) {
  return decrypt_padded(data, [key](std::span<const std::byte, kAesBlockSize> iv, std::span<std::byte> body) {
    aes128_cbc_decrypt(key, iv, body);
  });
}

}  // namespace kovra
