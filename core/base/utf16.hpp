// Text as UTF-16LE code units, the form 7z stores names in and hashes passwords in.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace kovra {

// Appends valid UTF-8 text as UTF-16LE code units (surrogate pairs above U+FFFF), without a
// terminator.
void append_utf16le(std::string_view valid_utf8, std::vector<std::byte>& out);

}  // namespace kovra
