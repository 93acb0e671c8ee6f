// The standard security handler of PDF. We write only AES-256 (handler version 5, revision 6):
// the password hash, the O, U, OE, UE and Perms values of a new encryption dictionary, and the
// AES-256-CBC form of encrypted strings and streams (a random 16-byte IV, then the data padded
// to whole blocks with PKCS#7). To read, every revision that writers still produce unlocks:
// 2 and 3 (RC4), 4 (crypt filters with RC4 or AES-128), 5 and 6 (AES-256).
//
// Passwords come as UTF-8 that the caller has already prepared (SASLprep) and checked for
// length; revisions 5 and 6 take them so. Revisions 2 to 4 take them in PDFDocEncoding, so they
// are converted first (and then tried as their bytes stand too, which is how some writers
// stored a UTF-8 password).
//
//   auto values = make_aes256_security(user, owner, file_key, kPdfAllPermissions, true);
//   auto key = unlock_pdf_security(encrypt_dictionary, trailer, password);
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/crypto/primitives.hpp"
#include "core/crypto/secret.hpp"
#include "core/pdf/pdf_objects.hpp"

namespace kovra {

inline constexpr std::size_t kPdfFileKeySize = 32;
inline constexpr std::size_t kPdfPasswordMaxBytes = 127;
// Every permission bit granted, the reserved bits set as the format asks: -4.
inline constexpr std::int32_t kPdfAllPermissions = -4;

struct PdfSecurityValues {
  std::string owner;            // O, 48 bytes
  std::string user;             // U, 48 bytes
  std::string owner_key;        // OE, 32 bytes
  std::string user_key;         // UE, 32 bytes
  std::string permissions;      // Perms, 16 bytes
};

// The revision 6 hash of a password with a salt and, for the owner values, the 48 bytes of U.
std::array<std::byte, 32> pdf_r6_hash(std::span<const std::byte> password, std::span<const std::byte> salt,
                                      std::span<const std::byte> user_value);

// The values of a new encryption dictionary; the salts come from the system generator.
Result<PdfSecurityValues> make_aes256_security(std::span<const std::byte> user_password,
                                               std::span<const std::byte> owner_password,
                                               std::span<const std::byte, kPdfFileKeySize> file_key,
                                               std::int32_t permissions, bool encrypt_metadata);

// How one kind of data (strings or streams) of a file is encrypted; identity leaves it as stored.
enum class PdfCipher : std::uint8_t { identity, rc4, aes128, aes256 };

// What a password unlocks: the file key (5 to 16 bytes for RC4 and AES-128, 32 for AES-256)
// and the ciphers of strings and streams.
struct PdfFileKey {
  SecretBuffer key;
  PdfCipher strings = PdfCipher::identity;
  PdfCipher streams = PdfCipher::identity;
  bool encrypt_metadata = true;
};

// The file key of an encryption dictionary of the standard handler, revision 2 to 6, for its
// user or owner password; `trailer` gives the file identifier that revisions 2 to 4 mix into
// the key. Errors: WrongPassword; InvalidInput for a password of revision 2 to 4 that neither
// converted nor as its bytes stand opens the file and holds a character PDFDocEncoding lacks
// (such a password cannot be right); Unsupported naming the handler, revision or method that
// is not one of those, Corrupted for malformed values.
Result<PdfFileKey> unlock_pdf_security(const PdfDictionary& encrypt, const PdfDictionary& trailer,
                                       std::span<const std::byte> password);

// The file key of an AES-256 encryption dictionary (V 5, revision 5 or 6) for its user or
// owner password. Errors: as unlock_pdf_security.
Result<SecretBuffer> unlock_aes256_security(const PdfDictionary& encrypt, std::span<const std::byte> password);

// Encrypted form of a string or stream: IV, then the padded data.
Result<std::string> pdf_aes256_encrypt(std::span<const std::byte, kPdfFileKeySize> key, std::string_view data);
// Errors: Corrupted for data that is not a whole number of blocks after its IV or whose
// padding is wrong.
Result<std::string> pdf_aes256_decrypt(std::span<const std::byte, kPdfFileKeySize> key, std::string_view data);
// The same with AES-128, as revision 4 encrypts.
Result<std::string> pdf_aes128_decrypt(std::span<const std::byte, kAes128KeySize> key, std::string_view data);

}  // namespace kovra
