// PDF text strings (the strings of titles, annotations, actions and file references) as
// UTF-8: UTF-16BE after its byte-order mark, UTF-8 after its mark, else PDFDocEncoding.
//
//   decode_pdf_text_string("\xFE\xFF\0h\0i")  // "hi"
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/pdf/pdf_objects.hpp"

namespace kovra {

// UTF-16 (big-endian, or little-endian behind FF FE as some writers put it) and PDFDocEncoding
// never fail: code units that stand for nothing become U+FFFD. Bytes behind the UTF-8 mark
// that are not valid UTF-8 are no text string.
std::optional<std::string> decode_pdf_text_string(std::string_view bytes);

// The bytes of a literal or hexadecimal string object, or null for any other object.
const std::string* pdf_string_bytes(const PdfObject& object);

}  // namespace kovra
