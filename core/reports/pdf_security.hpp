// The standard security handler of PDF with AES-256 (handler version 5, revision 6): the
// password hash, the O, U, OE, UE and Perms values of a new encryption dictionary, unlocking
// a file key with a user or owner password, and the AES-256-CBC form of encrypted strings and
// streams (a random 16-byte IV, then the data padded to whole blocks with PKCS#7).
//
// Passwords are taken as given: the caller has already prepared them (SASLprep) and checked
// their length.
//
//   auto values = make_aes256_security(user, owner, file_key, kPdfAllPermissions, true);
//   auto key = unlock_aes256_security(encrypt_dictionary, password);
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/crypto/secret.hpp"
#include "core/reports/pdf_objects.hpp"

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

// The file key of an encryption dictionary (Filter /Standard, V 5, R 6) for its user or owner
// password. Errors: WrongPassword, Unsupported for another handler or revision, Corrupted for
// malformed values.
Result<SecretBuffer> unlock_aes256_security(const PdfDictionary& encrypt, std::span<const std::byte> password);

// Encrypted form of a string or stream: IV, then the padded data.
Result<std::string> pdf_aes256_encrypt(std::span<const std::byte, kPdfFileKeySize> key, std::string_view data);
// Errors: Corrupted for data that is not a whole number of blocks after its IV or whose
// padding is wrong.
Result<std::string> pdf_aes256_decrypt(std::span<const std::byte, kPdfFileKeySize> key, std::string_view data);

}  // namespace kovra
