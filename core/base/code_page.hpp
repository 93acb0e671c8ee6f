// Names stored in an old 8-bit code page rather than UTF-8, as archives from DOS, older Windows
// and older Unix tools carry them. Both decoders give every byte its own character, so distinct
// stored names stay distinct once decoded: ZIP's legacy names are code page 437 by its format;
// TAR names outside UTF-8 are most often Latin-1, read as Windows-1252.
//
//   utf8_from_cp437("\x82t\x82");  // "été"
//   utf8_from_cp1252("caf\xE9");    // "café"
#pragma once

#include <string>
#include <string_view>

namespace kovra {

// CP437 bytes as UTF-8; bytes below 0x80 are ASCII.
std::string utf8_from_cp437(std::string_view bytes);

// Windows-1252 bytes as UTF-8. The five bytes it leaves undefined (81, 8D, 8F, 90, 9D) keep
// their C1 code points, as the system's own conversion does, so that they too stay distinct.
std::string utf8_from_cp1252(std::string_view bytes);

}  // namespace kovra
