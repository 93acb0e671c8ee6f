/*
 * Picks a decoder from the leading byte-order mark, strips the mark and returns UTF-8; a companion
 * accessor hands out the raw bytes of a string object, which are the kind of input the decoder
 * takes.
 */
#include "core/pdf/pdf_text_string.hpp"

#include "core/base/code_page.hpp"
#include "core/base/text.hpp"

namespace kovra {
namespace {

std::string decode_pdf_doc_encoding(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // The cast keeps bytes from 0x80 up positive where char is signed.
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

// The pointer refers into the object, so it is valid only while the object lives unchanged.
const std::string* pdf_string_bytes(const PdfObject& object) {
  if (const auto* literal = std::get_if<PdfLiteralString>(&object.value)) return &literal->bytes;
  if (const auto* hex = std::get_if<PdfHexString>(&object.value)) return &hex->bytes;
  return nullptr;
}

}  // namespace kovra
