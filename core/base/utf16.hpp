// Text as UTF-16LE code units, the form 7z stores names in and hashes passwords in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

// Appends valid UTF-8 text as UTF-16LE code units (surrogate pairs above U+FFFF), without a
// terminator.
void append_utf16le(std::string_view valid_utf8, std::vector<std::byte>& out);

// Code points as UTF-16 code units; nothing when one is a surrogate or above U+10FFFF.
std::optional<std::u16string> utf32_to_utf16(std::u32string_view text);

// UTF-16 code units as code points; a surrogate without its partner stays as it is.
std::u32string utf16_to_utf32(std::u16string_view units);

}  // namespace kovra
