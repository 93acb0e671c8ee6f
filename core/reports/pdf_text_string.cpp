/*
 * Turns the bytes of a PDF text string into UTF-8 and finds those bytes in a parsed object. The
 * leading byte order mark picks the decoder, and bytes without one are read through the
 * PDFDocEncoding tables. UTF-16 input is decoded lossily, so malformed UTF-8 after its mark is
 * what yields no value.
 */
#include "core/reports/pdf_text_string.hpp"

#include <array>

#include "core/base/text.hpp"
#include "core/reports/document_text.hpp"

namespace kovra {
namespace {

constexpr char32_t kUndefined = kReplacementCharacter;

// PDFDocEncoding where it differs from Latin-1: 0x18..0x1F hold spacing accents, 0x80..0xA0
// typographic marks and letters; 0x7F, 0x9F and 0xAD stand for nothing.
constexpr std::array<char32_t, 8> kAccents{0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
// Indexed by byte - 0x80, so the order and the 33 entries matter: 0x80 gives the bullet U+2022,
// 0x8A (index 10) the minus U+2212, and 0xA0 (index 32) the euro sign U+20AC.
constexpr std::array<char32_t, 33> kHighMarks{
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, kUndefined, 0x20AC};

char32_t pdf_doc_character(unsigned char byte) {
  if (byte >= 0x18 && byte <= 0x1F) return kAccents[byte - 0x18];
  if (byte >= 0x80 && byte <= 0xA0) return kHighMarks[byte - 0x80];
  if (byte == 0x7F || byte == 0xAD) return kUndefined;
  return byte;
}

std::string decode_pdf_doc_encoding(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char byte : bytes) append_utf8(out, pdf_doc_character(static_cast<unsigned char>(byte)));
  return out;
}

}  // namespace

std::optional<std::string> decode_pdf_text_string(std::string_view bytes) {
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16_lossy(bytes.substr(2), true);
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16_lossy(bytes.substr(2), false);
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    if (!is_valid_utf8(bytes.substr(3))) return std::nullopt;
    return std::string(bytes.substr(3));
  }
  return decode_pdf_doc_encoding(bytes);
}

// The pointer leads into the object itself, so it is valid only while the object lives unchanged;
// null means the object is neither kind of string.
const std::string* pdf_string_bytes(const PdfObject& object) {
  if (const auto* literal = std::get_if<PdfLiteralString>(&object.value)) return &literal->bytes;
  if (const auto* hex = std::get_if<PdfHexString>(&object.value)) return &hex->bytes;
  return nullptr;
}

}  // namespace kovra
