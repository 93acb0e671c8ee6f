// Decrypting the objects of an encrypted PDF file for reading, with the file key and the ciphers
// that the standard security handler gave (pdf_security.hpp): RC4 and AES-128 with a key made
// for each object from the file key and the object's number and generation, AES-256 with the
// file key itself.
//
//   auto unlocked = unlock_pdf_security(encrypt_dictionary, trailer, password);
//   const PdfDecryption decryption(std::move(*unlocked));
//   for (auto& [reference, object] : objects) decryption.decrypt(reference, object);
#pragma once

#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/pdf/pdf_objects.hpp"
#include "core/pdf/pdf_security.hpp"

namespace kovra {

// The file key stays exposed for the life of the object, which is meant to last one opening of
// a file.
class PdfDecryption {
 public:
  explicit PdfDecryption(PdfFileKey key) : key_(std::move(key)), exposed_(key_.key) {}
  PdfDecryption(const PdfDecryption&) = delete;
  PdfDecryption& operator=(const PdfDecryption&) = delete;

  // Decrypts in place the strings of the indirect object `reference` and, for a stream, its
  // data. Cross-reference streams, streams whose first filter is Crypt (the identity filter)
  // and, when the handler leaves metadata plain, metadata streams stay as they are. Errors:
  // Corrupted for data of a wrong length or padding, Limit for nesting beyond kPdfMaxNesting.
  Status decrypt(PdfReference reference, PdfIndirect& object) const;
  // One string's or stream's data of the object `reference`.
  Result<std::string> decrypt_data(PdfCipher cipher, PdfReference reference, std::string_view data) const;

 private:
  bool stream_left_plain(const PdfStream& stream) const;

  PdfFileKey key_;
  ExposedSecret exposed_;
};

}  // namespace kovra
