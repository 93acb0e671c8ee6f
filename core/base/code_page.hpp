// Names stored in an old 8-bit code page rather than UTF-8, as archives from DOS, older Windows
// and older Unix tools carry them. Both decoders give every byte its own character, so distinct
// stored names stay distinct once decoded: ZIP's legacy names are code page 437 by its format;
// TAR names outside UTF-8 are most often Latin-1, read as Windows-1252. PDF files keep text
// strings and the passwords of their older encryption in PDFDocEncoding.
//
//   utf8_from_cp437("\x82t\x82");  // "été"
//   utf8_from_cp1252("caf\xE9");    // "café"
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kovra {

// CP437 bytes as UTF-8; bytes below 0x80 are ASCII.
std::string utf8_from_cp437(std::string_view bytes);

// Windows-1252 bytes as UTF-8. The five bytes it leaves undefined (81, 8D, 8F, 90, 9D) keep
// their C1 code points, as the system's own conversion does, so that they too stay distinct.
std::string utf8_from_cp1252(std::string_view bytes);

// PDFDocEncoding, Latin-1 but for spacing accents at 18-1F and typographic marks and letters
// (Ł, ł, Œ, Š, Ž and their small forms among them) at 80-A0. The bytes that stand for no
// character (7F, 9F, AD) give U+FFFD.
char32_t pdf_doc_character(unsigned char byte);

// A UTF-8 text in PDFDocEncoding, its first out.size() bytes written to `out`: the length of the
// whole, or none when the text is not UTF-8 or holds a character the encoding lacks (of the
// Polish letters it has only ó, Ł and ł).
std::optional<std::size_t> encode_pdf_doc(std::string_view utf8, std::span<char> out);

}  // namespace kovra
