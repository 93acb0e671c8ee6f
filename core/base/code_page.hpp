// Names stored in an old 8-bit code page rather than UTF-8, as archives from DOS, older Windows
// and older Unix tools carry them. Code page 437 covers every byte, so distinct stored names stay
// distinct once decoded.
//
//   utf8_from_cp437("\x82t\x82");  // "été"
#pragma once

#include <string>
#include <string_view>

namespace kovra {

// CP437 bytes as UTF-8; bytes below 0x80 are ASCII.
std::string utf8_from_cp437(std::string_view bytes);

}  // namespace kovra
