// Password protection of an existing PDF file: an encrypted copy (AES-256, the standard
// security handler's revision 6) that every PDF reader opens after asking for the password,
// written only after the copy has been read back with the password and compared object for
// object with the source. The source file is never changed. The owner password and the file
// key are fresh secret random bytes that nobody learns; every permission is granted to whoever
// knows the user password.
//
//   auto result = protect_pdf({source, output, std::move(password)});
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/crypto/secret.hpp"
#include "core/pdf/pdf_reader.hpp"

namespace kovra {

inline constexpr std::uint64_t kPdfLockMaxSourceSize = 536'870'912;
inline constexpr std::size_t kPdfLockMinPasswordChars = 8;
inline constexpr std::string_view kPdfLockMinVersion = "1.7";

struct PdfLockRequest {
  std::filesystem::path source;
  std::filesystem::path output;
  SecretBuffer password;
};

struct PdfLockResult {
  std::filesystem::path output;
  std::uint64_t pages = 0;
  std::uint64_t size = 0;
};

// Errors, in the order of the checks: InvalidInput for a password that is not UTF-8, that
// SASLprep would change, shorter than 8 characters or longer than 127 bytes, for the source
// chosen as output, a source above 512 MiB, data that is not a PDF, an encrypted or a signed
// document; Io for reading the source; Corrupted for a document that cannot be read or a copy
// that fails the check; the random generator's and write_file_atomic's own errors.
Result<PdfLockResult> protect_pdf(const PdfLockRequest& request);

// The password checks of protect_pdf alone, for callers that ask before they start.
Status check_pdf_password(std::string_view password);

// Whether a document carries a digital signature or a document timestamp.
bool pdf_has_signature(const PdfFile& document);

// Reads the written bytes without and with the password and compares them with the source.
// Errors: Corrupted "kontrola zaszyfrowanego PDF nie przeszła: " and the detail.
Status verify_encrypted_pdf(const PdfFile& source, std::string_view written, std::span<const std::byte> password);

// Whether a decrypted object matches the source's: see the rules in the implementation.
bool pdf_objects_match(const PdfIndirect& source, const PdfIndirect& copy);
bool pdf_objects_match(const PdfObject& source, const PdfObject& copy);
// "Integer", "Name", ..., or a dictionary's or stream's Type.
std::string pdf_object_kind_text(const PdfIndirect& object);

}  // namespace kovra
