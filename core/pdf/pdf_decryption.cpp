/*
 * Decrypts one indirect object at a time, walking its strings and its stream data with the cipher
 * chosen for each kind. Both paths end in decrypt_data, which derives a key for the object where
 * the cipher needs one and returns the plain bytes. Nothing records that an object was decrypted,
 * so decrypt must run once for each, under the reference it has in the file.
 */
#include "core/pdf/pdf_decryption.hpp"

#include <algorithm>
#include <array>

#include "core/crypto/legacy_ciphers.hpp"
#include "core/pdf/pdf_reader.hpp"

namespace kovra {

namespace {

// RC4 and AES-128 take MD5 of the file key, three bytes of the object number, two of the
// generation and, for AES, this salt; the key is the digest's first (file key size + 5) bytes,
// at most all 16.
constexpr std::string_view kAesSalt = "sAlT";
constexpr std::size_t kObjectKeyGrowth = 5;

using ObjectKey = Wiped<std::array<std::byte, kMd5Size>>;

std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text.data(), text.size())); }

ObjectKey object_key(std::span<const std::byte> file_key, PdfReference reference, bool aes) {
  // Low byte first: object 258 of generation 1 gives the bytes 2, 1, 0, 1, 0.
  const std::array<std::byte, 5> number{
      static_cast<std::byte>(reference.number & 0xFF), static_cast<std::byte>((reference.number >> 8) & 0xFF),
      static_cast<std::byte>((reference.number >> 16) & 0xFF), static_cast<std::byte>(reference.generation & 0xFF),
      static_cast<std::byte>((reference.generation >> 8) & 0xFF)};
  ObjectKey key;
  md5({file_key, number, aes ? bytes_of(kAesSalt) : std::span<const std::byte>()}, *key);
  return key;
}

std::string rc4_decrypt(std::span<const std::byte> key, std::string_view data) {
  std::string out(data);
  rc4_crypt(key, std::as_writable_bytes(std::span(out.data(), out.size())));
  return out;
}

}  // namespace

Result<std::string> PdfDecryption::decrypt_data(PdfCipher cipher, PdfReference reference, std::string_view data) const {
  const auto file_key = exposed_.bytes();
  switch (cipher) {
    case PdfCipher::identity: return std::string(data);
    case PdfCipher::rc4: {
      const auto key = object_key(file_key, reference, false);
      // A 5-byte file key gives a 10-byte RC4 key; a 16-byte one would give 21 and is held to the
      // digest's 16.
      return rc4_decrypt(std::span(key->data(), std::min(file_key.size() + kObjectKeyGrowth, kMd5Size)), data);
    }
    case PdfCipher::aes128: {
      const auto key = object_key(file_key, reference, true);
      return pdf_aes128_decrypt(std::span<const std::byte, kAes128KeySize>(key->data(), kAes128KeySize), data);
    }
    // The reference plays no part here. The file key must hold at least kPdfFileKeySize bytes,
    // since the span takes that many.
    case PdfCipher::aes256:
      return pdf_aes256_decrypt(std::span<const std::byte, kPdfFileKeySize>(file_key.data(), kPdfFileKeySize), data);
  }
  return std::unexpected(CoreError::corrupted("unknown PDF cipher"));
}

bool PdfDecryption::stream_left_plain(const PdfStream& stream) const {
  if (stream.dictionary.has_type("XRef")) return true;
  if (!key_.encrypt_metadata && stream.dictionary.has_type("Metadata")) return true;
  const PdfObject* filter = stream.dictionary.find("Filter");
  // With an empty filter array this stays on the array itself, which is not a name, so the stream
  // counts as encrypted.
  const PdfObject* first = filter;
  if (const auto* array = filter != nullptr ? std::get_if<PdfArray>(&filter->value) : nullptr; array && !array->items.empty()) {
    first = &array->items.front();
  }
  const auto* name = first != nullptr ? std::get_if<PdfName>(&first->value) : nullptr;
  return name != nullptr && name->text == "Crypt";
}

Status PdfDecryption::decrypt(PdfReference reference, PdfIndirect& object) const {
  // Strings and stream data may use different ciphers, so this closure is only for strings.
  const PdfStringChange decrypt = [this, reference](std::string_view bytes) { return decrypt_data(key_.strings, reference, bytes); };
  if (auto* direct = std::get_if<PdfObject>(&object)) return change_pdf_strings(*direct, decrypt, kPdfMaxNesting);
  auto& stream = std::get<PdfStream>(object);
  // Comes before any change, so the strings in such a stream's dictionary stay as they are too.
  if (stream_left_plain(stream)) return {};
  if (auto strings = change_pdf_strings(stream.dictionary, decrypt, kPdfMaxNesting); !strings) return strings;
  auto plain = decrypt_data(key_.streams, reference, stream.data);
  if (!plain) return std::unexpected(plain.error());
  stream.data = std::move(*plain);
  // AES data carries an initialization vector and padding that the plain data lacks, so the old
  // Length would be too large.
  stream.dictionary.set("Length", static_cast<std::int64_t>(stream.data.size()));
  return {};
}

}  // namespace kovra
